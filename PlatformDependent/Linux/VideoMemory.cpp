/*
 * Finds the graphics card's memory size and the installed display driver. GetVideoMemoryMB calls
 * the query in s_Query, by default a scan of the card folders below /sys/class/drm, then tries the
 * registry, then settles for a fixed size. The registry route has two steps: the device map names
 * a device's path, and DeviceKeyOf turns that into the key holding its size and driver name.
 * GetDisplayDriverInfo follows the same route for device 0. s_Query is the only state kept between
 * calls.
 */
#include "PlatformDependent/Linux/VideoMemory.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "PlatformDependent/Linux/ModuleVersionInfo.h"
#include "PlatformDependent/Linux/RegistryReaders.h"

namespace
{
const uint64_t kMegabyte = 1048576;
const int kFallbackVideoMemoryMB = 64;
const int kRegistryDeviceCount = 8;

const char kVideoDeviceMapKey[] = "HARDWARE\\DEVICEMAP\\VIDEO";
const char kVideoDeviceValuePrefix[] = "\\Device\\Video";
const char kControlSetMarker[] = "CurrentControlSet";
const char kMemorySizeValue[] = "HardwareInformation.MemorySize";
const char kDisplayDriversValue[] = "InstalledDisplayDrivers";
// The generic driver that every card can fall back to; its size says nothing of the card.
const char kGenericDisplayDriver[] = "vga";

uint64_t QueryKernel()
{
    return QueryKernelVideoMemoryBytes("/sys/class/drm");
}

// Never null, because SetVideoMemoryQuery replaces null with QueryKernel; GetVideoMemoryMB relies
// on that and calls it untested.
VideoMemoryQuery s_Query = QueryKernel;

// "card<digits>" only: the connectors ("card0-HDMI-A-1") are entries of the same folder.
bool IsCardEntry(const std::string& name, long& number)
{
    // A bare "card" is refused here, so the conversion below has at least one digit to read.
    if (name.size() <= 4 || name.compare(0, 4, "card") != 0)
        return false;
    for (size_t i = 4; i < name.size(); ++i)
    {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return false;
    }
    number = std::strtol(name.c_str() + 4, nullptr, 10);
    return true;
}

// A missing file and one without a leading number both give 0, which the card scan takes as no
// answer.
uint64_t ReadDecimalFile(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return 0;
    unsigned long long value = 0;
    if (std::fscanf(file, "%llu", &value) != 1)
        value = 0;
    std::fclose(file);
    return value;
}

// The device's key below the machine's "SYSTEM" key, from the path the device map names; empty
// when the path does not lead into the control set.
std::string DeviceKeyOf(const std::string& devicePath)
{
    const size_t at = devicePath.find(kControlSetMarker);
    if (at == std::string::npos)
        return std::string();
    // Everything before the marker is dropped:
    // "\Registry\Machine\System\CurrentControlSet\Control\Video" becomes
    // "SYSTEM\CurrentControlSet\Control\Video". The search is case-sensitive.
    return "SYSTEM\\" + devicePath.substr(at);
}
} // namespace

VideoMemoryQuery SetVideoMemoryQuery(VideoMemoryQuery query)
{
    const VideoMemoryQuery previous = s_Query;
    s_Query = query != nullptr ? query : QueryKernel;
    return previous;
}

uint64_t QueryKernelVideoMemoryBytes(const std::string& drmFolder)
{
    DIR* folder = opendir(drmFolder.c_str());
    if (folder == nullptr)
        return 0;
    std::vector<std::pair<long, std::string>> cards;
    while (const dirent* entry = readdir(folder))
    {
        long number = 0;
        if (IsCardEntry(entry->d_name, number))
            cards.push_back({number, entry->d_name});
    }
    closedir(folder);
    // readdir promises no order. The pairs compare by number first, so card2 comes before card10,
    // which sorting by name would reverse.
    std::sort(cards.begin(), cards.end());
    for (const std::pair<long, std::string>& card : cards)
    {
        const uint64_t bytes = ReadDecimalFile(drmFolder + "/" + card.second + "/device/mem_info_vram_total");
        if (bytes != 0)
            return bytes;
    }
    return 0;
}

int GetVideoMemoryMB(int* outMegabytes)
{
    const uint64_t bytes = s_Query();
    int megabytes;
    // A smaller answer would come out as 0 whole megabytes, so it is treated like no answer.
    if (bytes >= kMegabyte)
    {
        const uint64_t whole = bytes / kMegabyte;
        // Clamped before the cast, since a 64-bit byte count can hold more megabytes than an int.
        megabytes = whole > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(whole);
    }
    else
    {
        megabytes = GetVideoMemoryFromRegistry();
        if (megabytes == 0)
            megabytes = kFallbackVideoMemoryMB;
    }
    if (outMegabytes != nullptr)
        *outMegabytes = megabytes;
    return megabytes;
}

int GetVideoMemoryFromRegistry()
{
    for (int device = 0; device < kRegistryDeviceCount; ++device)
    {
        const std::string valueName = kVideoDeviceValuePrefix + std::to_string(device);
        const std::string deviceKey = DeviceKeyOf(GetRegistryString(kVideoDeviceMapKey, valueName, std::string()));
        // A gap in the numbering does not end the search; later devices are still tried.
        if (deviceKey.empty())
            continue;
        const uint32_t bytes = GetRegistryDWORD(deviceKey, kMemorySizeValue, 0);
        if (bytes == 0)
            continue;
        if (GetRegistryString(deviceKey, kDisplayDriversValue, std::string()) == kGenericDisplayDriver)
            continue;
        // A 32-bit byte count gives at most 4095 here. A size below 1 MB gives 0 and still ends
        // the search, after which GetVideoMemoryMB uses its fallback.
        return static_cast<int>(bytes / kMegabyte);
    }
    return 0;
}

bool GetDisplayDriverInfo(std::string* keyPath, std::string* driverName, DisplayDriverVersion* version)
{
    const std::string deviceKey =
        DeviceKeyOf(GetRegistryString(kVideoDeviceMapKey, std::string(kVideoDeviceValuePrefix) + "0", std::string()));
    if (deviceKey.empty())
        return false;
    if (keyPath != nullptr)
        *keyPath = deviceKey;

    const std::string driver = GetRegistryString(deviceKey, kDisplayDriversValue, std::string());
    if (driver.empty())
        return false;
    if (driverName != nullptr)
        *driverName = driver;

    const ModuleVersionInfo info((driver + ".dll").c_str());
    const ModuleVersion fileVersion = info.GetFileVersion();
    if (fileVersion.major == 0 || fileVersion.minor == 0)
        return false;
    if (version != nullptr)
    {
        // Version 6.14 gives 6 × 65536 + 14 = 393230, so two versions compare correctly as
        // numbers, high word first.
        version->high = static_cast<uint32_t>(fileVersion.major) << 16 | fileVersion.minor;
        version->low = static_cast<uint32_t>(fileVersion.build) << 16 | fileVersion.revision;
    }
    return true;
}
