/*
 * Builds the named seed inputs of two fuzz targets and hands them to CheckOrWriteSeeds. The
 * transfer seeds are serialized fonts behind a selector byte, some with a resource image in
 * between; the font data seeds are bare font file headers behind a size byte. FontFileHeader feeds
 * both tests, and the fonts come from the FontTest fixture, which deletes them at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Tests/Filters/Misc/FontTestSupport.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace fonttest;

namespace
{
class FontFuzzSeedTest : public FontTest
{
protected:
    static std::vector<uint8_t> Prefixed(uint8_t selector, const std::vector<uint8_t>& bytes)
    {
        std::vector<uint8_t> seed(1, selector);
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        return seed;
    }
};

// The start of a font file: the version tag, a table count and a table record (tag, checksum,
// offset, length), big-endian.
std::vector<uint8_t> FontFileHeader(const char tag[4], uint16_t tables, uint32_t offset, uint32_t length)
{
    std::vector<uint8_t> bytes(tag, tag + 4);
    // Just the table count varies here; the six bytes after it are the same whatever the count is.
    const uint8_t counts[8] = {uint8_t(tables >> 8), uint8_t(tables), 0, 16, 0, 0, 0, 0};
    bytes.insert(bytes.end(), counts, counts + 8);
    // Every record is the same 'head' entry, so the result is 12 + 16 * tables bytes long. With
    // one table that is 28, which makes an offset of 28 point right behind the header, where no
    // table data has been added.
    for (uint16_t i = 0; i < tables; ++i)
    {
        const uint8_t record[16] = {'h', 'e', 'a', 'd', 0, 0, 0, 0, uint8_t(offset >> 24), uint8_t(offset >> 16),
                                    uint8_t(offset >> 8), uint8_t(offset), uint8_t(length >> 24), uint8_t(length >> 16),
                                    uint8_t(length >> 8), uint8_t(length)};
        bytes.insert(bytes.end(), record, record + 16);
    }
    return bytes;
}
} // namespace

TEST_F(FontFuzzSeedTest, FontTransferSeeds)
{
    Font* grid = MakeGridFont(16, 16, 32);
    grid->m_PerCharacterKerning = {{'A', 0.5f}};
    grid->m_KerningValues = {{{'A', 'V'}, -0.1f}};
    Font* rect = Create<Font>();
    rect->m_GridFont = false;
    rect->m_FontSize = 12;
    for (int c = 32; c < 40; ++c)
    {
        CharacterInfo info;
        info.index = static_cast<uint32_t>(c);
        info.vert = Rectf(0, 0, 6, -12);
        info.uv = Rectf(0.1f * (c - 32), 0, 0.1f, 0.1f);
        info.width = 7;
        rect->m_CharacterRects.push_back(info);
    }
    Font* dynamic = Create<Font>();
    dynamic->m_ConvertCase = kDynamicFont;
    dynamic->m_GridFont = false;
    dynamic->m_FontSize = 16;
    dynamic->m_FontNames = {"DejaVu Sans", "Arial"};
    // The tag contains zero bytes, which is why FontFileHeader copies exactly four characters
    // instead of treating it as a C string.
    const std::vector<uint8_t> header = FontFileHeader("\0\1\0\0", 1, 28, 54);
    dynamic->m_FontData.assign(header.begin(), header.end());
    // Read as from a file with a resource image (selector bit 0x40): the image's size, the image,
    // the object; whole, and damaged in each way the font refuses.
    Font* imaged = Create<Font>();
    imaged->SetName("Imaged");
    imaged->m_GridFont = false;
    imaged->m_FontSize = 12;
    imaged->m_CharacterRects = rect->m_CharacterRects;
    imaged->m_PerCharacterKerning = {{'A', 0.5f}};
    imaged->m_KerningValues = {{{'A', 'V'}, -1.0f}, {{'V', 'A'}, -0.5f}};
    imaged->m_FontData = {'q', 'u', 'a', 'r', 'n'};
    // The damage is done before the object is written and before the image is measured, so changed
    // counts and offsets reach the object and the size prefix matches the resized image. The size
    // goes in as four bytes, lowest first.
    auto imageSeed = [imaged](void (*damage)(FontImageForm& form)) {
        FontImageForm form = MakeFontImageForm(*imaged, 3);
        damage(form);
        const std::vector<uint8_t> object = WriteFontImageFormObject(*imaged, form);
        std::vector<uint8_t> seed = {0x40};
        for (int i = 0; i < 4; ++i)
            seed.push_back(static_cast<uint8_t>(form.image.size() >> (8 * i)));
        seed.insert(seed.end(), form.image.begin(), form.image.end());
        seed.insert(seed.end(), object.begin(), object.end());
        return seed;
    };
    // The cut-short image keeps 50 bytes from the start of the glyph records: one whole 40-byte
    // record and 10 bytes of the second. With 3 filler bytes and one 8-byte kerning entry before
    // them, it ends at byte 61.
    fuzzseedcorpus::CheckOrWriteSeeds(
        "FuzzFontTransfer",
        {{"native-grid", Prefixed(0, managertransfertest::Write(*grid))},
         {"swapped-rects", Prefixed(1, managertransfertest::WriteBigEndian(*rect))},
         {"converting-v3-dynamic", Prefixed(8, managertransfertest::Write(*dynamic))},
         {"converting-v1-grid", Prefixed(2, managertransfertest::Write(*grid))},
         {"image-rects", imageSeed([](FontImageForm&) {})},
         {"image-cut-short", imageSeed([](FontImageForm& form) { form.image.resize(form.offsets[1] + 50); })},
         {"image-pairs-out-of-order", imageSeed([](FontImageForm& form) {
              // A stored pair takes 8 bytes, two 16-bit codes and a float. Swapping the first two
              // puts ('V', 'A') before ('A', 'V').
              uint8_t* first = &form.image[form.offsets[2]];
              std::swap_ranges(first, first + 8, first + 8);
          })},
         {"image-count-past-the-image", imageSeed([](FontImageForm& form) { form.counts[1] = 0x7FFFFFFF; })},
         {"image-negative-offset", imageSeed([](FontImageForm& form) { form.offsets[3] = -1; })}});
}

TEST_F(FontFuzzSeedTest, FontDataSeeds)
{
    auto sized = [](uint8_t size, std::vector<uint8_t> bytes) {
        bytes.insert(bytes.begin(), size);
        return bytes;
    };
    // In the second seed the table's offset plus its length, 2147483632 + 54, is more than a
    // signed 32-bit number can hold.
    fuzzseedcorpus::CheckOrWriteSeeds(
        "FuzzFontData", {{"truetype-no-tables", sized(12, FontFileHeader("\0\1\0\0", 0, 0, 0))},
                         {"truetype-table-past-end", sized(200, FontFileHeader("\0\1\0\0", 1, 0x7FFFFFF0u, 54))},
                         {"opentype-head-only", sized(33, FontFileHeader("OTTO", 1, 28, 54))},
                         {"collection", sized(7, FontFileHeader("ttcf", 2, 12, 0))}});
}
