#pragma once

// The name the Direct3D devices log and report for an adapter's PCI vendor ID.

#include <cstdint>
#include <string>

// A known vendor's name ("NVIDIA", "Intel", …), otherwise "Unknown (ID=<hex id>)".
std::string GetAdapterVendorName(uint32_t vendorId);
