#pragma once

// A file-backed store of registry keys: each key is a folder below the store's root, its
// subkeys are folders inside it and its values one file, ".values", in it. Key paths are written
// as the registry writes them, components separated by "\" ("Software\Company\Product").
//
// A component must be a plain folder name: not empty, no "/" and no zero byte, not beginning with
// "." (those names are the store's own files). A path that breaks this names no key: opening fails
// and nothing on disk is touched. Callers that build key names from outside data sanitise them
// first.
//
// The store holds only its root; every call works on the files. Any thread.

#include <string>

#include "PlatformDependent/RegistryStore/RegistryKey.h"

class RegistryStore
{
public:
    explicit RegistryStore(const std::string& rootFolder);

    // The current user's keys: "quarn/registry" in $XDG_CONFIG_HOME when that is an absolute path,
    // else in ~/.config; empty when neither can be found.
    static std::string GetUserRootFolder();

    const std::string& GetRootFolder() const { return m_Root; }

    // Opens an existing key; an empty path opens the root. False when it does not exist.
    bool OpenKey(const std::string& keyPath, RegistryKey& key) const;
    // Opens the key, first creating it and any missing key above it.
    bool CreateKey(const std::string& keyPath, RegistryKey& key) const;
    // Deletes the key with all its values and subkeys; the root itself is never deleted.
    bool DeleteKeyTree(const std::string& keyPath) const;

    // Whether the text is a valid key-path component (see above).
    static bool IsValidKeyName(const std::string& name);

private:
    // The key's folder; empty when the path is not valid.
    std::string FolderOfKey(const std::string& keyPath) const;

    std::string m_Root;
};
