/*
 * Reads a BMP picture from a file or from memory into a 32-bit surface that the image object owns.
 * The file's bytes are collected up to a size limit, the sides claimed in the header are checked,
 * and only then does SDL decode and convert the picture. Every failure gives null; loading by path
 * also logs it, except when the file cannot be opened.
 */
#include "PlatformDependent/ConfigDialog/ScreenSelectorImage.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Assembled byte by byte, so the result depends neither on the machine's byte order nor on
// alignment.
uint32_t ReadLittle32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

uint16_t ReadLittle16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// The sides the header claims, before any pixel memory is sized from them. The 12-byte core
// header has 16-bit sides, the later ones 32-bit sides (a negative height is a top-down picture).
bool ReadClaimedSize(const uint8_t* bytes, size_t size, int64_t& width, int64_t& height)
{
    const size_t kFileHeaderBytes = 14;
    if (size < kFileHeaderBytes + 4 || bytes[0] != 'B' || bytes[1] != 'M')
        return false;
    const uint32_t infoSize = ReadLittle32(bytes + kFileHeaderBytes);
    if (infoSize == 12 && size >= kFileHeaderBytes + 12)
    {
        width = ReadLittle16(bytes + kFileHeaderBytes + 4);
        height = ReadLittle16(bytes + kFileHeaderBytes + 6);
        return true;
    }
    // The two sides end at byte 26, so that much is enough here; the rest of the header is left to
    // SDL.
    if (infoSize >= 40 && size >= kFileHeaderBytes + 12)
    {
        // The signed cast keeps a top-down height negative: 0xFFFFFF9C becomes -100.
        width = static_cast<int32_t>(ReadLittle32(bytes + kFileHeaderBytes + 4));
        height = static_cast<int32_t>(ReadLittle32(bytes + kFileHeaderBytes + 8));
        return true;
    }
    return false;
}
} // namespace

std::unique_ptr<ScreenSelectorImage> ScreenSelectorImage::Load(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return nullptr;
    std::vector<uint8_t> bytes;
    bool tooLarge = false;
    uint8_t buffer[65536];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
    {
        // Checked before appending, so the collected bytes never exceed the limit.
        if (static_cast<int64_t>(bytes.size() + read) > kMaximumFileBytes)
        {
            tooLarge = true;
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + read);
    }
    std::fclose(file);
    if (tooLarge)
    {
        ErrorString("The header image " + path + " is larger than the dialog takes");
        return nullptr;
    }
    // An empty file arrives with size 0 and is refused there.
    std::unique_ptr<ScreenSelectorImage> image = LoadFromMemory(bytes.data(), bytes.size());
    if (image == nullptr)
        ErrorString("The header image " + path + " could not be read");
    return image;
}

std::unique_ptr<ScreenSelectorImage> ScreenSelectorImage::LoadFromMemory(const uint8_t* bytes, size_t size)
{
    int64_t width = 0;
    int64_t height = 0;
    if (bytes == nullptr || !ReadClaimedSize(bytes, size, width, height))
        return nullptr;
    // The orientation does not matter for the size check; SDL reads it again from the bytes.
    height = std::llabs(height);
    if (width <= 0 || height <= 0 || width > kMaximumSide || height > kMaximumSide)
        return nullptr;
    SDL_RWops* stream = SDL_RWFromConstMem(bytes, static_cast<int>(size));
    if (stream == nullptr)
        return nullptr;
    // The 1 makes SDL close the stream, also when decoding fails.
    SDL_Surface* loaded = SDL_LoadBMP_RW(stream, 1);
    if (loaded == nullptr)
        return nullptr;
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    // The conversion made a separate surface, so the decoded one is freed whether or not it
    // succeeded.
    SDL_FreeSurface(loaded);
    if (converted == nullptr)
        return nullptr;
    return std::unique_ptr<ScreenSelectorImage>(new ScreenSelectorImage(converted));
}

ScreenSelectorImage::~ScreenSelectorImage()
{
    SDL_FreeSurface(m_Surface);
}

int32_t ScreenSelectorImage::GetWidth() const
{
    return m_Surface->w;
}

int32_t ScreenSelectorImage::GetHeight() const
{
    return m_Surface->h;
}
