/*
 * Probes what one adapter supports, then picks present parameters from the stored answers without
 * asking Direct3D again. Enumerate collects display formats from the usable modes, tests every
 * back-buffer candidate against each of them and appends the survivors to m_Combos.
 * ChoosePresentParameters only reads that list, so Enumerate or SetCombos has to run first; an
 * empty list yields default values. The order of the candidate tables matters, because it settles
 * ties in the score and the depth format taken.
 */
#include "Runtime/GfxDevice/d3d/D3D9ModeEnumeration.h"

#include <algorithm>

#include "External/Direct3D9/D3D9Interfaces.h"

using namespace D3D9;

namespace
{
const uint32_t kDisplayFormatCandidates[] = {kFmtX8R8G8B8, kFmtX1R5G5B5, kFmtR5G6B5, kFmtA2R10G10B10};
const uint32_t kBackBufferCandidates[] = {kFmtA8R8G8B8, kFmtX8R8G8B8, kFmtA2R10G10B10,
                                          kFmtR5G6B5,   kFmtA1R5G5B5, kFmtX1R5G5B5};
// The order is a preference: the choice takes the first depth format that passed, so D24S8 wins
// wherever the chosen combination supports it.
const uint32_t kDepthCandidates[] = {kFmtD24S8, kFmtD24X8, kFmtD24X4S4, kFmtD16, kFmtD15S1, kFmtD32};

// The range test leans on the numeric order of the Direct3D format codes; the last three formats
// lie outside that run and are named singly.
bool IsDisplayableFormat(uint32_t format)
{
    return (format >= kFmtR8G8B8 && format <= kFmtA4R4G4B4) || format == kFmtX4R4G4B4 || format == kFmtA2B10G10R10 ||
           format == kFmtA2R10G10B10;
}

// Gives an X format its counterpart with alpha in the same layout. A format without one here, such
// as R5G6B5, comes back unchanged and so matches itself in the score.
uint32_t AlphaTwin(uint32_t format)
{
    switch (format)
    {
    case kFmtX8R8G8B8:
        return kFmtA8R8G8B8;
    case kFmtX4R4G4B4:
        return kFmtA4R4G4B4;
    case kFmtX1R5G5B5:
        return kFmtA1R5G5B5;
    default:
        return format;
    }
}

bool HasAlpha(uint32_t format)
{
    return format == kFmtA8R8G8B8 || format == kFmtA1R5G5B5 || format == kFmtA4R4G4B4 || format == kFmtA8R3G3B2 ||
           format == kFmtA2B10G10R10 || format == kFmtA2R10G10B10;
}
} // namespace

bool D3D9ModeEnumeration::Enumerate(Object& d3d, uint32_t adapter, uint32_t deviceType)
{
    m_Combos.clear();
    std::vector<uint32_t> displayFormats;
    bool firstSet = false;
    for (uint32_t candidate : kDisplayFormatCandidates)
    {
        const uint32_t count = d3d.GetAdapterModeCount(adapter, candidate);
        for (uint32_t index = 0; index < count; ++index)
        {
            DisplayMode mode;
            if (!Succeeded(d3d.EnumAdapterModes(adapter, candidate, index, mode)))
                continue;
            if (mode.width < 512 || mode.height < 384)
                continue;
            // Many modes differ only in size or refresh rate. Keeping each format once avoids
            // repeating all the checks below and storing equal combinations.
            if (!IsDisplayableFormat(mode.format) ||
                std::find(displayFormats.begin(), displayFormats.end(), mode.format) != displayFormats.end())
                continue;
            displayFormats.push_back(mode.format);
            if (!firstSet)
            {
                m_FirstDisplayFormat = candidate;
                firstSet = true;
            }
        }
    }
    if (!firstSet)
        m_FirstDisplayFormat = kFmtX8R8G8B8;

    Caps caps;
    // The presentation flags need the caps. m_Combos was cleared at the start, so a failure here
    // leaves no combinations from an earlier run.
    if (!Succeeded(d3d.GetDeviceCaps(adapter, deviceType, caps)))
        return false;

    for (uint32_t displayFormat : displayFormats)
    {
        for (uint32_t backBufferFormat : kBackBufferCandidates)
        {
            for (bool windowed : {false, true})
            {
                if (!Succeeded(d3d.CheckDeviceType(adapter, deviceType, displayFormat, backBufferFormat, windowed)))
                    continue;
                D3D9DeviceCombo combo;
                combo.adapterFormat = displayFormat;
                combo.backBufferFormat = backBufferFormat;
                combo.windowed = windowed;
                for (uint32_t depth : kDepthCandidates)
                {
                    // The depth format must exist under this display format and also pair with
                    // this back-buffer format; passing one test does not imply the other.
                    if (Succeeded(d3d.CheckDeviceFormat(adapter, deviceType, displayFormat, kUsageDepthStencil,
                                                        kResourceSurface, depth)) &&
                        Succeeded(
                            d3d.CheckDepthStencilMatch(adapter, deviceType, displayFormat, backBufferFormat, depth)))
                        combo.depthFormats.push_back(depth);
                }
                // Dropping combinations with an empty depth or multisample list is what lets
                // ChoosePresentParameters call front() unchecked. Lists given to SetCombos must
                // keep the same rule.
                if (combo.depthFormats.empty())
                    continue;
                // Counting upwards keeps the types ascending, which the sample choice relies on.
                for (uint32_t type = 0; type <= kMultiSampleMax; ++type)
                {
                    uint32_t qualities = 0;
                    if (Succeeded(d3d.CheckDeviceMultiSampleType(adapter, deviceType, backBufferFormat, windowed, type,
                                                                 &qualities)))
                    {
                        combo.multiSampleTypes.push_back(type);
                        combo.multiSampleQualities.push_back(qualities);
                    }
                }
                if (combo.multiSampleTypes.empty())
                    continue;
                combo.immediatePresentation = (caps.presentationIntervals & kPresentIntervalImmediate) != 0;
                combo.oneIntervalPresentation = (caps.presentationIntervals & kPresentIntervalOne) != 0;
                m_Combos.push_back(combo);
            }
        }
    }
    return !m_Combos.empty();
}

// Scores each combination from 0 to 3. For an X8R8G8B8 request, the same adapter format with an
// A8R8G8B8 back buffer gets 3, with A2R10G10B10 2 and with X8R8G8B8 1.
D3D9PresentChoice D3D9ModeEnumeration::ChoosePresentParameters(uint32_t displayFormat, bool windowed, bool vsync,
                                                               int allowedSamples) const
{
    const D3D9DeviceCombo* best = nullptr;
    int bestScore = -1;
    for (const D3D9DeviceCombo& combo : m_Combos)
    {
        if (combo.windowed != windowed)
            continue;
        // A window shares the desktop's format; only full screen may switch it.
        if (windowed && combo.adapterFormat != displayFormat)
            continue;
        int score = 0;
        if (combo.adapterFormat == displayFormat)
            ++score;
        if (combo.backBufferFormat == AlphaTwin(displayFormat))
            ++score;
        if (HasAlpha(combo.backBufferFormat))
            ++score;
        // The strict comparison keeps the earliest of equal scores. Starting from -1 lets a
        // full-screen combination that scores 0 still be chosen.
        if (score > bestScore)
        {
            best = &combo;
            bestScore = score;
        }
    }

    D3D9PresentChoice choice;
    if (best == nullptr)
    {
        choice.backBufferFormat = displayFormat;
        return choice;
    }
    choice.backBufferFormat = best->backBufferFormat;
    choice.depthFormat = best->depthFormats.front();
    // When the wanted interval is not supported, the choice keeps its default interval instead of
    // failing.
    if (vsync && best->oneIntervalPresentation)
        choice.presentationInterval = kPresentIntervalOne;
    else if (!vsync && best->immediatePresentation)
        choice.presentationInterval = kPresentIntervalImmediate;

    choice.multiSampleType = best->multiSampleTypes.front();
    // The last type that fits wins: with types 0, 2, 4 and 8, an allowance of 4 gives 4 and an
    // allowance of 3 gives 2.
    if (allowedSamples > 1)
    {
        for (uint32_t type : best->multiSampleTypes)
        {
            if (type <= static_cast<uint32_t>(allowedSamples))
                choice.multiSampleType = type;
        }
    }
    choice.multiSampleQuality = 0;
    return choice;
}
