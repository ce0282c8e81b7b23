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
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "External/Direct3D9/D3D9Types.h"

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

class Recorder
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

    // The next calls of that operation (by name, e.g. "Present") answer these results in order;
    // afterwards they succeed again.
    void ScriptResults(const std::string& operation, std::initializer_list<D3D9::Result> results);
    void ScriptResults(const std::string& operation, const std::vector<D3D9::Result>& results);
    // Every call of that operation answers the result until cleared (kOk clears).
    void ScriptPersistentResult(const std::string& operation, D3D9::Result result);

    // The recorded lines; Clear forgets them (not the objects).
    const std::vector<std::string>& GetCalls() const { return m_Calls; }
    void ClearCalls() { m_Calls.clear(); }
    // Lines that start with one of the prefixes, in order.
    std::vector<std::string> GetCallsStartingWith(std::initializer_list<const char*> prefixes) const;
    int CountCalls(const std::string& prefix) const;
    // Off: calls are only counted (benchmarks).
    void SetRecording(bool recording) { m_Recording = recording; }
    uint64_t GetCallCount() const { return m_CallCount; }

    // The current device's back buffer (null before a device exists); its pixels may be written.
    D3D9::Surface* GetBackBuffer() const;
    // Objects alive (not yet released to zero), by kind prefix ("vb", "tex", …).
    int CountLiveObjects(const std::string& kind) const;
    // True when no write landed in the guard bytes of any surface or buffer made so far.
    bool AreGuardsIntact() const;

    // ---- For the recording objects ----
    bool IsRecording() const { return m_Recording; }
    void Record(std::string line);
    D3D9::Result Take(const char* operation);
    std::string NameNew(const char* kind);
    void ObjectCreated(const std::string& name, const void* object);
    void ObjectDestroyed(const void* object);
    std::string NameOf(const void* object) const;
    void SetBackBuffer(D3D9::Surface* surface) { m_BackBuffer = surface; }
    // Memory areas whose guard bytes are checked.
    void AddGuarded(const void* owner, const std::vector<uint8_t>* memory, size_t rowBytes, size_t pitch);
    void RemoveGuarded(const void* owner);

    static constexpr uint8_t kGuardByte = 0xCD;

private:
    struct Guarded
    {
        const std::vector<uint8_t>* memory;
        size_t rowBytes;
        size_t pitch;
    };

    Script m_Script;
    std::vector<std::string> m_Calls;
    std::map<std::string, std::deque<D3D9::Result>> m_ScriptedResults;
    std::map<std::string, D3D9::Result> m_PersistentResults;
    std::map<const void*, std::string> m_Names;
    std::map<std::string, int> m_Counters;
    std::map<const void*, Guarded> m_Guarded;
    D3D9::Surface* m_BackBuffer = nullptr;
    bool m_Recording = true;
    bool m_Installed = false;
    uint64_t m_CallCount = 0;
};

// The format's block edge (1 for plain formats, 4 for DXT) and the bytes of one block; 0 bytes
// for formats without a memory layout ("NULL").
void GetFormatLayout(uint32_t format, int& outBlockEdge, int& outBlockBytes);
} // namespace D3D9Recording
