#include "Runtime/Graphics/DXTCompression.h"

#include <cstring>

// The only definition of the encoder in the engine; static, so a test or tool that carries its
// own copy links beside it.
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
#undef STB_DXT_IMPLEMENTATION
#undef STB_DXT_STATIC

namespace
{
// Which pixel of a partial block stands in for each of the four positions, by how many of the
// block's columns (or rows) lie inside the image. Columns and rows differ in the last position on
// purpose: both keep the encoder's palette to pixels that exist.
const int kColumnSource[4][4] = {{0, 1, 2, 3}, {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}};
const int kRowSource[4][4] = {{0, 1, 2, 3}, {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 0}};
} // namespace

void CompressDXT(int width, int height, const uint8_t* pixels, uint8_t* destination, bool dxt5, bool highQuality)
{
    if (width <= 0 || height <= 0 || pixels == nullptr || destination == nullptr)
        return;
    const int blockBytes = dxt5 ? 16 : 8;
    // The encoder's dithering mode is documented as doing nothing; its high-quality mode (a second
    // refinement of the end points) is what a caller asking for the better result gets.
    const int mode = highQuality ? STB_DXT_HIGHQUAL : STB_DXT_NORMAL;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    uint8_t block[64];
    for (int by = 0; by < height; by += 4)
    {
        const int rows = height - by < 4 ? height - by : 4;
        for (int bx = 0; bx < width; bx += 4)
        {
            const int columns = width - bx < 4 ? width - bx : 4;
            for (int y = 0; y < 4; ++y)
            {
                const int sourceY = by + kRowSource[rows & 3][y];
                for (int x = 0; x < 4; ++x)
                {
                    const int sourceX = bx + kColumnSource[columns & 3][x];
                    std::memcpy(block + (y * 4 + x) * 4, pixels + sourceY * rowBytes + sourceX * 4, 4);
                }
            }
            stb_compress_dxt_block(destination, block, dxt5 ? 1 : 0, mode);
            destination += blockBytes;
        }
    }
}
