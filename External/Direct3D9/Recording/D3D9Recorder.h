#pragma once

// The recording Direct3D 9: installed in place of the product's library, it answers from a script
// (adapters, display modes, format and multisample answers, caps, identifiers, results per call)
// and records every call with its arguments as one line of text ("SetRenderState(27,0)"), so
// tests compare the sequences the device sends. Objects appear in the lines by kind and creation
// number ("tex#3", "surf#1"). Every lock hands out real memory: surfaces keep their pixels, with
// guard bytes behind each row, so uploads and read-backs can be checked byte for byte and writes
// past a row are found.
//
// One recorder at a time (Install/Uninstall). Main thread only.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "External/Direct3D9/D3D9Types.h"
#include "External/Direct3DCommon/Recording/CallRecorder.h"

namespace D3D9
{
class Surface;
}

namespace D3D9Recording
{
// What the recording adapters answer.
struct Script
{
    bool libraryPresent = true;
    bool hasCreateEntry = true;
    bool createReturnsNull = false;

    uint32_t adapterCount = 1;
    // By adapter; a missing entry answers an empty identifier.
    std::vector<D3D9::AdapterIdentifier> identifiers;
    D3D9::DisplayMode desktopMode = {1024, 768, 60, D3D9::kFmtX8R8G8B8};
    // The adapter's modes by display format.
    std::map<uint32_t, std::vector<D3D9::DisplayMode>> modes;
    // (display format, back-buffer format, windowed) that CheckDeviceType refuses.
    std::set<std::tuple<uint32_t, uint32_t, bool>> refusedDeviceTypes;
    // (usage, resource type, format) that CheckDeviceFormat refuses; formats it refuses whatever
    // the usage and type.
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> refusedFormats;
    std::set<uint32_t> refusedFormatsAnyUsage;
    // Depth formats CheckDepthStencilMatch refuses.
    std::set<uint32_t> refusedDepthMatches;
    // Multisample types every format accepts, each with one quality level.
    std::set<uint32_t> multiSampleTypes = {0};
    D3D9::Caps caps;
};

class Recorder : public Direct3DRecording::CallRecorder
{
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Makes this the library that D3D9::LoadLibrary finds; the destructor puts the product's back.
    void Install();
    void Uninstall();
    static Recorder* GetCurrent();

    Script& GetScript() { return m_Script; }

    // The current device's back buffer (null before a device exists); its pixels may be written.
    D3D9::Surface* GetBackBuffer() const;
    // True when no write landed in the guard bytes of any surface or buffer made so far.
    bool AreGuardsIntact() const;

    // ---- For the recording objects ----
    // Also forgets the object's guarded memory.
    void ObjectDestroyed(const void* object);
    void SetBackBuffer(D3D9::Surface* surface) { m_BackBuffer = surface; }
    // Memory areas whose guard bytes are checked.
    void AddGuarded(const void* owner, const std::vector<uint8_t>* memory, size_t rowBytes, size_t pitch);
    void RemoveGuarded(const void* owner);
    // Resources of the default pool (and render targets and depth surfaces), which Direct3D 9
    // refuses to reset the device over while any is alive.
    void AddDefaultPoolResource(const void* object, const std::string& name) { m_DefaultPool[object] = name; }
    std::vector<std::string> GetLiveDefaultPoolResources() const;

    static constexpr uint8_t kGuardByte = 0xCD;

private:
    struct Guarded
    {
        const std::vector<uint8_t>* memory;
        size_t rowBytes;
        size_t pitch;
    };

    Script m_Script;
    std::map<const void*, Guarded> m_Guarded;
    std::map<const void*, std::string> m_DefaultPool;
    D3D9::Surface* m_BackBuffer = nullptr;
    bool m_Installed = false;
};

// The format's block edge (1 for plain formats, 4 for DXT) and the bytes of one block; 0 bytes
// for formats without a memory layout ("NULL").
void GetFormatLayout(uint32_t format, int& outBlockEdge, int& outBlockBytes);
} // namespace D3D9Recording
