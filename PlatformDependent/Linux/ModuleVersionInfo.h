#pragma once

// The version of an executable or library file: four-part file and product versions and the
// company name, file description and product name.
//
// Linux files carry no version resource, so for any file this is "not valid": versions 0.0.0.0
// and getters that answer false. The one exception is the running player itself, whose version
// is compiled in: asked about its own executable it answers with that.

#include <cstddef>
#include <cstdint>
#include <string>

struct ModuleVersion
{
    uint16_t major;
    uint16_t minor;
    uint16_t build;
    uint16_t revision;
};

class ModuleVersionInfo
{
public:
    // The longest path kept, in UTF-16 units as the player has always measured paths; a longer
    // path is not kept (a shortened one would name another file) and the object is not valid.
    static constexpr size_t kMaxPathUnits = 1039;
    // Each string field holds this many bytes with its terminator.
    static constexpr size_t kStringFieldBytes = 1040;

    explicit ModuleVersionInfo(const char* path);
    ModuleVersionInfo(const ModuleVersionInfo&) = delete;
    ModuleVersionInfo& operator=(const ModuleVersionInfo&) = delete;

    bool IsValid() const { return m_Valid; }
    const std::string& GetPath() const { return m_Path; }

    // All parts 0 when not valid.
    ModuleVersion GetFileVersion() const { return m_FileVersion; }
    ModuleVersion GetProductVersion() const { return m_ProductVersion; }

    // Fill the whole buffer with zero bytes, then copy at most size - 2 bytes of the string and a
    // terminating zero; the copy never ends inside a UTF-8 sequence. False, with nothing copied,
    // when the buffer is absent or empty or the object is not valid.
    bool GetCompanyName(char* buffer, size_t size) const;
    bool GetFileDescription(char* buffer, size_t size) const;
    bool GetProductName(char* buffer, size_t size) const;

private:
    bool Load();
    bool CopyField(const char* field, char* buffer, size_t size) const;

    std::string m_Path;
    bool m_Valid;
    ModuleVersion m_FileVersion;
    ModuleVersion m_ProductVersion;
    char m_CompanyName[kStringFieldBytes];
    char m_FileDescription[kStringFieldBytes];
    char m_ProductName[kStringFieldBytes];
};
