/*
 * Answers fill-rate queries from constant tables. An outer table pairs a PCI vendor ID with a
 * pointer to that vendor's device list, and the lookup scans the outer table first, then the list
 * of the matching vendor. Nothing here is written at run time, so calls need no set-up, order or
 * lock.
 */
#include "Runtime/BaseClasses/GraphicsPixelFillrate.h"

#include <cstdint>

namespace
{
struct DeviceFillrate
{
    uint32_t deviceID; // 0 ends a vendor's list
    const char* name;  // carried for reading the table; the lookup does not use it
    int32_t fillrate;  // megapixels per second; -1: no rate known
};

// The pointer carries no length, so the list it names must end in an entry with device ID 0, or
// the lookup would run past the array.
struct VendorFillrates
{
    uint32_t vendorID;
    const DeviceFillrate* devices;
};

// Within a list a device ID may appear twice; the lookup takes the first entry.
const DeviceFillrate kAtiDevices[] = {
    {0x4E44, "Radeon 9700 Pro", 2600},
    {0x4E48, "Radeon 9800 Pro", 3040},
    {0x5B60, "Radeon X300", 1300},
    {0x7146, "Radeon X1300", 1800},
    {0x7249, "Radeon X1900 XT", 10000},
    {0x9400, "Radeon HD 2900 XT", 11888},
    {0x9501, "Radeon HD 3870", 12400},
    {0x9440, "Radeon HD 4870 RV770", 12000},
    {0x9442, "Radeon HD 4850", 10000},
    {0x9442, "Radeon HD 4850 (second listing)", 9000},
    {0x9460, "Radeon HD 4890", 13600},
    {0x68B8, "Radeon HD 5700 Series", 11200},
    {0x6899, "Radeon HD 5850", 23200},
    {0x6898, "Radeon HD 5870", 27200},
    {0x689C, "Radeon HD 5970", -1},
    {0, nullptr, 0},
};

const DeviceFillrate kNvidiaDevices[] = {
    {0x0020, "Riva TNT", 180},
    {0x0028, "Riva TNT2", 250},
    {0x0040, "GeForce 6800 Ultra", 6400},
    {0x0041, "GeForce 6800", 4200},
    {0x0091, "GeForce 7800 GTX", 10320},
    {0x0191, "GeForce 8800 GTX", 13800},
    {0x0193, "GeForce 8800 GTS", 10000},
    {0x0400, "GeForce 8600 GTS", 5400},
    {0x0402, "GeForce 8600 GT", 4320},
    {0x0600, "GeForce 8800 GTS 512", 10400},
    {0x0611, "GeForce 8800 GT", 9600},
    {0x05E1, "GeForce GTX 280", 19264},
    {0x05E2, "GeForce GTX 260", 16128},
    {0x06C0, "GeForce GTX 480", 33600},
    {0x06CD, "GeForce GTX 470", 24300},
    {0x0E22, "GeForce GTX 460", 21600},
    {0x1080, "GeForce GTX 580", 37056},
    {0x0A20, "GeForce GT 220", -1},
    {0, nullptr, 0},
};

const DeviceFillrate kIntelDevices[] = {
    {0x2582, "82915G Express", 1332},
    {0x2772, "82945G Express", 1600},
    {0x2A02, "Mobile 965 Express", 1000},
    {0x2A42, "Mobile 4 Series", 1280},
    {0x2E22, "G45/G43 Express", 1600},
    {0x0042, "HD Graphics (Clarkdale)", 1400},
    {0x0102, "SandyBridge GT1", 2000},
    {0x0112, "SandyBridge GT2", 2700},
    {0x0116, "SandyBridge Mobile GT2", -1},
    {0, nullptr, 0},
};

const DeviceFillrate kSisDevices[] = {
    {0x6351, "Mirage 3", -1},
    {0, nullptr, 0},
};

const DeviceFillrate kVMwareDevices[] = {
    {0x0405, "Software", -1},
    {0, nullptr, 0},
};

// A device list is reachable only through a row here. This array needs no end marker, because the
// lookup's range-based loop knows its size.
const VendorFillrates kVendors[] = {
    {0x1002, kAtiDevices},    // ATI / AMD
    {0x10DE, kNvidiaDevices}, // NVIDIA
    {0x8086, kIntelDevices},  // Intel
    {0x1039, kSisDevices},    // SiS
    {0x15AD, kVMwareDevices}, // VMware
};
} // namespace

int GetGraphicsPixelFillrate(int vendorID, int deviceID)
{
    for (const VendorFillrates& vendor : kVendors)
    {
        // A negative argument becomes a huge unsigned value here and matches no row.
        if (vendor.vendorID != static_cast<uint32_t>(vendorID))
            continue;
        // The end marker is tested before the comparison, so asking for device 0 gives -1, not the
        // marker's rate of 0. Vendor 0x1002 with device 0x9442 stops at the first such row and
        // returns 10000.
        for (const DeviceFillrate* device = vendor.devices; device->deviceID != 0; ++device)
        {
            if (device->deviceID == static_cast<uint32_t>(deviceID))
                return device->fillrate;
        }
    }
    // Callers cannot tell this result from a listed chip whose stored rate is -1.
    return -1;
}
