// What turning shader text into a runtime shader costs per byte. A generated shader of about 1 MB
// (a Properties block and subshaders of fixed-function passes with state commands, texture stages
// and combiners) is scanned, parsed and built on the null device, against a plain loop that only
// puts each byte of the same text into one of the scanner's 77 character classes: the floor that
// any table-driven scanner pays. Both report bytes per second.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "External/korvex/Library/IntShader.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderBuilder.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Shaders/Errors/ShaderErrors.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
// The smoke run of test builds needs only a slice of the text.
size_t TargetTextSize()
{
    return std::getenv("QUARN_BENCH_SMOKE") != nullptr ? 16 * 1024 : 1024 * 1024;
}

std::string GenerateShaderText(size_t targetSize)
{
    std::string text = "Shader \"Bench/Generated\" {\n"
                       "Properties {\n"
                       "  _Color (\"Main Color\", Color) = (1, 0.5, 0.25, 1)\n"
                       "  _Shininess (\"Shininess\", Range (0.01, 1)) = 0.078125\n"
                       "  _MainTex (\"Base (RGB)\", 2D) = \"white\" { TexGen SphereMap }\n"
                       "  _Detail (\"Detail\", 2D) = \"gray\" {}\n"
                       "}\n";
    int subShader = 0;
    while (text.size() < targetSize)
    {
        const std::string lod = std::to_string(100 + subShader % 400);
        text += "SubShader {\n"
                "  LOD " + lod + "\n"
                "  Tags { \"Queue\" = \"Geometry+" + std::to_string(subShader % 50) + "\" \"RenderType\" = \"Opaque\" }\n"
                "  /* generated subshader " + std::to_string(subShader) + " */\n"
                "  Pass {\n"
                "    Name \"Base\"\n"
                "    Tags { \"LightMode\" = \"Vertex\" }\n"
                "    Material { Diffuse [_Color] Ambient [_Color] Shininess [_Shininess] Specular (0.5, 0.5, 0.5, 1) }\n"
                "    Lighting On SeparateSpecular On ZWrite On ZTest LEqual Cull Back\n"
                "    SetTexture [_MainTex] { ConstantColor (1, 1, 1, 0.5) Combine texture * primary Double, texture * constant }\n"
                "    SetTexture [_Detail] { Combine previous * texture Quad }\n"
                "  }\n"
                "  Pass {\n"
                "    Name \"Add\"\n"
                "    Blend SrcAlpha OneMinusSrcAlpha ZWrite Off ColorMask RGB Offset -1, -1\n"
                "    Fog { Mode Linear Color (0.5, 0.5, 0.5, 1) Range 1, 100 }\n"
                "    Color (0.25, 0.5, 0.75, 1)\n"
                "    SetTexture [_MainTex] { Combine texture Lerp(previous) constant, previous }\n"
                "  }\n"
                "}\n";
        ++subShader;
    }
    text += "Fallback Off\n}\n";
    return text;
}

struct ShaderTextSetup
{
    std::string text;
    uint8_t characterClass[256];

    ShaderTextSetup()
    {
        SetCurrentThreadAsMainThread();
        InstallShaderLayerServices();
        SetGfxDevice(new NullGfxDevice());
        InitShaderGlobals();
        text = GenerateShaderText(TargetTextSize());

        // Upper and lower letters apart (52), digits (10), 14 single characters, everything else.
        const char singles[] = "\t\n\r \"#*-./[]_}";
        for (int c = 0; c < 256; ++c)
            characterClass[c] = 76;
        for (int c = 'A'; c <= 'Z'; ++c)
            characterClass[c] = static_cast<uint8_t>(c - 'A');
        for (int c = 'a'; c <= 'z'; ++c)
            characterClass[c] = static_cast<uint8_t>(26 + c - 'a');
        for (int c = '0'; c <= '9'; ++c)
            characterClass[c] = static_cast<uint8_t>(52 + c - '0');
        for (int i = 0; singles[i] != 0; ++i)
            characterClass[static_cast<uint8_t>(singles[i])] = static_cast<uint8_t>(62 + i);
    }
};

ShaderTextSetup& Setup()
{
    static ShaderTextSetup s_Setup;
    return s_Setup;
}

void BM_ParseAndBuildShader(benchmark::State& state)
{
    const std::string& text = Setup().text;
    for (auto _ : state)
    {
        ShaderErrors errors;
        std::unique_ptr<ParsedShader> tree;
        std::unique_ptr<IntShader> shader = CreateIntShaderFromText(text.data(), text.size(), tree, errors);
        if (shader == nullptr)
        {
            state.SkipWithError("the generated shader did not build");
            break;
        }
        benchmark::DoNotOptimize(shader.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseAndBuildShader)->Unit(benchmark::kMillisecond);

void BM_ClassifyShaderTextBytes(benchmark::State& state)
{
    const ShaderTextSetup& setup = Setup();
    const std::string& text = setup.text;
    for (auto _ : state)
    {
        uint32_t counts[77] = {};
        for (unsigned char c : text)
            ++counts[setup.characterClass[c]];
        benchmark::DoNotOptimize(counts);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ClassifyShaderTextBytes)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
