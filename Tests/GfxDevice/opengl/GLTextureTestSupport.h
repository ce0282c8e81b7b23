#pragma once

// What the texture and render-texture tests share: the OpenGL device on Mesa's software
// rasteriser, headless (one harness per test suite, the caps restored after every test), what
// OpenGL holds of a texture level, read back with glGet, and hand-made compressed blocks.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PlatformDependent/GLContext/GLContext.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Tests/Rendering/RenderTestSuite.h"

class GLTextureTest : public RenderTestSuite<16, 16>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(s_Harness, nullptr) << s_Error;
        m_SavedCaps = gGraphicsCaps;
        s_Harness->ResetState();
        GL().glGetError();
    }
    void TearDown() override
    {
        gGraphicsCaps = m_SavedCaps;
        if (s_Harness == nullptr)
            return;
        Device().SetRenderTargets(RenderSurfaceHandle(), RenderSurfaceHandle(), -1);
        for (TextureID texture : m_Textures)
            Device().DeleteTexture(texture);
        s_Harness->ResetState();
        EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), GL().glGetError()) << "an OpenGL error was left behind";
    }

    static const int kFrameSize = 16;

    static GLEntryPoints& GL() { return GetGLEntryPoints(); }

    // A texture name of the device, deleted after the test.
    TextureID NewTexture()
    {
        m_Textures.push_back(Device().CreateTextureID());
        return m_Textures.back();
    }

    static GLint LevelParameter(GLenum target, int level, GLenum name)
    {
        GLint value = -1;
        GL().glGetTexLevelParameteriv(target, level, name, &value);
        return value;
    }

    // A parameter of the texture bound to the target on the active unit; the device never asks.
    static GLint TexParameter(GLenum target, GLenum name)
    {
        const auto getTexParameteriv =
            reinterpret_cast<decltype(&::glGetTexParameteriv)>(GetGraphicsContextProcAddress("glGetTexParameteriv"));
        GLint value = -1;
        getTexParameteriv(target, name, &value);
        return value;
    }

    // A level of the texture bound to `bindTarget` on unit 0, rows packed, as OpenGL holds it.
    std::vector<uint8_t> ReadLevel(TextureID texture, TextureDimension dimension, GLenum levelTarget, int level,
                                   GLenum format, GLenum type, int bytesPerPixel)
    {
        Device().BindTextureToUnit0(texture, dimension);
        const int width = LevelParameter(levelTarget, level, GL_TEXTURE_WIDTH);
        const int height = LevelParameter(levelTarget, level, GL_TEXTURE_HEIGHT);
        const int depth = dimension == kTexDim3D ? LevelParameter(levelTarget, level, GL_TEXTURE_DEPTH) : 1;
        if (width <= 0 || height <= 0 || depth <= 0)
            return {};
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * depth * bytesPerPixel);
        GL().glPixelStorei(GL_PACK_ALIGNMENT, 1);
        GL().glGetTexImage(levelTarget, level, format, type, pixels.data());
        GL().glPixelStorei(GL_PACK_ALIGNMENT, 4);
        return pixels;
    }
    std::vector<uint8_t> ReadLevelRGBA(TextureID texture, TextureDimension dimension, GLenum levelTarget, int level)
    {
        return ReadLevel(texture, dimension, levelTarget, level, GL_RGBA, GL_UNSIGNED_BYTE, 4);
    }


private:
    GraphicsCaps m_SavedCaps;
    std::vector<TextureID> m_Textures;
};


// ---- Hand-made blocks ----
// Only the two end colours (and end alphas) are used, so every decoder, the driver's and the
// engine's, gives the same bytes.

inline void PutLittleEndian16(uint8_t* out, uint16_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

// 565 end colours: pure red above pure blue (the four-colour mode). Bit i of `selectBlue` picks
// the second colour for texel i (row by row, bottom row of the block first as the engine stores
// images).
inline void MakeDXT1Block(uint8_t* out, uint16_t selectBlue)
{
    PutLittleEndian16(out, 0xf800);
    PutLittleEndian16(out + 2, 0x001f);
    uint32_t indices = 0;
    for (int texel = 0; texel < 16; ++texel)
        indices |= static_cast<uint32_t>((selectBlue >> texel) & 1) << (texel * 2);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<uint8_t>(indices >> (8 * i));
}

// An alpha block of end alphas a0 > a1, texel i taking a1 where bit i of `selectSecond` is set,
// then the colour block of MakeDXT1Block.
inline void MakeDXT5Block(uint8_t* out, uint8_t alpha0, uint8_t alpha1, uint16_t selectSecond, uint16_t selectBlue)
{
    out[0] = alpha0;
    out[1] = alpha1;
    uint64_t indices = 0;
    for (int texel = 0; texel < 16; ++texel)
        indices |= static_cast<uint64_t>((selectSecond >> texel) & 1) << (texel * 3);
    for (int i = 0; i < 6; ++i)
        out[2 + i] = static_cast<uint8_t>(indices >> (8 * i));
    MakeDXT1Block(out + 8, selectBlue);
}
