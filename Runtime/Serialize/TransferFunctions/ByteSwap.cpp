/*
 * Reverses the byte order of a buffer in place, unit by unit, with one loop per width and the
 * inline swaps of the header.
 */
#include "Runtime/Serialize/TransferFunctions/ByteSwap.h"

void SwapEndianSpan(void* data, size_t byteCount, size_t unitSize)
{
    uint8_t* bytes = static_cast<uint8_t*>(data);
    // The division drops a trailing partial unit: 10 bytes in 4-byte units give 2, leaving bytes 8
    // and 9 as they were. Unit size 0 gives 0 instead of a division by zero.
    const size_t count = unitSize == 0 ? 0 : byteCount / unitSize;
    switch (unitSize)
    {
    case 2:
        for (size_t i = 0; i < count; ++i)
        {
            uint16_t value;
            std::memcpy(&value, bytes + i * 2, 2);
            value = SwapBytes16(value);
            std::memcpy(bytes + i * 2, &value, 2);
        }
        break;
    case 4:
        for (size_t i = 0; i < count; ++i)
        {
            uint32_t value;
            std::memcpy(&value, bytes + i * 4, 4);
            value = SwapBytes32(value);
            std::memcpy(bytes + i * 4, &value, 4);
        }
        break;
    case 8:
        for (size_t i = 0; i < count; ++i)
        {
            uint64_t value;
            std::memcpy(&value, bytes + i * 8, 8);
            value = SwapBytes64(value);
            std::memcpy(bytes + i * 8, &value, 8);
        }
        break;
    default:
        break;
    }
}
