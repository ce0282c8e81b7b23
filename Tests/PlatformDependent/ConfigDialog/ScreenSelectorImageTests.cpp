/*
 * Feeds BMP bytes held in memory to ScreenSelectorImage and checks that a good picture loads with
 * its size and colours, while a damaged one gives null. The good bytes come from SDL's own writer,
 * and the damaged cases, apart from the empty one, are copies of them cut short or with header
 * fields overwritten.
 */
#include <SDL.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "PlatformDependent/ConfigDialog/ScreenSelectorImage.h"

namespace
{
// A 4 × 2 picture written by SDL's own BMP writer, red at its top-left.
std::vector<uint8_t> MakeBitmap()
{
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 4, 2, 24, SDL_PIXELFORMAT_RGB24);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 255));
    SDL_Rect corner = {0, 0, 1, 1};
    SDL_FillRect(surface, &corner, SDL_MapRGB(surface->format, 255, 0, 0));
    std::vector<uint8_t> bytes(4096);
    SDL_RWops* stream = SDL_RWFromMem(bytes.data(), static_cast<int>(bytes.size()));
    SDL_SaveBMP_RW(surface, stream, 0);
    // The stream's position after saving is the length of the file, so the unused rest of the
    // buffer is cut off.
    bytes.resize(static_cast<size_t>(SDL_RWtell(stream)));
    SDL_RWclose(stream);
    SDL_FreeSurface(surface);
    return bytes;
}

void PutLittle32(std::vector<uint8_t>& bytes, size_t offset, int32_t value)
{
    // The header fields at 10, 18 and 22 are not aligned to 4 bytes, hence memcpy. It keeps the
    // machine's byte order, which is the file's order only on a little-endian machine.
    std::memcpy(&bytes[offset], &value, 4);
}

TEST(ScreenSelectorImageTest, AWellFormedPictureLoads)
{
    const std::vector<uint8_t> bytes = MakeBitmap();
    std::unique_ptr<ScreenSelectorImage> image = ScreenSelectorImage::LoadFromMemory(bytes.data(), bytes.size());
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(4, image->GetWidth());
    EXPECT_EQ(2, image->GetHeight());
    uint8_t r = 0, g = 0, b = 0;
    SDL_Surface* surface = image->GetSurface();
    // BMP rows are normally stored bottom first, so red in the first pixel also shows that the
    // rows were turned the right way up.
    SDL_GetRGB(static_cast<uint32_t*>(surface->pixels)[0], surface->format, &r, &g, &b);
    EXPECT_EQ(255, r);
    EXPECT_EQ(0, b);
}

TEST(ScreenSelectorImageTest, ACorruptOrHugePictureGivesNoPicture)
{
    const std::vector<uint8_t> good = MakeBitmap();
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 20)});
    cases.push_back({"truncated pixels", std::vector<uint8_t>(good.begin(), good.end() - 10)});
    std::vector<uint8_t> notBitmap = good;
    notBitmap[0] = 'P';
    cases.push_back({"no signature", notBitmap});
    std::vector<uint8_t> huge = good;
    PutLittle32(huge, 18, 100000);
    PutLittle32(huge, 22, 100000);
    cases.push_back({"huge", huge});
    std::vector<uint8_t> wide = good;
    PutLittle32(wide, 18, ScreenSelectorImage::kMaximumSide + 1);
    cases.push_back({"one pixel too wide", wide});
    std::vector<uint8_t> negative = good;
    PutLittle32(negative, 18, -4);
    cases.push_back({"negative width", negative});
    std::vector<uint8_t> tallest = good;
    // INT32_MIN has no positive counterpart, so plainly negating it to get a row count would
    // overflow.
    PutLittle32(tallest, 22, INT32_MIN);
    cases.push_back({"most negative height", tallest});
    std::vector<uint8_t> pixelsOutside = good;
    // This offset plus the 24 bytes of pixels passes INT32_MAX, so a signed 32-bit sum would wrap.
    PutLittle32(pixelsOutside, 10, 0x7FFFFFF0);
    cases.push_back({"pixels past the end", pixelsOutside});
    for (const Case& c : cases)
        EXPECT_EQ(nullptr, ScreenSelectorImage::LoadFromMemory(c.bytes.data(), c.bytes.size())) << c.name;
    EXPECT_EQ(nullptr, ScreenSelectorImage::Load("/nonexistent/ScreenSelector.bmp"));
}
} // namespace
