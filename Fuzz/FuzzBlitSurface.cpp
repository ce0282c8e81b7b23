// Blits, clears and flips between surfaces of random sizes, pitches and formats (the known
// layouts and arbitrary ones), filled with the input's bytes. Each surface's memory is one heap
// block of exactly the bytes its rows span (a single byte when its geometry spans none), so the
// sanitizers see any access outside it. The blitter's promises are checked: the source is never
// written, the bytes between rows are never touched, a surface that addresses nothing is left
// alone, and flipping twice restores the rows.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "External/prcore/BlitSurface.h"
#include "Fuzz/FuzzBlitSurfaceInput.h"

using namespace fuzzblitsurface;

namespace
{
// Past this a surface is not worth a fuzz iteration (a 32768-pixel row of floats still fits).
const int64_t kMaxSurfaceBytes = int64_t(1) << 20;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// memcmp may not be handed a null pointer even for no bytes, and an empty copy has none.
bool SameBytes(const uint8_t* a, const uint8_t* b, int64_t count)
{
    return count <= 0 || std::memcmp(a, b, static_cast<size_t>(count)) == 0;
}

class FuzzSurface
{
public:
    // False when the surface would be too large to make.
    bool Make(const SurfaceDescription& description, const std::vector<uint8_t>& fill, bool complement)
    {
        const PixelFormat format = description.Format();
        const int64_t rowBytes = int64_t(description.width) * format.GetBytesPerPixel();
        const int64_t pitch = rowBytes + description.pitchChange;
        m_Addressable = description.width > 0 && description.height > 0 && pitch >= rowBytes;
        m_Size = 1;
        if (m_Addressable)
            m_Size = (description.height - 1) * pitch + rowBytes;
        if (m_Size > kMaxSurfaceBytes || pitch > INT32_MAX || pitch < INT32_MIN)
            return false;
        m_Bytes.reset(new uint8_t[m_Size == 0 ? 1 : m_Size]);
        for (int64_t i = 0; i < m_Size; ++i)
        {
            const uint8_t value = fill.empty() ? static_cast<uint8_t>(i * 131) : fill[i % fill.size()];
            m_Bytes[i] = complement ? static_cast<uint8_t>(~value) : value;
        }
        m_Before.assign(m_Bytes.get(), m_Bytes.get() + m_Size);
        m_RowBytes = rowBytes;
        surface.width = description.width;
        surface.height = description.height;
        surface.pitch = static_cast<int>(pitch);
        surface.format = format;
        surface.data = m_Bytes.get();
        return true;
    }

    bool Unchanged() const { return SameBytes(m_Bytes.get(), m_Before.data(), m_Size); }
    // The bytes after each row's pixels, up to the next row.
    bool PaddingUnchanged() const
    {
        if (!m_Addressable)
            return Unchanged();
        for (int row = 0; row + 1 < surface.height; ++row)
        {
            const int64_t start = int64_t(row) * surface.pitch + m_RowBytes;
            const int64_t end = int64_t(row + 1) * surface.pitch;
            if (!SameBytes(m_Bytes.get() + start, m_Before.data() + start, end - start))
                return false;
        }
        return true;
    }
    bool IsAddressable() const { return m_Addressable; }

    PixelSurface surface;

private:
    std::unique_ptr<uint8_t[]> m_Bytes;
    std::vector<uint8_t> m_Before;
    int64_t m_Size = 0;
    int64_t m_RowBytes = 0;
    bool m_Addressable = false;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input;
    if (!ParseInput(data, size, input))
        return 0;
    FuzzSurface destination, source;
    if (!destination.Make(input.destination, input.pixels, true) || !source.Make(input.source, input.pixels, false))
        return 0;

    switch (input.operation)
    {
        case kOperationBlit:
            BlitSurface(destination.surface, source.surface, input.mode);
            Check(source.Unchanged());
            if (!destination.IsAddressable() || !source.IsAddressable())
                Check(destination.Unchanged());
            break;
        case kOperationClear:
            ClearSurface(destination.surface, input.colour, input.channelMask);
            break;
        case kOperationFlip:
            FlipSurface(destination.surface);
            Check(destination.PaddingUnchanged());
            FlipSurface(destination.surface);
            Check(destination.Unchanged());
            break;
    }
    Check(destination.PaddingUnchanged());
    if (!destination.IsAddressable())
        Check(destination.Unchanged());
    return 0;
}
