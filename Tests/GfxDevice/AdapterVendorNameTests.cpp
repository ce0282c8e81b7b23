// The vendor name both Direct3D devices report for an adapter: a known PCI vendor by name, any
// other by its ID in hexadecimal.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Runtime/GfxDevice/AdapterVendorName.h"

namespace
{
TEST(AdapterVendorName, KnownVendorsByNameOthersByTheirHexadecimalID)
{
    const struct
    {
        uint32_t vendorId;
        const char* name;
    } cases[] = {
        {0x0000, "REFERENCE"},
        {0x10DE, "NVIDIA"},
        {0x1002, "ATI"},
        {0x8086, "Intel"},
        {0x15AD, "VMWare"},
        {0x1234, "Unknown (ID=1234)"},
        {0xABCD, "Unknown (ID=abcd)"},
        {0xFFFFFFFF, "Unknown (ID=ffffffff)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.name, GetAdapterVendorName(c.vendorId)) << std::hex << c.vendorId;
}
} // namespace
