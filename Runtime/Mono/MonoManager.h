#pragma once

// The global manager of the scripting runtime (class 116, manager-table slot 5): the script
// assemblies of the game and its script assets. When it wakes after "mainData" is read it loads
// the assemblies from the data folder's "Managed" folder into the runtime's root domain, fills
// the class tables and binds the scripts; at shut-down it makes the runtime's clean-up calls.
//
// Every runtime call is skipped while the runtime library is not loaded (tools and tests that
// only read or write the manager's data).
//
// Main thread only.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class MonoScript;

// A script asset as the manager's set holds it: its instance ID (0 for null), serialized as a
// reference of type "PPtr<MonoScript>".
struct MonoScriptReference
{
    int32_t instanceID;

    bool operator<(const MonoScriptReference& other) const { return instanceID < other.instanceID; }
    bool operator==(const MonoScriptReference& other) const { return instanceID == other.instanceID; }

    static const char* GetTypeString() { return "PPtr<MonoScript>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferReferenceData(instanceID);
    }
};

class MonoManager : public GlobalGameManager
{
    QUARN_DECLARE_OBJECT_CLASS(MonoManager, GlobalGameManager)
    QUARN_DECLARE_TRANSFER()
public:
    // The version this class writes.
    static const int kSerializedVersion = 2;

    // Installs the plug-in lookup and sizes the class tables (every entry null).
    MonoManager(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Withdraws the published class tables (when they are this manager's) and the log handler.
    ~MonoManager() override;

    // Loads the available assemblies (GetAvailableAssemblies, ReloadAssemblies) and installs the
    // script log handler. The mode is not used.
    void AwakeAfterLoad(int mode) override;

    // One entry per assembly name: whether to load it.
    typedef std::vector<bool> AssemblyMask;
    // The engine assembly always; entry 1 never; each game assembly when its file is in "Managed".
    AssemblyMask GetAvailableAssemblies() const;
    // Drops every script instance and wrapper link, loads the assemblies of the mask, rebuilds the
    // class tables and binds the scripts again. Loading twice is an error (logged) but goes on.
    void ReloadAssemblies(const AssemblyMask& load);

    // The image of assembly `index` (0 is the engine assembly); null when not loaded or out of range.
    MonoImage* GetAssemblyImage(int index) const;
    int GetAssemblyCount() const { return static_cast<int>(m_AssemblyImages.size()); }
    // The index of the image among the loaded assemblies; -1 when absent.
    int GetAssemblyIndex(MonoImage* image) const;
    const std::vector<std::string>& GetAssemblyNames() const { return m_AssemblyNames; }
    void SetAssemblyNames(const std::vector<std::string>& names) { m_AssemblyNames = names; }

    // The managed class a script names. `assemblyName` is a file name of GetAssemblyNames (that
    // assembly's image, null when it is not loaded) or else a full assembly name that the runtime
    // has already loaded. Null without an image or class.
    MonoClass* GetScriptClass(const std::string& className, const std::string& nameSpace,
                              const std::string& assemblyName);

    // Script assets, by instance ID (0 for null). The finders drop the entries of scripts that
    // no longer exist on their way.
    void RegisterScript(MonoScript* script);
    MonoScript* FindScriptByClassName(const std::string& className);
    MonoScript* FindScriptByClass(MonoClass* scriptClass);
    const std::set<MonoScriptReference>& GetScripts() const { return m_Scripts; }

    // The class-ID map (no range check: callers pass registered class IDs).
    MonoClass* GetManagedClassForClassID(int32_t classID) const { return m_ManagedClassByClassID[classID]; }
    std::vector<MonoClass*>& GetManagedClassByClassID() { return m_ManagedClassByClassID; }
    std::vector<MonoVTable*>& GetManagedVTableByClassID() { return m_ManagedVTableByClassID; }

    CommonManagedClasses& GetCommonClasses() { return m_CommonClasses; }
    const CommonManagedClasses& GetCommonClasses() const { return m_CommonClasses; }

private:
    // Loads every assembly of the mask (and forgets the images of the others), then runs the
    // engine assembly's class-library initializer.
    void LoadAssemblies(const AssemblyMask& load);
    // ReloadAssemblies from step 3 on, while GetMonoManager can name this manager.
    void ReloadAssembliesAfterChecks(const AssemblyMask& load);
    MonoScript* FindScript(const std::string* className, MonoClass* scriptClass);

    std::vector<MonoImage*> m_AssemblyImages;
    std::vector<std::string> m_AssemblyNames;
    std::set<MonoScriptReference> m_Scripts;
    std::vector<MonoClass*> m_ManagedClassByClassID;
    std::vector<MonoVTable*> m_ManagedVTableByClassID;
    CommonManagedClasses m_CommonClasses;
};

// Manager-table slot 5; null before "mainData" is loaded. While a manager loads its assemblies
// before the table holds it (the wake-up during the read of "mainData"), that manager.
MonoManager* GetMonoManager();
// The common classes of GetMonoManager; null without a manager.
const CommonManagedClasses* GetCommonClassesOrNull();

// Reads the whole assembly file (a relative path is taken from the data folder) and loads it from
// memory, so no assembly file stays open. A debug-symbol file "<path>.mdb" beside it is read too
// and handed to the runtime first, so managed stack traces name source files and lines. An assembly
// of the same name that the runtime already has is returned as it is. Null when the file cannot be
// read (silently) or the runtime refuses it (a console line).
MonoAssembly* LoadAssemblyFromFile(const std::string& path);

// The runtime's question whether an assembly at this path is one of the platform's own: its folder,
// made absolute, is one of the assembly search folders.
mono_bool IsPlatformAssembly(const char* path);

// The runtime's shut-down sequence, run by the player's quit sequence.
void CleanupScriptingRuntime();
