#pragma once

// The objects of the default resources file that the engine itself needs (shaders, meshes, fonts,
// textures, materials, GUI skin parts), found by name and class. The rows are compiled in; filling
// the table names each row's object with an instance ID but loads nothing, and a lookup loads the
// object on demand. One name may have rows of several classes ("Arial.ttf" is a material, a font
// and a texture); names match case-sensitively.
//
// Filled once during graphics initialisation and constant afterwards. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

class Object;

// The path under which the persistent manager knows the default resources file. Its paths
// compare ignoring case, so this names the same file as its own lower-case spelling.
const char* const kBuiltinResourcesPath = "Library/quarn default resources";

struct BuiltinResourceEntry
{
    const char* name;   // the object's name in the default resources file
    int32_t classID;
    int32_t localID;    // inside the default resources file
    int32_t instanceID; // 0 when the persistent manager could not name it
};

class BuiltinResourceTable
{
public:
    BuiltinResourceTable();

    // Names every row's object through the persistent manager and sorts the rows by name, then
    // class ID. Filling again starts from an empty table.
    void Initialize();
    bool IsReady() const { return m_Ready; }
    const std::string& GetResourcePath() const { return m_ResourcePath; }
    // Sorted by name (byte-wise), then class ID.
    const std::vector<BuiltinResourceEntry>& GetEntries() const { return m_Entries; }

    // The object of that class and name, loaded when needed. Null without a message before the
    // table is filled and for a name or class it has no row for; null with an error when the row's
    // object cannot be loaded or is not of the class. Each row's error is logged once per filling:
    // what the player loop asks for every frame would otherwise flood the log.
    Object* GetResource(int32_t classID, const std::string& name) const;
    template <class T>
    T* GetResource(const std::string& name) const
    {
        return static_cast<T*>(GetResource(T::kClassID, name));
    }

private:
    std::vector<BuiltinResourceEntry> m_Entries;
    // Parallel to m_Entries: the row's failure was logged.
    mutable std::vector<bool> m_Reported;
    std::string m_ResourcePath;
    bool m_Ready;
};

// The process's table; empty and not ready until InitializeBuiltinResources.
BuiltinResourceTable& GetBuiltinResourceTable();
// Fills the process's table; graphics initialisation runs it once, before the first scene loads.
void InitializeBuiltinResources();
