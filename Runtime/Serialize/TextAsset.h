#pragma once

// A block of text or raw bytes from the project (text files, binary data that scripts read), and
// the base of the assets whose content is text (script, shader and GPU-program assets).
//
// Registered class 49, provided to the engine's class list from this library: whoever starts the
// engine calls ProvideEngineClassImplementation(ClassID::TextAsset, &TextAsset::RegisterClass,
// nullptr, nullptr) before RegisterEngineClasses.

#include <cstddef>
#include <string>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class TextAsset : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS(TextAsset, NamedObject)
    QUARN_DECLARE_TRANSFER()
public:
    TextAsset(ObjectAllocator& allocator, ObjectCreationMode mode);

    // SetScript(text, false).
    virtual void SetScript(const std::string& text);
    // Stores the text. Unless it is binary, the text must be one the scripting runtime can turn
    // into a managed string; when it cannot, only its bytes below 127 are kept, in order.
    virtual void SetScript(const std::string& text, bool isBinary);
    // Empty for a text asset; script assets answer their class name.
    virtual std::string GetScriptClassName() const { return std::string(); }

    // Stores the text unchanged.
    void SetScriptText(const std::string& text);
    const ObjectOwnedString& GetScript() const { return m_Script; }
    const ObjectOwnedString& GetPathName() const { return m_PathName; }
    void SetPathName(const std::string& pathName);

    // Whether the scripting runtime can make a managed string of the text. The runtime installs its
    // own; until then (and after null is installed) the text must be well-formed UTF-8 up to its
    // first NUL byte, which is what the runtime's conversion accepts.
    typedef bool (*ManagedStringCheck)(const char* text, size_t length);
    static void SetManagedStringCheck(ManagedStringCheck check);

private:
    ObjectOwnedString m_PathName;
    ObjectOwnedString m_Script;
};
