// The vertex shaders that stand in for the fixed-function pipeline: which fragments a key links,
// the exact texts, that every key's text assembles, and that the device builds each key once.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "External/Direct3D9/D3D9ShaderAssembler.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/FixedFunctionKeyD3D9.h"
#include "Runtime/GfxDevice/d3d/ShaderGeneratorD3D9.h"
#include "Tests/GfxDevice/d3d/D3D9TestSupport.h"

using namespace FixedFunctionKeyD3D9;

namespace
{
// Follows a key through the steps that turn it into a vertex shader: AddFragmentsForKey chooses
// the fragments, LinkFragments joins them into assembly text and reports the constant groups that
// text reads, and the assembler or the device takes the result. The early tests pin down fragment
// order, register use and exact text for a few keys; a later one sweeps many keys and asks just
// that they assemble. The last test covers the cache on a recorded device, including a shader the
// device refuses.
std::vector<int> FragmentsOf(uint64_t key)
{
    FragmentList list;
    EXPECT_TRUE(AddFragmentsForKey(key, list));
    std::vector<int> fragments;
    for (const FragmentList::Entry& entry : list.GetEntries())
        fragments.push_back(entry.fragment);
    return fragments;
}

// Links a key that is expected to be valid; a failure is reported but the text so far is still
// returned. The group mask is handed out when the caller passes a place for it.
std::string TextOf(uint64_t key, uint32_t* outGroups = nullptr)
{
    FragmentList list;
    EXPECT_TRUE(AddFragmentsForKey(key, list));
    std::string text;
    uint32_t groups = 0;
    EXPECT_TRUE(LinkFragments(list, text, groups));
    if (outGroups != nullptr)
        *outGroups = groups;
    return text;
}

const char kClipSpace[] = "dp4 oPos.x, v0, c0\ndp4 oPos.y, v0, c1\ndp4 oPos.z, v0, c2\ndp4 oPos.w, v0, c3\n";

TEST(ShaderGeneratorD3D9, UnlitKeyWithoutColourOrTexturesIsPositionAndWhite)
{
    uint32_t groups = 0;
    // The numbers are positions in the fragment library: 0 writes the clip-space position and 27
    // the white colour, as the text on the next line shows.
    EXPECT_EQ(std::vector<int>({0, 27}), FragmentsOf(0));
    EXPECT_EQ(std::string("vs_2_0\ndcl_position v0\n\n") + kClipSpace + "\nmov oD0, c45.z\n", TextOf(0, &groups));
    // The groups match the registers in the text: c0 to c3 for the clip matrix and c45 for the
    // numbers, whose z is 1.
    EXPECT_EQ(kConstantsClipMatrix | kConstantsNumbers, groups);
}

TEST(ShaderGeneratorD3D9, DependenciesComeFirstEachOnce)
{
    const uint64_t lit = kLightingBit | kSpecularBit | kDirectionalLightsBit | kPointLightsBit;
    // The run 1, 5, 4, 6 is the same as in the sphere-map key below: normal, camera-space normal,
    // camera-space position and view vector. Each stands before the fragments that read it.
    EXPECT_EQ(std::vector<int>({0, 19, 1, 5, 4, 6, 20, 21, 23, 24}), FragmentsOf(lit));

    // Both units read the same sphere-map value; only the outputs differ, by unit.
    uint64_t sphere = SetUnitCount(0, 2);
    sphere = SetSource(SetSource(sphere, 0, kSourceSphereMap), 1, kSourceSphereMap);
    FragmentList list;
    ASSERT_TRUE(AddFragmentsForKey(sphere, list));
    std::vector<std::pair<int, int>> entries;
    for (const FragmentList::Entry& entry : list.GetEntries())
        entries.push_back({entry.fragment, entry.parameterIndex});
    // An index of -1 marks a fragment that belongs to no unit. Fragment 11 may appear twice
    // because its index differs, while the shared value from fragment 8 is computed once.
    const std::vector<std::pair<int, int>> expected = {{0, -1}, {27, -1}, {1, -1}, {5, -1}, {4, -1},
                                                       {6, -1}, {7, -1},  {8, -1}, {11, 0}, {11, 1}};
    EXPECT_EQ(expected, entries);
}

TEST(ShaderGeneratorD3D9, TemporariesFollowTheValuesLifetimes)
{
    // NORM and CPOS share r0, as do CPOS and REFL: neither is alive when the next one starts.
    uint64_t sphere = SetUnitCount(0, 2);
    sphere = SetSource(SetSource(sphere, 0, kSourceSphereMap), 1, kSourceSphereMap);
    // Three registers are enough. r2 holds the view vector and then serves as scratch in the
    // sphere-map step; r1 holds the normal until that step overwrites it with the result. A
    // reflection of (0, 0, 1) gives (1 + 1)^2 * 4 = 16, whose inverse root is 0.25, so both
    // coordinates end up at the centre, 0.5.
    const std::string expected = std::string("vs_2_0\ndcl_position v0\ndcl_normal v1\n\n") + kClipSpace +
                                 "\nmov oD0, c45.z\n"
                                 "\nmov r0, v1\n"
                                 "\nmul r1, r0.y, c9\nmad r1, c8, r0.x, r1\nmad r1, c10, r0.z, r1\n"
                                 "\nmul r0, v0.y, c5\nmad r0, c4, v0.x, r0\nmad r0, c6, v0.z, r0\nmad r0, c7, v0.w, r0\n"
                                 "\ndp3 r2.w, r0, r0\nrsq r2.w, r2.w\nmul r2, -r0, r2.w\n"
                                 "\nmov r0.xyz, r2\ndp3 r0.w, r0, r1\nadd r0.w, r0.w, r0.w\nmad r0.xyz, r0.w, r1, -r0\n"
                                 "\nmul r2.xy, r0, r0\nadd r1.w, r2.y, r2.x\nadd r1.z, r0.z, c45.z\n"
                                 "mad r1.z, r1.z, r1.z, r1.w\nmul r1.z, r1.z, c45.y\nrsq r1.z, r1.z\n"
                                 "mad r1.xy, r0, r1.z, c45.w\n"
                                 "\nmov oT0, r1\n"
                                 "\nmov oT1, r1\n";
    EXPECT_EQ(expected, TextOf(sphere));
}

TEST(ShaderGeneratorD3D9, TextureMatricesComeFromTheUnitsConstants)
{
    uint64_t key = SetUnitCount(0, 4);
    key = SetMatrixMode(key, 3, kMatrix3);
    uint32_t groups = 0;
    const std::string text = TextOf(key, &groups);
    // Unit 3 reads its own four registers, c24 to c27. The last one holds the translation and is
    // added without a factor, and that step writes straight to oT3.
    EXPECT_NE(std::string::npos,
              text.find("\nmul r1, r0.y, c25\nmad r1, c24, r0.x, r1\nmad r1, c26, r0.z, r1\nadd oT3, c27, r1\n"))
        << text;
    EXPECT_NE(0u, groups & kConstantsTextureMatrices);
}

TEST(ShaderGeneratorD3D9, EveryKeyLinksToATextThatAssembles)
{
    // Every lighting combination with every colour material, and every source with every matrix
    // mode (eight units, each a different source and mode).
    std::vector<uint64_t> keys;
    const uint64_t kNone = 0;
    // Six bits give 64 combinations, times three colour materials makes 192 keys. Odd ones, such
    // as specular without lighting, are included on purpose since they must link as well.
    for (int lighting = 0; lighting < 64; ++lighting)
        for (int colorMaterial = 0; colorMaterial < 3; ++colorMaterial)
        {
            uint64_t key = kNone;
            key |= (lighting & 1) != 0 ? kLightingBit : kNone;
            key |= (lighting & 2) != 0 ? kSpecularBit : kNone;
            key |= (lighting & 4) != 0 ? kSpotLightsBit : kNone;
            key |= (lighting & 8) != 0 ? kDirectionalLightsBit : kNone;
            key |= (lighting & 16) != 0 ? kPointLightsBit : kNone;
            key |= (lighting & 32) != 0 ? kNormalizeBit | kVertexColorBit : kNone;
            keys.push_back(SetColorMaterial(key, colorMaterial));
        }
    for (int first = 0; first < 7 * 4; ++first)
    {
        uint64_t key = SetUnitCount(kLightingBit | kNormalizeBit, 8);
        // For a fixed unit, the first term walks through the 7 sources and first / 7 through the 4
        // matrix modes, so in 28 rounds that unit meets each pairing once.
        for (int unit = 0; unit < 8; ++unit)
            key = SetMatrixMode(SetSource(key, unit, (first + unit) % 7), unit, (first / 7 + unit) % 4);
        keys.push_back(key);
    }
    for (uint64_t key : keys)
    {
        const std::string text = TextOf(key);
        std::vector<uint32_t> tokens;
        std::string errors;
        // Stops at the first bad key and prints the key in hex with its text and the assembler's
        // errors.
        ASSERT_EQ(D3D9::kOk, D3D9::D3DXAssembleShader(text.data(), text.size(), 0, tokens, errors))
            << std::hex << key << "\n" << text << "\n" << errors;
    }
}

TEST(ShaderGeneratorD3D9, KeysTheLibraryCannotServeAreRefused)
{
    FragmentList list;
    EXPECT_FALSE(AddFragmentsForKey(SetUnitCount(0, 9), list));
    FragmentList badSource;
    // Sources run from 0 to 6, so 7 is the first value past the end, just as nine units is one
    // more than the eight allowed.
    EXPECT_FALSE(AddFragmentsForKey(SetSource(SetUnitCount(0, 1), 0, 7), badSource));
    FragmentList full;
    for (int unit = 0; unit < 40; ++unit)
        full.Add(11, "UV0", unit);
    EXPECT_EQ(static_cast<size_t>(kMaxFragmentListEntries), full.GetEntries().size());
}

class FixedFunctionShaderCacheTest : public D3D9DeviceTest
{
};

TEST_F(FixedFunctionShaderCacheTest, EachKeyIsBuiltOnce)
{
    ASSERT_TRUE(CreateDevice());
    FixedFunctionShaderCache cache;
    uint32_t groups = 0;
    const uint64_t lit = kLightingBit | kDirectionalLightsBit;
    D3D9::VertexShader* first = cache.GetFixedFunctionShader(lit, *GetD3D9Device(), groups);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, cache.GetFixedFunctionShader(lit, *GetD3D9Device(), groups));
    EXPECT_NE(nullptr, cache.GetFixedFunctionShader(0, *GetD3D9Device(), groups));
    // Three requests, two builds: the repeated lit key was served from the cache.
    EXPECT_EQ(2u, cache.GetBuildCount());
    EXPECT_EQ(std::vector<std::string>({"CreateVertexShader(0xfffe0200)", "CreateVertexShader(0xfffe0200)"}),
              Calls({"CreateVertexShader"}));

    // A shader the device refuses stays refused without being built again.
    m_Recorder.ScriptResults("CreateVertexShader", {D3D9::kErrOutOfVideoMemory});
    const uint64_t unlitColor = kVertexColorBit;
    EXPECT_EQ(nullptr, cache.GetFixedFunctionShader(unlitColor, *GetD3D9Device(), groups));
    EXPECT_EQ(nullptr, cache.GetFixedFunctionShader(unlitColor, *GetD3D9Device(), groups));
    EXPECT_EQ(3u, cache.GetBuildCount());
    // The cache is local to the test and not owned by the device, so its shaders are released here
    // while the device still exists.
    cache.ReleaseFixedFunctionShaders();
}
} // namespace
