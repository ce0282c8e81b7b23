#include "Runtime/GfxDevice/d3d11/ProgramTextD3D11.h"

#include "Runtime/Utilities/LogAssert.h"

bool DecodeD3D11ProgramBytecode(const char* text, size_t length, std::vector<uint8_t>& outBytecode)
{
    outBytecode.clear();
    if (text == nullptr || length < kD3D11ProgramKindLength)
    {
        ErrorString("Direct3D 11 program text is shorter than its kind");
        return false;
    }
    // At most one byte per two characters; written through a pointer and cut to size after.
    outBytecode.resize((length - kD3D11ProgramKindLength) / 2);
    uint8_t* out = outBytecode.data();
    const unsigned char* letters = reinterpret_cast<const unsigned char*>(text);
    size_t i = kD3D11ProgramKindLength;
    while (i < length)
    {
        const unsigned high = letters[i];
        if (high <= 96)
        {
            ++i;
            continue;
        }
        // The partner is the very next character, whatever it is; a last letter has none.
        if (i + 1 >= length)
            break;
        *out++ = static_cast<uint8_t>((high - 97) * 16 + (letters[i + 1] - 97u));
        i += 2;
    }
    outBytecode.resize(static_cast<size_t>(out - outBytecode.data()));
    return true;
}
