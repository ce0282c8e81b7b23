#pragma once

// The shader layer as the player sets it up: its services installed in the device layer's seam,
// a recording device made current afterwards (so its built-in texture environments are real
// ones), and the global sheet with the six default environments. Every test starts with no
// interned names, so the first name that is not built in gets ID 0.

#include <gtest/gtest.h>

#include <memory>

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "External/korvex/Library/TexEnv.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"

class ShaderLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CleanupPropertyNames();
        InstallShaderLayerServices();
        m_Device.reset(new RecordingGfxDevice());
        m_PreviousDevice = GetGfxDevicePointer();
        SetGfxDevice(m_Device.get());
        InitShaderGlobals();
        for (int dimension = 0; dimension < kTexDimCount; ++dimension)
            SetDefaultTextureID(dimension, 0);
    }

    void TearDown() override
    {
        CleanupShaderGlobals();
        SetGfxDevice(m_PreviousDevice);
        m_Device.reset();
        RemoveShaderLayerServices();
        CleanupPropertyNames();
        for (int dimension = 0; dimension < kTexDimCount; ++dimension)
            SetDefaultTextureID(dimension, 0);
    }

    RecordingGfxDevice& Device() { return *m_Device; }
    TexEnv& BuiltinTexEnv(int index) { return *m_Device->GetBuiltinParamValues().GetWritableTexEnvParam(index); }

    // A texture record without a texture object behind it.
    static ShaderTexture MakeTexture(TextureID id, int dimension, int width, int height)
    {
        ShaderTexture texture;
        texture.textureID = id;
        texture.dimension = dimension;
        texture.texelSizeX = 1.0f / static_cast<float>(width);
        texture.texelSizeY = 1.0f / static_cast<float>(height);
        texture.deviceWidth = width;
        texture.deviceHeight = height;
        return texture;
    }

private:
    std::unique_ptr<RecordingGfxDevice> m_Device;
    GfxDevice* m_PreviousDevice = nullptr;
};
