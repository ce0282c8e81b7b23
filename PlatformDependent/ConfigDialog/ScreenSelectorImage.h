#pragma once

// The dialog's header picture, "ScreenSelector.bmp" in the data folder, read with SDL's BMP reader
// into a 32-bit surface. The file is the game's, so it is checked before SDL sees it: a file over
// kMaximumFileBytes, or whose header claims a side over kMaximumSide pixels, gives no picture, as
// does one SDL cannot read. No picture leaves the header empty; nothing else depends on it.

#include <cstdint>
#include <memory>
#include <string>

struct SDL_Surface;

class ScreenSelectorImage
{
public:
    static constexpr int64_t kMaximumFileBytes = 64 * 1024 * 1024;
    static constexpr int32_t kMaximumSide = 4096;

    // Null when the file is missing or refused (a refused file is logged).
    static std::unique_ptr<ScreenSelectorImage> Load(const std::string& path);
    // The same from bytes in memory.
    static std::unique_ptr<ScreenSelectorImage> LoadFromMemory(const uint8_t* bytes, size_t size);
    ~ScreenSelectorImage();
    ScreenSelectorImage(const ScreenSelectorImage&) = delete;
    ScreenSelectorImage& operator=(const ScreenSelectorImage&) = delete;

    int32_t GetWidth() const;
    int32_t GetHeight() const;
    // ARGB8888.
    SDL_Surface* GetSurface() const { return m_Surface; }

private:
    explicit ScreenSelectorImage(SDL_Surface* surface) : m_Surface(surface) {}
    SDL_Surface* m_Surface;
};
