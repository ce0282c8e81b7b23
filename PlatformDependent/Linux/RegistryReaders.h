#pragma once

// Read-only lookups of settings in the registry store with fall-back roots: a value the user has
// set wins over one the machine's administrator has set. Nothing here logs or writes; a missing
// key or value, or one of the wrong type or size, is an answer (false, or the default).
//
// Roots on Linux: the current user's store (RegistryStore::GetUserRootFolder); the machine's
// store, "quarn/registry" in the first folder of $XDG_CONFIG_DIRS (else /etc/xdg); the classes
// root has no counterpart here, so nothing is ever found there.

#include <cstdint>
#include <string>

enum RegistryRoot
{
    kRegistryCurrentUser,
    kRegistryLocalMachine,
    kRegistryClassesRoot,
};

// The root's folder; empty when it has none.
std::string GetRegistryRootFolder(RegistryRoot root);

// True only when the value is a DWORD, or binary data, of exactly 4 bytes.
bool ReadRegistryDWORD(RegistryRoot root, const std::string& subKey, const std::string& valueName, uint32_t& value);
// The current user's value, else the machine's, else the default.
uint32_t GetRegistryDWORD(const std::string& subKey, const std::string& valueName, uint32_t defaultValue);

// A string value of non-zero size, at most 2048 bytes: its text up to the first zero byte (or all
// of it without one). A longer value, an empty one or one of another type is false.
bool ReadRegistryString(RegistryRoot root, const std::string& subKey, const std::string& valueName,
                        std::string& text);
// The current user's value, else the machine's, else the classes root's, else the default.
std::string GetRegistryString(const std::string& subKey, const std::string& valueName,
                              const std::string& defaultValue);
