// Direct3D 11 program texts, which come from shader assets: any bytes. Decoding must never read
// past the text (the input is one heap block of exactly its size), must refuse only a text
// shorter than its kind, and gives at most one byte per two characters after the kind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Runtime/GfxDevice/d3d11/ProgramTextD3D11.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetPlayerLogSettingQuery([]() { return kPlayerLogOff; });
    std::unique_ptr<char[]> text(new char[size > 0 ? size : 1]);
    if (size > 0)
        std::memcpy(text.get(), data, size);
    std::vector<uint8_t> bytes;
    const bool decoded = DecodeD3D11ProgramBytecode(text.get(), size, bytes);
    Check(decoded == (size >= kD3D11ProgramKindLength));
    if (!decoded)
    {
        Check(bytes.empty());
        return 0;
    }
    Check(bytes.size() <= (size - kD3D11ProgramKindLength) / 2);
    // Every letter after the kind but a lone last one is used: count what a plain walk pairs.
    size_t pairs = 0;
    for (size_t i = kD3D11ProgramKindLength; i < size; ++i)
    {
        if (data[i] <= 96)
            continue;
        if (i + 1 < size)
            ++pairs;
        ++i;
    }
    Check(bytes.size() == pairs);
    return 0;
}
