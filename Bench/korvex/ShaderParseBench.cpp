// What scanning and parsing shader text costs per byte, without building: a generated shader of
// about 1 MB (properties, categories, subshaders of fixed-function passes with state commands,
// texture stages and combiners, and passes whose programs carry per-platform sub-program texts
// and comments) parsed into its tree, against a plain loop that only puts each byte of the same
// text into one of 77 character classes (letters of either case, digits, the 14 characters the
// scanner tells apart, everything else). Both report bytes per second.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "External/korvex/Library/ShaderParser.h"
#include "Runtime/Shaders/Errors/ShaderErrors.h"

namespace
{
const int kRendererOpenGL = 0;

// The smoke run of test builds needs only a slice of the text.
size_t TargetTextSize()
{
    return std::getenv("QUARN_BENCH_SMOKE") != nullptr ? 16 * 1024 : 1024 * 1024;
}

std::string GenerateShaderText(size_t targetSize)
{
    std::string text = "Shader \"Bench/Parse\" {\n"
                       "Properties {\n"
                       "  _Color (\"Main Color\", Color) = (1, 0.5, 0.25, 1)\n"
                       "  _Cutoff (\"Cutoff\", Range (0, 1)) = 0.5\n"
                       "  _MainTex (\"Base (RGB)\", 2D) = \"white\" { TexGen SphereMap }\n"
                       "}\n"
                       "Category {\n"
                       "  Tags { \"Queue\" = \"Transparent\" }\n"
                       "  ZWrite Off Blend SrcAlpha OneMinusSrcAlpha\n";
    int subShader = 0;
    while (text.size() < targetSize)
    {
        const std::string index = std::to_string(subShader);
        text += "  SubShader {\n"
                "    LOD " + std::to_string(100 + subShader % 400) + " // level of detail\n"
                "    Pass {\n"
                "      Name \"Base" + index + "\" Tags { \"LightMode\" = \"Vertex\" }\n"
                "      Material { Diffuse [_Color] Ambient (0.2, 0.2, 0.2, 1) Shininess 0.7 }\n"
                "      Lighting On Cull Back ZTest LEqual AlphaTest Greater [_Cutoff] ColorMask RGB\n"
                "      Fog { Mode Exp2 Density 0.01 }\n"
                "      SetTexture [_MainTex] { ConstantColor (1, 1, 1, 0.5) Combine texture * primary Double, texture * constant }\n"
                "      SetTexture [_MainTex] { Combine previous * texture + primary, previous Lerp(texture) constant }\n"
                "    }\n"
                "    Pass {\n"
                "      /* a lit pass: one program per platform and keyword set */\n"
                "      Program \"vp\" {\n"
                "        SubProgram \"opengl \" { Keywords { \"SHADOWS_OFF\" } Bind \"vertex\" Vertex Vector 4 [_Color]\n"
                "          Matrix 0 [glstate_matrix_mvp]\n"
                "          \"!!ARBvp1.0\nPARAM c[5] = { program.local[0..4] };\nDP4 result.position.x, c[0], vertex.position;\n"
                "DP4 result.position.y, c[1], vertex.position;\nMOV result.color, c[4];\nEND\n\" }\n"
                "        SubProgram \"d3d9 \" { Keywords { \"SHADOWS_SCREEN\" } Matrix 0 [glstate_matrix_mvp] \"vs_2_0\ndp4 oPos.x, v0, c0\n\" }\n"
                "      }\n"
                "      Program \"fp\" { SubProgram \"opengl \" { SetTexture 0 [_MainTex] 2D \"!!ARBfp1.0\nTEX result.color, fragment.texcoord[0], texture[0], 2D;\nEND\n\" } }\n"
                "    }\n"
                "  }\n";
        ++subShader;
    }
    text += "}\nFallback Off\n}\n";
    return text;
}

struct ShaderTextSetup
{
    std::string text;
    uint8_t characterClass[256];

    ShaderTextSetup()
    {
        text = GenerateShaderText(TargetTextSize());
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

const ShaderTextSetup& Setup()
{
    static const ShaderTextSetup s_Setup;
    return s_Setup;
}

void BM_ParseShaderText(benchmark::State& state)
{
    const std::string& text = Setup().text;
    for (auto _ : state)
    {
        ShaderErrors errors;
        std::unique_ptr<ParsedShader> tree = ParseShader(text.data(), text.size(), kRendererOpenGL, errors);
        if (tree == nullptr || errors.HasErrors())
        {
            state.SkipWithError("the generated shader did not parse");
            break;
        }
        benchmark::DoNotOptimize(tree.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseShaderText)->Unit(benchmark::kMillisecond);

void BM_ClassifyParsedTextBytes(benchmark::State& state)
{
    const ShaderTextSetup& setup = Setup();
    for (auto _ : state)
    {
        uint32_t counts[77] = {};
        for (unsigned char c : setup.text)
            ++counts[setup.characterClass[c]];
        benchmark::DoNotOptimize(counts);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(setup.text.size()));
}
BENCHMARK(BM_ClassifyParsedTextBytes)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
