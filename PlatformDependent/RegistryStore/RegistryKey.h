#pragma once

// One open key of the registry store: its typed values, kept in one file in the key's folder.
//
// Every call reads the file afresh, and every change rewrites it whole and atomically (a new file
// beside it, then renamed over it), under an advisory lock of the key, so a crash leaves the old
// values or the new ones and two processes changing the same key lose nothing.
// Value names are byte strings compared ignoring the case of ASCII letters, as the system registry
// compares them: "Volume" and "volume" name one value, which keeps the spelling it was first
// written with. A file written when names were compared exactly may hold both spellings; it is
// read as it is, the first of them in the file answers, and a deletion takes them all.
// Any thread may use its own key objects.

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

// One value with its name.
struct RegistryValue
{
    std::string name;
    RegistryValueType type = kRegistryBinary;
    std::vector<uint8_t> data;
};

// Changes to one key's values that land in one rewrite of its file, in this order: every value
// goes (when deleteAllValues), then the deleted names go, then the set values are stored.
struct RegistryValueChanges
{
    bool deleteAllValues = false;
    std::vector<std::string> deleted;
    std::vector<RegistryValue> set;
};

enum RegistryWriteDurability
{
    // The new file is synced before it replaces the old one, and the folder after: the change
    // outlives a crash of the whole system.
    kRegistryWriteSynced,
    // The new file replaces the old one without waiting for the disk: a process that dies at any
    // moment still leaves the old values or the new ones whole, but a crash of the whole system
    // may lose the change. For writes frequent enough that waiting for the disk would stall them.
    kRegistryWriteUnsynced,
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

    // Every value in the order of the file (a name spelled twice appears twice). False when the
    // key is missing or its file cannot be read; a damaged file reads as no values.
    bool ReadAllValues(std::vector<RegistryValue>& values) const;
    // Applies the changes in one rewrite of the file. False, after logging why, when the file
    // cannot be replaced; then none of them took effect.
    bool ApplyChanges(const RegistryValueChanges& changes, RegistryWriteDurability durability);
    // Waits until the values file and its folder are on disk: what unsynced writes left becomes
    // as durable as a synced write. False when the key is missing or the system refuses.
    bool SyncToDisk() const;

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
