#pragma once

// Shaders, subshaders and passes built by hand on the recording device, the way the builder
// builds them. The device makes a stand-in GPU program for every OpenGL program text; a text
// that contains "unsupported" gives a program the device cannot run, and like real programs they
// need the caps of their kind. The caps are those of a
// fixed-function device with programs unless a test changes them (they are restored after it).

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "External/korvex/Library/GpuProgramVariants.h"
#include "External/korvex/Library/IntShader.h"
#include "External/korvex/Library/Pass.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/ShaderLookup.h"
#include "External/korvex/Library/ShaderTags.h"
#include "External/korvex/Library/SubProgram.h"
#include "External/korvex/Library/SubShader.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Shaders/Errors/ShaderErrors.h"
#include "Tests/GfxDevice/GfxDeviceTestSupport.h"
#include "Tests/External/korvex/ShaderLayerFixture.h"

class StandInGpuProgram : public GpuProgram
{
public:
    StandInGpuProgram(GpuProgramType type, bool supported)
    {
        m_Type = type;
        if (!supported)
            SetNotSupported();
    }
    ~StandInGpuProgram() override
    {
        if (GfxDevice* device = GetGfxDevicePointer())
            device->ForgetGpuProgram(this);
    }
    void ApplyGpuProgram(const GpuProgramParameters&, const uint8_t*) override {}
};

class ProgramRecordingGfxDevice : public RecordingGfxDevice
{
public:
    GpuProgram* CreateGpuProgram(const std::string& text, ShaderErrors&) override
    {
        return new StandInGpuProgram(GetGpuProgramTypeFromText(text), text.find("unsupported") == std::string::npos);
    }
};

class ShaderObjectTest : public ShaderLayerTest
{
protected:
    void SetUp() override
    {
        ShaderLayerTest::SetUp();
        m_ProgramDevice.reset(new ProgramRecordingGfxDevice());
        SetGfxDevice(m_ProgramDevice.get());
        gGraphicsCaps.hasFixedFunctionCombiners = true;
        gGraphicsCaps.hasVertexPrograms = true;
        gGraphicsCaps.hasFragmentPrograms = true;
        gGraphicsCaps.hasRenderToTexture = true;
        gGraphicsCaps.npotSupport = 2;
        gGraphicsCaps.hasBlendColor = false;
        gGraphicsCaps.hasBlendSquare = false;
        gGraphicsCaps.hasSeparateAlphaBlend = false;
    }

    void TearDown() override
    {
        SetFindShaderByName(nullptr);
        SetGlobalShaderLODChangedCallback(nullptr);
        SetGlobalFogMode(kFogDisabled);
        CleanupShaderKeywords();
        SetGfxDevice(&Device());
        m_ProgramDevice.reset();
        ShaderLayerTest::TearDown();
    }

    ProgramRecordingGfxDevice& Programs() { return *m_ProgramDevice; }

    // A normal pass with the "LightMode" tag (none for an empty text), held by the caller.
    static Pass* MakePass(const std::string& lightMode, int kind = kPassNormal)
    {
        Pass* pass = new Pass(kind);
        if (!lightMode.empty())
            pass->SetTag(GetShaderTagID("LightMode"), GetShaderTagID(lightMode));
        return pass;
    }

    // A subshader holding one pass per light mode ("" for a pass without the tag).
    static std::unique_ptr<SubShader> MakeSubShader(std::initializer_list<const char*> lightModes, int lod = 0)
    {
        std::unique_ptr<SubShader> subShader(new SubShader());
        subShader->SetLOD(lod);
        for (const char* lightMode : lightModes)
        {
            Pass* pass = MakePass(lightMode);
            subShader->AddPass(pass);
            pass->Release();
        }
        return subShader;
    }

    // A variant set with one sub-program per (text, keywords) pair; the caller holds it.
    GpuProgramVariants* MakeVariants(std::initializer_list<std::pair<const char*, ShaderKeywordSet>> variants)
    {
        GpuProgramVariants* set = new GpuProgramVariants();
        for (const auto& variant : variants)
            set->Add(new SubProgram(variant.first, m_Errors), variant.second);
        return set;
    }

    // Gives the pass a vertex and a fragment program of one variant each.
    void GivePrograms(Pass& pass, const std::string& name)
    {
        GpuProgramVariants* vertex = MakeVariants({{("!!ARBvp1.0 # " + name).c_str(), 0}});
        GpuProgramVariants* fragment = MakeVariants({{("!!ARBfp1.0 # " + name).c_str(), 0}});
        EXPECT_TRUE(pass.SetProgram(kProgramSlotVertex, vertex, pass.GetChannels()));
        EXPECT_TRUE(pass.SetProgram(kProgramSlotFragment, fragment, pass.GetChannels()));
        vertex->Release();
        fragment->Release();
    }

    ShaderErrors m_Errors;

private:
    gfxdevicetest::ScopedCaps m_Caps;
    std::unique_ptr<ProgramRecordingGfxDevice> m_ProgramDevice;
};
