/*
 * Produces compressed blocks for tests and, for ETC1, the texels a decoder should get back from
 * them. CompressDXT cuts an image into 4x4 blocks and hands them to stb_dxt. The ETC1 side works
 * on ETC1Fields: ChooseETC1Fields searches for good fields for 16 texels, PackETC1Block writes
 * fields as the 8 block bytes, and ExpectedETC1Texels decodes the same fields without going
 * through those bytes. Search and decoding share BaseColors, ModifierOf, HalfOf and Clamp255, so
 * the error being minimised is that of the decoded result.
 */
#include "Tests/Graphics/CompressedBlockEncoders.h"

#include <algorithm>
#include <climits>
#include <cstring> // stb_dxt uses memcpy without including it

// The one definition of stb_dxt's functions in the tests.
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
#undef STB_DXT_IMPLEMENTATION

namespace blockencoders
{
namespace
{
// The ETC1 intensity modifier table as published: per codeword {-b, -a, a, b}.
const int kModifierTable[8][4] = {
    {-8, -2, 2, 8},         {-17, -5, 5, 17},       {-29, -9, 9, 29},     {-42, -13, 13, 42},
    {-60, -18, 18, 60},     {-80, -24, 24, 80},     {-106, -33, 33, 106}, {-183, -47, 47, 183},
};

// Pixel index value (msb, lsb) to its column of the table: 11 -> -b, 10 -> -a, 00 -> a, 01 -> b.
int ModifierOf(int codeword, int index)
{
    // For example index 3 has both bits set and selects column 0, which is -8 for codeword 0;
    // index 0 selects column 2, +2.
    const int msb = index >> 1;
    const int lsb = index & 1;
    const int column = msb ? (lsb ? 0 : 1) : (lsb ? 3 : 2);
    return kModifierTable[codeword][column];
}

int Clamp255(int value)
{
    // Needed because base plus modifier can leave the byte range: 255 + 183 is 438 and must
    // saturate, not wrap.
    return std::min(255, std::max(0, value));
}

// Which half texel (x, y) belongs to.
int HalfOf(bool flip, int x, int y)
{
    // Flipped blocks split into top and bottom, others into left and right. Texel (3, 1) is in
    // half 1 unflipped and in half 0 flipped.
    return flip ? (y >= 2 ? 1 : 0) : (x >= 2 ? 1 : 0);
}

// The 8-bit base colours of both halves.
void BaseColors(const ETC1Fields& fields, int base[2][3])
{
    for (int half = 0; half < 2; ++half)
    {
        for (int channel = 0; channel < 3; ++channel)
        {
            const int value = fields.colors[half][channel];
            // Repeating the top bits in the low ones maps the largest value to 255 in both modes:
            // 31 gives 248 | 7 and 15 gives 240 | 15. In between, the 5-bit 16 becomes 132 and the
            // 4-bit 8 becomes 136. In differential mode colors[1] holds the second colour itself,
            // not the difference.
            base[half][channel] = fields.differential ? (value << 3) | (value >> 2) : (value << 4) | value;
        }
    }
}
} // namespace

std::vector<uint8_t> CompressDXT(const Pixels& pixels, int width, int height, bool dxt5, bool highQuality)
{
    std::vector<uint8_t> blocks;
    const int blockBytes = dxt5 ? 16 : 8;
    // The divisions drop an incomplete block at the right or bottom edge: a width of 10 gives two
    // blocks and leaves out columns 8 and 9.
    blocks.reserve(static_cast<size_t>(width / 4) * (height / 4) * blockBytes);
    for (int by = 0; by < height / 4; ++by)
    {
        for (int bx = 0; bx < width / 4; ++bx)
        {
            uint8_t texels[64];
            for (int y = 0; y < 4; ++y)
            {
                for (int x = 0; x < 4; ++x)
                {
                    // Pixels are four bytes each, row by row. With width 8, block (1, 0) and texel
                    // (0, 1), the offset is (1 * 8 + 4) * 4 = 48.
                    const uint8_t* pixel = &pixels[(static_cast<size_t>(by * 4 + y) * width + bx * 4 + x) * 4];
                    std::copy(pixel, pixel + 4, texels + (y * 4 + x) * 4);
                }
            }
            // Large enough for either format; DXT1 fills 8 bytes, and blockBytes limits what is
            // appended.
            uint8_t block[16];
            stb_compress_dxt_block(block, texels, dxt5 ? 1 : 0, highQuality ? STB_DXT_HIGHQUAL : STB_DXT_NORMAL);
            blocks.insert(blocks.end(), block, block + blockBytes);
        }
    }
    return blocks;
}

std::array<uint8_t, 8> PackETC1Block(const ETC1Fields& fields)
{
    uint32_t high = 0;
    if (fields.differential)
    {
        // 63..59 R1, 58..56 dR, 55..51 G1, 50..48 dG, 47..43 B1, 42..40 dB (bits of the block,
        // 32 higher than in this word).
        for (int channel = 0; channel < 3; ++channel)
        {
            // Must lie in -4..3 to survive the 3-bit two's complement field: -1 is stored as 7 and
            // -4 as 4. ChooseETC1Fields rejects pairs outside that range; here they would be cut
            // to their low three bits.
            const int difference = fields.colors[1][channel] - fields.colors[0][channel];
            const int shift = 27 - 8 * channel;
            high |= uint32_t(fields.colors[0][channel]) << shift;
            high |= uint32_t(difference & 7) << (shift - 3);
        }
        // Bit 1 of this word marks the differential mode, telling a decoder how to read the colour
        // bits above.
        high |= 2;
    }
    else
    {
        // 63..60 R1, 59..56 R2, 55..52 G1, 51..48 G2, 47..44 B1, 43..40 B2.
        for (int channel = 0; channel < 3; ++channel)
        {
            const int shift = 28 - 8 * channel;
            high |= uint32_t(fields.colors[0][channel]) << shift;
            high |= uint32_t(fields.colors[1][channel]) << (shift - 4);
        }
    }
    high |= uint32_t(fields.tableCodewords[0]) << 5;
    high |= uint32_t(fields.tableCodewords[1]) << 2;
    high |= fields.flip ? 1u : 0u;

    // Texels a..p run down the columns: texel (x, y) is number 4 x + y. Its index's msb is bit
    // 16 + n of the low word, its lsb bit n.
    uint32_t low = 0;
    for (int x = 0; x < 4; ++x)
    {
        for (int y = 0; y < 4; ++y)
        {
            const int n = 4 * x + y;
            const int index = fields.indices[4 * y + x];
            // The fields store indices row by row, the block column by column. Texel (1, 2) is
            // indices[9] but n = 6, so an index of 3 sets bits 22 and 6.
            low |= uint32_t(index >> 1) << (16 + n);
            low |= uint32_t(index & 1) << n;
        }
    }
    // Most significant byte first, whatever the byte order of the machine.
    return {static_cast<uint8_t>(high >> 24), static_cast<uint8_t>(high >> 16), static_cast<uint8_t>(high >> 8),
            static_cast<uint8_t>(high),       static_cast<uint8_t>(low >> 24),  static_cast<uint8_t>(low >> 16),
            static_cast<uint8_t>(low >> 8),   static_cast<uint8_t>(low)};
}

std::array<uint8_t, 64> ExpectedETC1Texels(const ETC1Fields& fields)
{
    int base[2][3];
    BaseColors(fields, base);
    std::array<uint8_t, 64> texels{};
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            const int half = HalfOf(fields.flip, x, y);
            const int modifier = ModifierOf(fields.tableCodewords[half], fields.indices[4 * y + x]);
            uint8_t* texel = &texels[(4 * y + x) * 4];
            // One modifier shifts the three channels alike, and clamping comes after the addition.
            // A base of 132 with codeword 0 and index 1 gives 140.
            for (int channel = 0; channel < 3; ++channel)
                texel[channel] = static_cast<uint8_t>(Clamp255(base[half][channel] + modifier));
            texel[3] = 255;
        }
    }
    return texels;
}

ETC1Fields ChooseETC1Fields(const uint8_t* rgba16)
{
    ETC1Fields best;
    long bestError = LONG_MAX;
    for (int flip = 0; flip < 2; ++flip)
    {
        // The individual mode is tried first and is not skipped, so best gets filled even when the
        // differential mode cannot hold the colours.
        for (int differential = 0; differential < 2; ++differential)
        {
            ETC1Fields fields;
            fields.flip = flip != 0;
            fields.differential = differential != 0;
            const int maximum = fields.differential ? 31 : 15;
            // Each half's average colour, quantised to the mode's bits.
            for (int half = 0; half < 2; ++half)
            {
                int sum[3] = {0, 0, 0};
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x)
                        if (HalfOf(fields.flip, x, y) == half)
                            for (int channel = 0; channel < 3; ++channel)
                                sum[channel] += rgba16[(4 * y + x) * 4 + channel];
                // Either split gives a half 8 texels, hence the division by 8. Adding 127 rounds
                // to the nearest step: an average of 200 becomes 6327 / 255 = 24 in 5 bits, which
                // expands to 198, and 3127 / 255 = 12 in 4 bits, which expands to 204.
                for (int channel = 0; channel < 3; ++channel)
                    fields.colors[half][channel] =
                        static_cast<uint8_t>(std::min(maximum, (sum[channel] / 8 * maximum + 127) / 255));
            }
            if (fields.differential)
            {
                bool representable = true;
                for (int channel = 0; channel < 3; ++channel)
                {
                    const int difference = fields.colors[1][channel] - fields.colors[0][channel];
                    representable = representable && difference >= -4 && difference <= 3;
                }
                // For example 10 and 14 differ by 4, one more than the field can hold, so this
                // mode is dropped for the current split.
                if (!representable)
                    continue;
            }
            int base[2][3];
            BaseColors(fields, base);
            long error = 0;
            for (int half = 0; half < 2; ++half)
            {
                long bestHalfError = LONG_MAX;
                uint8_t bestIndices[16] = {};
                int bestCodeword = 0;
                // The halves have separate codewords and, once the base colours are fixed, do not
                // affect each other, so they are searched one after the other. For a given
                // codeword a texel takes its own best index, and the sum of those errors ranks the
                // codeword.
                for (int codeword = 0; codeword < 8; ++codeword)
                {
                    long halfError = 0;
                    uint8_t indices[16] = {};
                    for (int y = 0; y < 4; ++y)
                    {
                        for (int x = 0; x < 4; ++x)
                        {
                            if (HalfOf(fields.flip, x, y) != half)
                                continue;
                            long texelError = LONG_MAX;
                            for (int index = 0; index < 4; ++index)
                            {
                                long e = 0;
                                for (int channel = 0; channel < 3; ++channel)
                                {
                                    const int d = Clamp255(base[half][channel] + ModifierOf(codeword, index)) -
                                                  rgba16[(4 * y + x) * 4 + channel];
                                    // Squared error over red, green and blue; alpha is left out,
                                    // as the decoded texels are opaque.
                                    e += d * d;
                                }
                                // A strict comparison keeps the lowest index on a tie, and the
                                // tests below do the same for codewords and modes, so equal input
                                // gives equal fields.
                                if (e < texelError)
                                {
                                    texelError = e;
                                    indices[4 * y + x] = static_cast<uint8_t>(index);
                                }
                            }
                            halfError += texelError;
                        }
                    }
                    if (halfError < bestHalfError)
                    {
                        bestHalfError = halfError;
                        bestCodeword = codeword;
                        std::copy(indices, indices + 16, bestIndices);
                    }
                }
                fields.tableCodewords[half] = static_cast<uint8_t>(bestCodeword);
                // Copies just this half's texels, with i % 4 as x and i / 4 as y: the other
                // entries of bestIndices are zeros and would wipe out the half found before.
                for (int i = 0; i < 16; ++i)
                    if (HalfOf(fields.flip, i % 4, i / 4) == half)
                        fields.indices[i] = bestIndices[i];
                error += bestHalfError;
            }
            if (error < bestError)
            {
                bestError = error;
                best = fields;
            }
        }
    }
    return best;
}
} // namespace blockencoders
