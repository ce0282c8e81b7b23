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
#include <map>
#include <string>
#include <vector>

#include "External/Direct3D11/D3D11Types.h"
#include "External/Direct3DCommon/Recording/CallRecorder.h"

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

class Recorder : public Direct3DRecording::CallRecorder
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

    // The bytes of a buffer by name ("buf#2"), or the bytecode a shader or input layout was made
    // with ("vs#1", "il#1"); false for an object that is gone or holds none.
    bool GetContents(const std::string& name, std::vector<uint8_t>& outBytes) const;
    // True when no write landed in the guard bytes behind any buffer made so far.
    bool AreGuardsIntact() const;

    // ---- For the recording objects ----
    // `memory` holds `usedBytes` of the object's contents; bytes after them are guard bytes.
    void ShowContents(const void* object, const std::vector<uint8_t>* memory, size_t usedBytes);
    // Also forgets the object's contents.
    void ObjectDestroyed(const void* object);

    static constexpr uint8_t kGuardByte = 0xCD;
    static constexpr size_t kGuardBytes = 16;

private:
    struct Contents
    {
        const std::vector<uint8_t>* memory;
        size_t usedBytes;
    };

    Script m_Script;
    std::map<const void*, Contents> m_Contents;
    bool m_Installed = false;
};
} // namespace D3D11Recording
