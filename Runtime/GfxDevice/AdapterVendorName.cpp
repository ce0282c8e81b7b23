/*
 * Turns a PCI vendor ID into a readable name by searching a small table, with a formatted fallback
 * for IDs not listed.
 */
#include "Runtime/GfxDevice/AdapterVendorName.h"

#include <cstdio>

namespace
{
struct VendorName
{
    uint32_t id;
    const char* name;
};

const VendorName kVendors[] = {
    {0x0000, "REFERENCE"},
    {0x3D3D, "3dLabs"},
    {0x102B, "Matrox"},
    {0x5333, "S3"},
    {0x1039, "SIS"},
    {0x18CA, "XGI"},
    {0x8086, "Intel"},
    {0x1002, "ATI"},
    {0x10DE, "NVIDIA"},
    {0x1023, "Trident"},
    {0x104A, "Imagination Technologies"},
    {0x1106, "VIA/S3"},
    {0x121A, "3dfx"},
    {0x1AB8, "Parallels"},
    {0x15AD, "VMWare"},
};
} // namespace

std::string GetAdapterVendorName(uint32_t vendorId)
{
    for (const VendorName& vendor : kVendors)
    {
        if (vendor.id == vendorId)
            return vendor.name;
    }
    char text[64];
    // Lower-case hex without a prefix: 0xABCD gives "Unknown (ID=abcd)", well within the buffer.
    snprintf(text, sizeof(text), "Unknown (ID=%x)", vendorId);
    return text;
}
