#pragma once

// One open key of the registry store: its typed values, kept in one file in the key's folder.
//
// Every call reads the file afresh, and every change rewrites it whole and atomically (a new file
// beside it, synced, then renamed over it), under an advisory lock of the key, so a crash leaves
// the old values or the new ones and two processes changing the same key lose nothing.
// Value names are byte strings compared exactly (the system registry ignores letter case; nothing
// here relies on that). Any thread may use its own key objects.

#include <cstdint>
#include <string>
#include <vector>

enum RegistryValueType : uint32_t
{
    // Text; the setters store it with one terminating zero byte, but a value read from the file may
    // lack it, and readers never look past the value's size.
    kRegistryString = 1,
    kRegistryBinary = 3,
    // 4 bytes, little-endian.
    kRegistryDword = 4,
};

class RegistryKey
{
public:
    RegistryKey() = default;

    // Whether the key names a folder that exists (keys are opened through RegistryStore).
    bool IsOpen() const { return !m_Folder.empty(); }
    const std::string& GetFolder() const { return m_Folder; }

    // The value's type and size in bytes. False when the key or the value is missing.
    bool QueryValue(const std::string& name, RegistryValueType& type, uint32_t& size) const;
    bool ReadValue(const std::string& name, RegistryValueType& type, std::vector<uint8_t>& data) const;
    bool HasValue(const std::string& name) const;
    // A string value's text up to its first zero byte, or all of it when it has none.
    bool ReadString(const std::string& name, std::string& text) const;

    // Creates or replaces the value. False, after logging why, when the file cannot be replaced.
    bool SetValue(const std::string& name, RegistryValueType type, const void* data, uint32_t size);
    bool SetDword(const std::string& name, uint32_t value);
    // The text and one terminating zero byte.
    bool SetString(const std::string& name, const std::string& text);
    // True when the value is gone afterwards (also when it never existed).
    bool DeleteValue(const std::string& name);

    // Deletes the subkey (a relative key path, "\"-separated) with all its values and subkeys.
    // An empty name is refused: it never deletes this key itself.
    bool DeleteSubKeyTree(const std::string& subKeyPath);

    // Tests only: called after the new file is written and synced and before it replaces the old
    // one, with the new file's path; a test ends the process here to stand for a crash.
    typedef void (*ReplaceHook)(const std::string& temporaryPath);
    static void SetBeforeReplaceHookForTests(ReplaceHook hook);

private:
    friend class RegistryStore;
    explicit RegistryKey(const std::string& folder) : m_Folder(folder) {}

    std::string m_Folder;
};
