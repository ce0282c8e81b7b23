#pragma once

// A Direct3D 11 device made over the recording layer: feature level 10.0 on a "Recorded Adapter"
// of 256 MB, the swap chain made for a 640 × 480 window, the device current, and the recorded
// calls forgotten, so each test sees only what it causes. The process's caps are restored
// afterwards.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "External/Direct3D11/Recording/D3D11Recorder.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d11/GfxDeviceD3D11.h"
#include "Tests/GfxDevice/GfxDeviceTestSupport.h"

// A capable adapter's script; tests change it before the device is made.
void ScriptD3D11Adapter(D3D11Recording::Script& script);

class D3D11DeviceTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the device (and its swap chain) with the script as it stands; false when creation failed.
    bool CreateDevice(int width = 640, int height = 480);
    void DestroyDevice();

    std::vector<std::string> Calls() const { return m_Recorder.GetCalls(); }
    std::vector<std::string> Calls(std::initializer_list<const char*> prefixes) const
    {
        return m_Recorder.GetCallsStartingWith(prefixes);
    }
    // The bytes of a recorded object ("buf#2", "vs#1").
    std::vector<uint8_t> Contents(const std::string& name) const;

    D3D11Recording::Recorder m_Recorder;
    std::unique_ptr<GfxDeviceD3D11> m_Device;
    GraphicsCaps m_SavedCaps;
};
