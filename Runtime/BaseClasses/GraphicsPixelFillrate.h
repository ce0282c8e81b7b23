#pragma once

// Pixel fill rate of known graphics chips, by PCI vendor and device ID, in megapixels per second.

// -1 when the vendor or the device is not in the table, or the table has no rate for the chip.
int GetGraphicsPixelFillrate(int vendorID, int deviceID);
