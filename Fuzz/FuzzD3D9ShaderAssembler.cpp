// Our shader assembler over program texts from shader assets: any bytes. It either gives a token
// stream that starts with a version token and ends with the end token, or refuses with an error
// that names a line; it never reads past the text (the copy has no spare capacity).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "External/Direct3D9/D3D9ShaderAssembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> text(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    std::vector<uint32_t> tokens;
    std::string errors;
    const D3D9::Result result = D3D9::D3DXAssembleShader(text.data(), text.size(), 0, tokens, errors);
    if (result == D3D9::kOk)
    {
        if (tokens.size() < 2 || tokens.back() != D3D9::kShaderEndToken || (tokens[0] >> 16) < 0xFFFE || !errors.empty())
            std::abort();
    }
    else if (!tokens.empty() || errors.compare(0, 5, "line ") != 0)
    {
        std::abort();
    }
    return 0;
}
