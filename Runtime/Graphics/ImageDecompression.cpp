#include "Runtime/Graphics/ImageDecompression.h"

#include <cstring>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// Texels are assembled as one little-endian word: r in the lowest byte, so a store writes the
// bytes r, g, b, a.
inline uint32_t PackTexel(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return r | (g << 8) | (b << 16) | (a << 24);
}

inline void StoreTexel(uint8_t* destination, uint32_t texel)
{
    destination[0] = static_cast<uint8_t>(texel);
    destination[1] = static_cast<uint8_t>(texel >> 8);
    destination[2] = static_cast<uint8_t>(texel >> 16);
    destination[3] = static_cast<uint8_t>(texel >> 24);
}

inline uint32_t ReadLittleEndian16(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8);
}

inline uint32_t ReadBigEndian32(const uint8_t* bytes)
{
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

// The four colours of a DXT colour block. Channels are widened by bit replication, so 31 and 63
// reach 255. With c0 <= c1 the block has three colours and a transparent black; the colour halves
// of DXT3 and DXT5 blocks keep that rule (their alpha replaces the fourth colour's anyway).
void BuildDXTColorTable(const uint8_t* colorBlock, uint32_t table[4])
{
    const uint32_t c0 = ReadLittleEndian16(colorBlock);
    const uint32_t c1 = ReadLittleEndian16(colorBlock + 2);
    uint32_t r[4], g[4], b[4];
    const uint32_t colors[2] = {c0, c1};
    for (int i = 0; i < 2; ++i)
    {
        const uint32_t r5 = colors[i] >> 11;
        const uint32_t g6 = (colors[i] >> 5) & 0x3f;
        const uint32_t b5 = colors[i] & 0x1f;
        r[i] = r5 * 8 + r5 / 4;
        g[i] = g6 * 4 + g6 / 16;
        b[i] = b5 * 8 + b5 / 4;
    }
    table[0] = PackTexel(r[0], g[0], b[0], 255);
    table[1] = PackTexel(r[1], g[1], b[1], 255);
    if (c0 > c1)
    {
        table[2] = PackTexel((2 * r[0] + r[1]) / 3, (2 * g[0] + g[1]) / 3, (2 * b[0] + b[1]) / 3, 255);
        table[3] = PackTexel((r[0] + 2 * r[1]) / 3, (g[0] + 2 * g[1]) / 3, (b[0] + 2 * b[1]) / 3, 255);
    }
    else
    {
        table[2] = PackTexel((r[0] + r[1]) / 2, (g[0] + g[1]) / 2, (b[0] + b[1]) / 2, 255);
        table[3] = 0;
    }
}

// Writes the colour texels of a DXT colour block; alphaOf, when given, replaces each texel's
// alpha (texel k = 4 y + x).
void DecodeDXTColorBlock(const uint8_t* colorBlock, const uint8_t* alphaOf, uint8_t* destination, int rowBytes)
{
    uint32_t table[4];
    BuildDXTColorTable(colorBlock, table);
    for (int y = 0; y < 4; ++y)
    {
        const uint32_t indices = colorBlock[4 + y];
        uint8_t* row = destination + static_cast<ptrdiff_t>(y) * rowBytes;
        for (int x = 0; x < 4; ++x)
        {
            uint32_t texel = table[(indices >> (2 * x)) & 3];
            if (alphaOf != nullptr)
                texel = (texel & 0x00ffffffu) | (uint32_t(alphaOf[4 * y + x]) << 24);
            StoreTexel(row + 4 * x, texel);
        }
    }
}

void DecodeDXT1Block(const uint8_t* block, uint8_t* destination, int rowBytes)
{
    DecodeDXTColorBlock(block, nullptr, destination, rowBytes);
}

void DecodeDXT3Block(const uint8_t* block, uint8_t* destination, int rowBytes)
{
    uint8_t alpha[16];
    for (int y = 0; y < 4; ++y)
    {
        const uint32_t row = ReadLittleEndian16(block + 2 * y);
        for (int x = 0; x < 4; ++x)
            alpha[4 * y + x] = static_cast<uint8_t>(((row >> (4 * x)) & 15) * 17);
    }
    DecodeDXTColorBlock(block + 8, alpha, destination, rowBytes);
}

void DecodeDXT5Block(const uint8_t* block, uint8_t* destination, int rowBytes)
{
    const uint32_t a0 = block[0];
    const uint32_t a1 = block[1];
    uint8_t values[8];
    values[0] = static_cast<uint8_t>(a0);
    values[1] = static_cast<uint8_t>(a1);
    if (a0 > a1)
    {
        for (uint32_t i = 1; i < 7; ++i)
            values[i + 1] = static_cast<uint8_t>(((7 - i) * a0 + i * a1 + 3) / 7);
    }
    else
    {
        for (uint32_t i = 1; i < 5; ++i)
            values[i + 1] = static_cast<uint8_t>(((5 - i) * a0 + i * a1 + 2) / 5);
        values[6] = 0;
        values[7] = 255;
    }
    uint64_t indices = 0;
    for (int i = 0; i < 6; ++i)
        indices |= uint64_t(block[2 + i]) << (8 * i);
    uint8_t alpha[16];
    for (int k = 0; k < 16; ++k)
        alpha[k] = values[(indices >> (3 * k)) & 7];
    DecodeDXTColorBlock(block + 8, alpha, destination, rowBytes);
}

// The ETC1 intensity modifiers: a 3-bit codeword picks a row, a texel's 2-bit index one entry
// (0: +small, 1: +large, 2: -small, 3: -large).
const int kETC1Modifiers[8][4] = {
    {2, 8, -2, -8},       {5, 17, -5, -17},     {9, 29, -9, -29},     {13, 42, -13, -42},
    {18, 60, -18, -60},   {24, 80, -24, -80},   {33, 106, -33, -106}, {47, 183, -47, -183},
};

inline int ClampByte(int value)
{
    return value < 0 ? 0 : (value > 255 ? 255 : value);
}

inline int Extend4(uint32_t value)
{
    return static_cast<int>((value << 4) | value);
}

inline int Extend5(uint32_t value)
{
    return static_cast<int>((value << 3) | (value >> 2));
}

// A differential base colour: 5 bits plus a signed 3-bit difference. A sum outside 0..31 has no
// meaning in ETC1; it wraps, as a 5-bit adder would, so every block decodes to something.
inline uint32_t AddDifference(uint32_t base, uint32_t difference)
{
    const int signedDifference = static_cast<int>(difference << 29) >> 29;
    return static_cast<uint32_t>(static_cast<int>(base) + signedDifference) & 31;
}

void DecodeETC1Block(const uint8_t* block, uint8_t* destination, int rowBytes)
{
    const uint32_t high = ReadBigEndian32(block);
    const uint32_t low = ReadBigEndian32(block + 4);
    const bool differential = (high & 2) != 0;
    const bool flip = (high & 1) != 0;

    int base[2][3];
    if (differential)
    {
        const uint32_t r = high >> 27, g = (high >> 19) & 31, b = (high >> 11) & 31;
        base[0][0] = Extend5(r);
        base[0][1] = Extend5(g);
        base[0][2] = Extend5(b);
        base[1][0] = Extend5(AddDifference(r, (high >> 24) & 7));
        base[1][1] = Extend5(AddDifference(g, (high >> 16) & 7));
        base[1][2] = Extend5(AddDifference(b, (high >> 8) & 7));
    }
    else
    {
        base[0][0] = Extend4(high >> 28);
        base[1][0] = Extend4((high >> 24) & 15);
        base[0][1] = Extend4((high >> 20) & 15);
        base[1][1] = Extend4((high >> 16) & 15);
        base[0][2] = Extend4((high >> 12) & 15);
        base[1][2] = Extend4((high >> 8) & 15);
    }
    const int* modifiers[2] = {kETC1Modifiers[(high >> 5) & 7], kETC1Modifiers[(high >> 2) & 7]};

    for (int y = 0; y < 4; ++y)
    {
        uint8_t* row = destination + static_cast<ptrdiff_t>(y) * rowBytes;
        for (int x = 0; x < 4; ++x)
        {
            // Without flip the sub-blocks are the left and right 2x4 halves, with it the top and
            // bottom 4x2 halves. Texel indices run down the columns.
            const int subBlock = flip ? (y >= 2) : (x >= 2);
            const int texel = 4 * x + y;
            const uint32_t index = (((low >> (texel + 16)) & 1) << 1) | ((low >> texel) & 1);
            const int modifier = modifiers[subBlock][index];
            StoreTexel(row + 4 * x, PackTexel(ClampByte(base[subBlock][0] + modifier),
                                              ClampByte(base[subBlock][1] + modifier),
                                              ClampByte(base[subBlock][2] + modifier), 255));
        }
    }
}

typedef void (*BlockDecoder)(const uint8_t* block, uint8_t* destination, int rowBytes);

BlockDecoder GetBlockDecoder(int format)
{
    switch (format)
    {
    case kTexFormatDXT1:
        return DecodeDXT1Block;
    case kTexFormatDXT3:
        return DecodeDXT3Block;
    case kTexFormatDXT5:
        return DecodeDXT5Block;
    case kTexFormatETC_RGB4:
        return DecodeETC1Block;
    default:
        return nullptr;
    }
}

// One call per level, so the decoder is chosen once and each block row runs the same function.
template<BlockDecoder Decode>
void DecodeBlocks(int blocksAcross, int blocksDown, int blockBytes, const uint8_t* source, int rowBytes,
                  uint8_t* destination)
{
    for (int by = 0; by < blocksDown; ++by)
    {
        uint8_t* blockRow = destination + static_cast<ptrdiff_t>(by) * 4 * rowBytes;
        for (int bx = 0; bx < blocksAcross; ++bx, source += blockBytes)
            Decode(source, blockRow + 16 * bx, rowBytes);
    }
}
} // namespace

int GetCompressedBlockBytes(int format)
{
    switch (format)
    {
    case kTexFormatDXT1:
    case kTexFormatETC_RGB4:
        return 8;
    case kTexFormatDXT3:
    case kTexFormatDXT5:
        return 16;
    default:
        return 0;
    }
}

bool DecodeCompressedBlock(int format, const uint8_t* block, uint8_t* destination, int destinationRowBytes)
{
    const BlockDecoder decode = GetBlockDecoder(format);
    if (decode == nullptr)
        return false;
    decode(block, destination, destinationRowBytes);
    return true;
}

bool DecompressNativeTextureFormat(int format, int width, int height, const uint8_t* source, size_t sourceBytes,
                                   int destinationWidth, int destinationHeight, uint8_t* destination)
{
    const int blockBytes = GetCompressedBlockBytes(format);
    if (blockBytes == 0)
    {
        ErrorString(FormatString("Cannot decompress texture format %d on the CPU", format));
        return false;
    }
    if (width < 0 || height < 0)
    {
        ErrorString(FormatString("Cannot decompress a compressed image of size %dx%d", width, height));
        return false;
    }
    // Sides up to INT_MAX: the block counts and the aligned sides are done in 64 bits.
    const int64_t blocksAcross = (int64_t(width) + 3) / 4;
    const int64_t blocksDown = (int64_t(height) + 3) / 4;
    if (blocksAcross == 0 || blocksDown == 0)
        return true;
    const int64_t neededBytes = blocksAcross * blocksDown * blockBytes;
    if (source == nullptr || static_cast<uint64_t>(neededBytes) > sourceBytes)
    {
        ErrorString(FormatString("Compressed image data is too short: a %dx%d image of format %d needs %lld bytes, "
                                 "%llu given",
                                 width, height, format, static_cast<long long>(neededBytes),
                                 static_cast<unsigned long long>(source == nullptr ? 0 : sourceBytes)));
        return false;
    }
    // Blocks write whole 4x4 texel squares: the destination must hold the block-aligned level,
    // or block columns would spill into the next row and block rows past the last one.
    if (destination == nullptr || destinationWidth < blocksAcross * 4 || destinationHeight < blocksDown * 4 ||
        int64_t(destinationWidth) * 4 > INT32_MAX)
    {
        ErrorString(FormatString("Cannot decompress a %dx%d image into a %dx%d destination: it needs %lldx%lld "
                                 "texels",
                                 width, height, destinationWidth, destinationHeight,
                                 static_cast<long long>(blocksAcross * 4), static_cast<long long>(blocksDown * 4)));
        return false;
    }

    const int across = static_cast<int>(blocksAcross);
    const int down = static_cast<int>(blocksDown);
    const int rowBytes = destinationWidth * 4;
    switch (format)
    {
    case kTexFormatDXT1:
        DecodeBlocks<DecodeDXT1Block>(across, down, blockBytes, source, rowBytes, destination);
        break;
    case kTexFormatDXT3:
        DecodeBlocks<DecodeDXT3Block>(across, down, blockBytes, source, rowBytes, destination);
        break;
    case kTexFormatDXT5:
        DecodeBlocks<DecodeDXT5Block>(across, down, blockBytes, source, rowBytes, destination);
        break;
    case kTexFormatETC_RGB4:
        DecodeBlocks<DecodeETC1Block>(across, down, blockBytes, source, rowBytes, destination);
        break;
    }
    return true;
}
