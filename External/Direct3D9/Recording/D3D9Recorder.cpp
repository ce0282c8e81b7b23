/*
 * Keeps the script and the bookkeeping behind a recording Direct3D 9. Install points the D3D9
 * library loader at LoadRecordingLibrary, which finds the recorder through s_Current and answers
 * null when the script has no library. The recording objects then register their guarded memory
 * and default-pool resources here, and ObjectDestroyed drops the entries keyed by an object when
 * it goes.
 */
#include "External/Direct3D9/Recording/D3D9Recorder.h"

#include <algorithm>

#include "External/Direct3D9/D3D9Interfaces.h"
#include "External/Direct3D9/D3D9Library.h"
#include "External/Direct3D9/Recording/RecordingObjects.h"

namespace D3D9Recording
{
namespace
{
Recorder* s_Current = nullptr;

D3D9::Library* LoadRecordingLibrary()
{
    if (s_Current == nullptr || !s_Current->GetScript().libraryPresent)
        return nullptr;
    return CreateRecordingLibrary(*s_Current);
}
} // namespace

void GetFormatLayout(uint32_t format, int& outBlockEdge, int& outBlockBytes)
{
    outBlockEdge = 1;
    switch (format)
    {
    case D3D9::kFmtDXT1:
        outBlockEdge = 4;
        outBlockBytes = 8;
        return;
    case D3D9::kFmtDXT3:
    case D3D9::kFmtDXT5:
        outBlockEdge = 4;
        outBlockBytes = 16;
        return;
    case D3D9::kFmtNULL:
    case D3D9::kFmtUnknown:
        outBlockBytes = 0;
        return;
    case D3D9::kFmtA8:
    case D3D9::kFmtL8:
        outBlockBytes = 1;
        return;
    case D3D9::kFmtR5G6B5:
    case D3D9::kFmtX1R5G5B5:
    case D3D9::kFmtA1R5G5B5:
    case D3D9::kFmtA4R4G4B4:
    case D3D9::kFmtX4R4G4B4:
    case D3D9::kFmtA8L8:
    case D3D9::kFmtL16:
    case D3D9::kFmtD16:
    case D3D9::kFmtD16Lockable:
    case D3D9::kFmtD15S1:
    case D3D9::kFmtR16F:
    case D3D9::kFmtDF16:
        outBlockBytes = 2;
        return;
    case D3D9::kFmtA16B16G16R16F:
        outBlockBytes = 8;
        return;
    case D3D9::kFmtA32B32G32R32F:
        outBlockBytes = 16;
        return;
    // Formats not named above count as four bytes a pixel, so a format of another size needs its
    // own case.
    default:
        outBlockBytes = 4;
        return;
    }
}

Recorder::Recorder()
{
    // Matches the script's default of one adapter, so a test can fill identifiers[0] without
    // resizing first.
    m_Script.identifiers.resize(1);
}

Recorder::~Recorder()
{
    Uninstall();
}

void Recorder::Install()
{
    s_Current = this;
    m_Installed = true;
    D3D9::SetLibraryLoader(&LoadRecordingLibrary);
}

void Recorder::Uninstall()
{
    if (!m_Installed)
        return;
    m_Installed = false;
    // If another recorder was installed later, s_Current is that one, and neither it nor the
    // loader may be disturbed.
    if (s_Current == this)
    {
        s_Current = nullptr;
        D3D9::SetLibraryLoader(nullptr);
    }
}

Recorder* Recorder::GetCurrent()
{
    return s_Current;
}

D3D9::Surface* Recorder::GetBackBuffer() const
{
    return m_BackBuffer;
}

bool Recorder::AreGuardsIntact() const
{
    for (const auto& entry : m_Guarded)
    {
        const Guarded& guarded = entry.second;
        const std::vector<uint8_t>& memory = *guarded.memory;
        // Steps row by row; with rowBytes 24 and pitch 40 the first pass checks bytes 24 to 39,
        // the next 64 to 79.
        for (size_t row = 0; row + guarded.rowBytes <= memory.size(); row += guarded.pitch)
        {
            const size_t end = std::min(row + guarded.pitch, memory.size());
            for (size_t i = row + guarded.rowBytes; i < end; ++i)
            {
                if (memory[i] != kGuardByte)
                    return false;
            }
        }
    }
    return true;
}

void Recorder::ObjectDestroyed(const void* object)
{
    CallRecorder::ObjectDestroyed(object);
    // The entry points at memory the object owns, so AreGuardsIntact would read freed memory if it
    // stayed.
    m_Guarded.erase(object);
    m_DefaultPool.erase(object);
    if (object == m_BackBuffer)
        m_BackBuffer = nullptr;
}

std::vector<std::string> Recorder::GetLiveDefaultPoolResources() const
{
    std::vector<std::string> names;
    for (const auto& entry : m_DefaultPool)
        names.push_back(entry.second);
    // The map is ordered by address, which varies between runs; sorting by text fixes the order,
    // with "tex#10" before "tex#2".
    std::sort(names.begin(), names.end());
    return names;
}

void Recorder::AddGuarded(const void* owner, const std::vector<uint8_t>* memory, size_t rowBytes, size_t pitch)
{
    m_Guarded[owner] = Guarded{memory, rowBytes, pitch};
}

void Recorder::RemoveGuarded(const void* owner)
{
    m_Guarded.erase(owner);
}
} // namespace D3D9Recording
