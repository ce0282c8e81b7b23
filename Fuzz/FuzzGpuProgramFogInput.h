#pragma once

// The input of the fog-patching fuzz targets: the first byte chooses the fog mode (the value
// modulo 5, so that the modes no patcher accepts come up too), the rest is the program text. The
// text is copied into a string whose capacity is its length, so the sanitizer sees any read past
// its end. The checks every patcher promises: refused texts stay as they were, and a patched text
// still holds the original one, piece by piece and in order.
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzzgpuprogramfog
{
inline void Check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Input
{
    int fogMode = 0;
    std::string text;
};

inline Input Split(const uint8_t* data, size_t size)
{
    Input input;
    if (size == 0)
        return input;
    input.fogMode = data[0] % 5;
    input.text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    input.text.shrink_to_fit();
    return input;
}

// Every character of `original` appears in `patched` in order: patching only inserts.
inline bool OnlyInserted(const std::string& original, const std::string& patched)
{
    size_t at = 0;
    for (char c : original)
    {
        at = patched.find(c, at);
        if (at == std::string::npos)
            return false;
        ++at;
    }
    return true;
}

inline void CheckOutcome(bool patched, const std::string& before, const std::string& after, const char* mark)
{
    if (!patched)
    {
        Check(after == before);
        return;
    }
    Check(after.size() > before.size());
    Check(after.find(mark) != std::string::npos);
    Check(OnlyInserted(before, after));
}
} // namespace fuzzgpuprogramfog
