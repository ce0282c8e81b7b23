#pragma once

// The display, back-buffer and depth combinations one Direct3D 9 adapter can run, found once when
// the library is loaded, and the choice of present parameters among them for a requested mode.

#include <cstdint>
#include <vector>

#include "External/Direct3D9/D3D9Types.h"

namespace D3D9
{
class Object;
}

struct D3D9DeviceCombo
{
    uint32_t adapterFormat = D3D9::kFmtUnknown;
    uint32_t backBufferFormat = D3D9::kFmtUnknown;
    bool windowed = false;
    std::vector<uint32_t> depthFormats;         // in candidate order
    std::vector<uint32_t> multiSampleTypes;     // ascending
    std::vector<uint32_t> multiSampleQualities; // parallel to the types
    bool immediatePresentation = false;
    bool oneIntervalPresentation = false;
};

// What a device creation or reset uses of the chosen combination.
struct D3D9PresentChoice
{
    uint32_t backBufferFormat = D3D9::kFmtUnknown;
    uint32_t depthFormat = D3D9::kFmtD16;
    uint32_t multiSampleType = D3D9::kMultiSampleNone;
    uint32_t multiSampleQuality = 0;
    uint32_t presentationInterval = D3D9::kPresentIntervalDefault;
};

class D3D9ModeEnumeration
{
public:
    // Queries the adapter (modes of at least 512 × 384 in the four candidate display formats,
    // then every back-buffer, windowed and depth combination with its multisample types). False
    // when no combination is usable or the caps cannot be read.
    bool Enumerate(D3D9::Object& d3d, uint32_t adapter, uint32_t deviceType);

    const std::vector<D3D9DeviceCombo>& GetCombos() const { return m_Combos; }
    // The first candidate display format that had a usable mode (X8R8G8B8 when none had).
    uint32_t GetFirstDisplayFormat() const { return m_FirstDisplayFormat; }
    // For tests: the combinations to choose from.
    void SetCombos(const std::vector<D3D9DeviceCombo>& combos) { m_Combos = combos; }

    // The best combination for the request; `allowedSamples` is the sample count the video memory
    // allows (at most 1: the combination's first type, else the largest listed type not above it).
    D3D9PresentChoice ChoosePresentParameters(uint32_t displayFormat, bool windowed, bool vsync,
                                              int allowedSamples) const;

private:
    std::vector<D3D9DeviceCombo> m_Combos;
    uint32_t m_FirstDisplayFormat = D3D9::kFmtX8R8G8B8;
};
