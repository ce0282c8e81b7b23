#pragma once

// The recording Direct3D 11 and DXGI: installed in place of the product's library, it answers
// from a script (feature level, adapter description, results per call) and records every call
// with its arguments as one line of text ("DrawIndexed(6,0,0)"), so tests compare the sequences
// the device sends. Objects appear in the lines by kind and creation number ("buf#3", "vs#1").
// Buffers keep their bytes, with guard bytes behind, so uploads can be checked byte for byte and
// writes past a buffer are found.
//
// One recorder at a time (Install/Uninstall). Main thread only.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "External/Direct3D11/D3D11Types.h"

namespace D3D11Recording
{
// What the recording library answers.
struct Script
{
    bool libraryPresent = true;
    bool hasCreateDeviceEntry = true;
    uint32_t featureLevel = D3D11::kFeatureLevel10_0;
    D3D11::AdapterDesc adapter;
};

class Recorder
{
public:
    Recorder() = default;
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Makes this the library that D3D11::LoadLibrary finds; the destructor puts the product's back.
    void Install();
    void Uninstall();
    static Recorder* GetCurrent();

    Script& GetScript() { return m_Script; }

    // The next calls of that operation (by name, e.g. "CreateSwapChain") answer these results in
    // order; afterwards they succeed again.
    void ScriptResults(const std::string& operation, const std::vector<D3D11::Result>& results);
    // Every call of that operation answers the result until cleared (kOk clears).
    void ScriptPersistentResult(const std::string& operation, D3D11::Result result);

    // The recorded lines; Clear forgets them (not the objects).
    const std::vector<std::string>& GetCalls() const { return m_Calls; }
    void ClearCalls() { m_Calls.clear(); }
    // Lines that start with one of the prefixes, in order.
    std::vector<std::string> GetCallsStartingWith(std::initializer_list<const char*> prefixes) const;
    int CountCalls(const std::string& prefix) const;
    // Off: calls are only counted (benchmarks).
    void SetRecording(bool recording) { m_Recording = recording; }
    uint64_t GetCallCount() const { return m_CallCount; }

    // Objects alive (not yet released to zero), by kind ("buf", "vs", "sc", …).
    int CountLiveObjects(const std::string& kind) const;
    // The bytes of a buffer by name ("buf#2"), or the bytecode a shader or input layout was made
    // with ("vs#1", "il#1"); false for an object that is gone or holds none.
    bool GetContents(const std::string& name, std::vector<uint8_t>& outBytes) const;
    // True when no write landed in the guard bytes behind any buffer made so far.
    bool AreGuardsIntact() const;

    // ---- For the recording objects ----
    bool IsRecording() const { return m_Recording; }
    void Record(std::string line);
    D3D11::Result Take(const char* operation);
    std::string NameNew(const char* kind);
    // `memory` (may be null) holds `usedBytes` of contents; bytes after them are guard bytes.
    void ObjectCreated(const std::string& name, const void* object, const std::vector<uint8_t>* memory,
                       size_t usedBytes);
    void ObjectDestroyed(const void* object);
    std::string NameOf(const void* object) const;

    static constexpr uint8_t kGuardByte = 0xCD;
    static constexpr size_t kGuardBytes = 16;

private:
    struct Named
    {
        std::string name;
        const std::vector<uint8_t>* memory;
        size_t usedBytes;
    };

    Script m_Script;
    std::vector<std::string> m_Calls;
    std::map<std::string, std::deque<D3D11::Result>> m_ScriptedResults;
    std::map<std::string, D3D11::Result> m_PersistentResults;
    std::map<const void*, Named> m_Names;
    std::map<std::string, int> m_Counters;
    bool m_Recording = true;
    bool m_Installed = false;
    uint64_t m_CallCount = 0;
};
} // namespace D3D11Recording
