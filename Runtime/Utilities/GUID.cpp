/*
 * Makes random 128-bit identifiers and turns them into text. Init draws 16 bytes from the kernel,
 * or from a clock-seeded mixer when that fails, stamps the version and variant bits over them and
 * packs them into four words. GUIDToString prints those words lowest nibble first.
 */
#include "Runtime/Utilities/GUID.h"

#include "Runtime/Utilities/LogAssert.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <sys/random.h>
#include <unistd.h>

namespace
{
bool FillFromSystem(uint8_t* bytes, size_t count)
{
    size_t filled = 0;
    while (filled < count)
    {
        // getrandom may deliver fewer bytes than asked, so each pass requests only the rest. A
        // signal that interrupts it is no failure.
        ssize_t got = getrandom(bytes + filled, count - filled, 0);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    return true;
}

uint64_t SplitMix64(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Without the system's random source, GUIDs must still differ from one another: mix the clock,
// the process and a counter.
void FillFromFallback(uint8_t* bytes, size_t count)
{
    static std::atomic<uint64_t> s_Counter{0};
    uint64_t state = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    state ^= static_cast<uint64_t>(getpid()) << 32;
    // The counter keeps two calls apart that read the same clock tick in one process.
    state += s_Counter.fetch_add(1, std::memory_order_relaxed) * 0xD1B54A32D192ED03ull;
    for (size_t i = 0; i < count; i += 8)
    {
        uint64_t word = SplitMix64(state);
        // The second bound cuts the last word short when count is not a multiple of 8.
        for (size_t j = 0; j < 8 && i + j < count; ++j)
            bytes[i + j] = static_cast<uint8_t>(word >> (8 * j));
    }
}
}

void GUID::Init()
{
    uint8_t bytes[16];
    if (!FillFromSystem(bytes, sizeof(bytes)))
    {
        ErrorString("GUID: the system's random source failed; using a clock-derived GUID");
        FillFromFallback(bytes, sizeof(bytes));
    }
    // Version 4 in the high nibble of the third field (stored little-endian, so byte 7) and the
    // RFC 4122 variant in the top bits of byte 8.
    bytes[7] = static_cast<uint8_t>((bytes[7] & 0x0F) | 0x40);
    // The low six bits stay random: 0xFF becomes 0xBF. In the text the version is always the '4'
    // at index 15, and index 17 holds 8, 9, a or b.
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    for (int word = 0; word < 4; ++word)
    {
        const uint8_t* b = bytes + 4 * word;
        data[word] = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                     (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
    }
}

std::string GUIDToString(const GUID& guid)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int word = 0; word < 4; ++word)
    {
        uint32_t value = guid.data[word];
        for (int digit = 0; digit < 8; ++digit)
        {
            text[word * 8 + digit] = kDigits[value & 0xF];
            value >>= 4;
        }
    }
    return text;
}
