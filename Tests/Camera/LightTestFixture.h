#pragma once

// Shared by the light, light-selection, render-settings and lightmap tests: the engine's classes
// with textures and the lighting classes, messages numbered and class initialisers run, the
// shader layer's globals, a recording device made current with the built-in textures, and a
// RenderSettings and a LightmapSettings in their manager slots. Game objects and textures made
// through the fixture are destroyed at the end of each test.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/TestSupport/LogCapture.h"

class Texture2D;
class Cubemap;

namespace lighttest
{
// An object to light: a renderer's scene node with its slot, as a camera's cull leaves them.
struct LitObject
{
    LitObject(const Vector3f& center, const Vector3f& extent, int layer = 0);
    SceneSlot slot;
    SceneNode node;
};

class LightTestBase : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // For fixtures that need more classes in the registry (halos, flares).
    virtual void ProvideMoreClasses() {}

    // An active game object with a Transform and a Light of the type at the position, looking
    // along `forward`.
    Light& MakeLight(int type, const Vector3f& position = Vector3f(0, 0, 0),
                     const Vector3f& forward = Vector3f(0, 0, 1));
    Texture2D& MakeTexture2D(int width, int height);
    Cubemap& MakeCubemap(int size);
    RenderSettings& Settings() { return *m_Settings; }
    LightmapSettings& Lightmaps() { return *m_Lightmaps; }
    RecordingGfxDevice& Device() { return *m_Device; }

    LogCapture m_Log;

private:
    std::unique_ptr<RecordingGfxDevice> m_Device;
    GfxDevice* m_PreviousDevice = nullptr;
    RenderSettings* m_Settings = nullptr;
    LightmapSettings* m_Lightmaps = nullptr;
    std::vector<int32_t> m_Objects;
};
} // namespace lighttest
