#pragma once

// The layout of a FuzzPlayerPrefs input, shared by the target and the test that writes its seeds:
// records of a key byte (modulo kKeyCount: which key's ".values" file), a 16-bit little-endian
// length and that many bytes of the file. A later record of a key replaces the earlier one; a key
// without a record has no ".values".

#include <cstdint>
#include <vector>

namespace fuzzplayerprefs
{
const char kCompany[] = "Fuzz Company";
const char kProduct[] = "Fuzz Product";

enum Key : uint8_t
{
    kGamePreferences = 0, // the game's preferences, "Software\<company>\<product>"
    kPlayerSettings = 1,  // the player's own settings (the input back-end list)
    kVideoDeviceMap = 2,  // the display devices' map
    kVideoDevice = 3,     // the key the device map's first entry names
    kKeyCount = 4,
};

const char* const kKeyPaths[kKeyCount] = {
    "Software\\Fuzz Company\\Fuzz Product",
    "Software\\Quarn\\Player",
    "HARDWARE\\DEVICEMAP\\VIDEO",
    "SYSTEM\\CurrentControlSet\\Control\\Video\\{FUZZ}\\0000",
};

// The device map's value for kVideoDevice, as the system's device map writes it.
const char kVideoDeviceEntry[] = "\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Control\\Video\\{FUZZ}\\0000";

inline void AddRecord(std::vector<uint8_t>& input, Key key, const std::vector<uint8_t>& file)
{
    input.push_back(key);
    input.push_back(static_cast<uint8_t>(file.size()));
    input.push_back(static_cast<uint8_t>(file.size() >> 8));
    input.insert(input.end(), file.begin(), file.end());
}
} // namespace fuzzplayerprefs
