#pragma once

// A Direct3D 9 device made over the recording layer: a capable adapter (shader model 2, eight
// texture units, 256 MB) with one 1024 × 768 X8R8G8B8 desktop, the device created for a 640 × 480
// window, and the recorded calls forgotten, so each test sees only what it causes. The process's
// caps are restored afterwards.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "External/Direct3D9/Recording/D3D9Recorder.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Tests/GfxDevice/GfxDeviceTestSupport.h"

class GfxDeviceD3D9;

// A capable adapter's script; tests change it before the device is made.
void ScriptCapableAdapter(D3D9Recording::Script& script);

class D3D9DeviceTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the device (and its screen) with the script as it stands; false when creation failed.
    bool CreateDevice(int width = 640, int height = 480, bool fullScreen = false, int antiAliasing = 0);
    void DestroyDevice();

    std::vector<std::string> Calls() const { return m_Recorder.GetCalls(); }
    // The recorded calls starting with any of the prefixes.
    std::vector<std::string> Calls(std::initializer_list<const char*> prefixes) const
    {
        return m_Recorder.GetCallsStartingWith(prefixes);
    }

    D3D9Recording::Recorder m_Recorder;
    std::unique_ptr<GfxDeviceD3D9> m_Device;
    GraphicsCaps m_SavedCaps;
};
