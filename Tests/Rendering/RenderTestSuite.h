#pragma once

// The fixture base of a test suite that renders: the whole suite shares one harness of
// Width × Height, made before its first test and destroyed after its last (making a device and its
// contexts for every test would dominate the run). A suite whose harness could not be made fails
// each test with the reason.

#include <string>

#include <gtest/gtest.h>

#include "Tests/Rendering/RenderTestHarness.h"

template <int Width, int Height>
class RenderTestSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Harness = new RenderTestHarness();
        if (!s_Harness->Create(Width, Height))
        {
            s_Error = s_Harness->GetError();
            delete s_Harness;
            s_Harness = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_Harness;
        s_Harness = nullptr;
    }

    GfxDeviceGL& Device() { return s_Harness->GetDevice(); }
    RenderTestHarness& Harness() { return *s_Harness; }

    static RenderTestHarness* s_Harness;
    static std::string s_Error;
};

template <int Width, int Height>
RenderTestHarness* RenderTestSuite<Width, Height>::s_Harness = nullptr;
template <int Width, int Height>
std::string RenderTestSuite<Width, Height>::s_Error;
