/*
 * Translates between the fixed names of built-in shader values and their table indices, and builds
 * and tears down the block that holds the current values. A name's position in its table is its
 * index, so each table has to keep the order of the matching enum. Lookups share one linear search
 * and one helper that reports the result. The block gets its texture environments through
 * functions the shader layer installs, at construction or, if those were not there yet, when a
 * slot is first requested for writing.
 */
#include "Runtime/GfxDevice/BuiltinShaderParams.h"

#include <cstring>

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"

namespace
{
// Indexed by BuiltinVectorParam: "_WorldSpaceLightPos0" is entry 17, as
// kShaderVecWorldSpaceLightPos0 is 17. One name too many fails to compile, but one too few leaves
// a null last entry, which FindInTable would pass to strcmp.
const char* const kVectorParamNames[kBuiltinVectorParamCount] = {
    "glstate_light0_diffuse",
    "glstate_light1_diffuse",
    "glstate_light2_diffuse",
    "glstate_light3_diffuse",
    "glstate_light0_position",
    "glstate_light1_position",
    "glstate_light2_position",
    "glstate_light3_position",
    "glstate_light0_spotDirection",
    "glstate_light1_spotDirection",
    "glstate_light2_spotDirection",
    "glstate_light3_spotDirection",
    "glstate_light0_attenuation",
    "glstate_light1_attenuation",
    "glstate_light2_attenuation",
    "glstate_light3_attenuation",
    "glstate_lightmodel_ambient",
    "_WorldSpaceLightPos0",
    "_LightColor0",
    "_WorldSpaceCameraPos",
    "_ProjectionParams",
    "_ScreenParams",
    "_ZBufferParams",
    "_LightPositionRange",
    "quarn_Ambient",
    "quarn_LightmapFade",
    "_ShadowOffsets0",
    "_ShadowOffsets1",
    "_ShadowOffsets2",
    "_ShadowOffsets3",
    "_LightShadowData",
    "quarn_LightShadowBias",
    "_LightSplitsNear",
    "_LightSplitsFar",
    "quarn_Scale",
    "quarn_SHAr",
    "quarn_SHAg",
    "quarn_SHAb",
    "quarn_SHBr",
    "quarn_SHBg",
    "quarn_SHBb",
    "quarn_SHC",
    "_Time",
    "_SinTime",
    "_CosTime",
    "_PiTime",
    "quarn_4LightPosX0",
    "quarn_4LightPosY0",
    "quarn_4LightPosZ0",
    "quarn_4LightAtten0",
    "quarn_LightColor0",
    "quarn_LightColor1",
    "quarn_LightColor2",
    "quarn_LightColor3",
    "quarn_LightmapST",
    "quarn_FogStart",
    "quarn_FogEnd",
    "quarn_FogDensity",
    "quarn_FogColor",
    "white_TexelSize",
    "black_TexelSize",
    "red_TexelSize",
    "gray_TexelSize",
    "grey_TexelSize",
    "grayscaleRamp_TexelSize",
    "greyscaleRamp_TexelSize",
    "bump_TexelSize",
    "lightmap_TexelSize",
    "quarn_Lightmap_TexelSize",
    "quarn_LightmapInd_TexelSize",
    "_FlareTexture_TexelSize",
    "_HaloFalloff_TexelSize",
    "_LightTextureB0_TexelSize",
    "_GUIClipTexture_TexelSize",
};

// The twelve matrices in index order, then the four aliases of indices 2..5.
const char* const kMatrixPropertyNames[kBuiltinMatrixPropertyNameCount] = {
    "_WorldToCamera",
    "_CameraToWorld",
    "_World2Shadow",
    "_World2Shadow1",
    "_World2Shadow2",
    "_World2Shadow3",
    "quarn_LightmapMatrix",
    "_Projector",
    "_ProjectorDistance",
    "_ProjectorClip",
    "_GUIClipTextureMatrix",
    "_LightMatrix0",
    "quarn_World2Shadow",
    "quarn_World2Shadow1",
    "quarn_World2Shadow2",
    "quarn_World2Shadow3",
};
// The aliases start at 12, right after the distinct matrices, and follow the order of matrices 2
// to 5, so one constant shift maps an alias to its matrix.
const int kFirstMatrixAlias = kBuiltinMatrixPropertyCount;
const int kFirstAliasedMatrix = kShaderMatWorld2Shadow;

// Shares its order with the texel size vectors that start at index 59: "_HaloFalloff" is 12 here
// and its texel size is vector 59 + 12 = 71.
const char* const kTexEnvParamNames[kBuiltinTexEnvParamCount] = {
    "white",
    "black",
    "red",
    "gray",
    "grey",
    "grayscaleRamp",
    "greyscaleRamp",
    "bump",
    "lightmap",
    "quarn_Lightmap",
    "quarn_LightmapInd",
    "_FlareTexture",
    "_HaloFalloff",
};

// Kept apart from the property names: "_Object2World" is found here and not by
// FindBuiltinMatrixParamIndex.
const char* const kGpuMatrixParamNames[kBuiltinGpuMatrixParamCount] = {
    "glstate_matrix_mvp",
    "glstate_matrix_modelview0",
    "_Object2World",
    "glstate_matrix_projection",
    "_World2Object",
    "glstate_matrix_transpose_modelview0",
    "glstate_matrix_invtrans_modelview0",
    "glstate_matrix_texture0",
    "glstate_matrix_texture1",
    "glstate_matrix_texture2",
    "glstate_matrix_texture3",
    "glstate_matrix_texture4",
    "glstate_matrix_texture5",
    "glstate_matrix_texture6",
    "glstate_matrix_texture7",
};

// Returns the position of the first exact match, or -1. A null name counts as not found, because
// strcmp must not be given one.
int FindInTable(const char* const* table, int count, const char* name)
{
    if (name == nullptr)
        return -1;
    for (int i = 0; i < count; ++i)
    {
        if (std::strcmp(table[i], name) == 0)
            return i;
    }
    return -1;
}

// Turns a search result into the answer of the public Find functions. On failure the caller's
// index is left untouched.
bool StoreFound(int found, int* index)
{
    if (found < 0)
        return false;
    if (index != nullptr)
        *index = found;
    return true;
}
}

const char* GetBuiltinVectorParamName(int index)
{
    return kVectorParamNames[index];
}

// Does not undo FindBuiltinMatrixParamIndex for aliases: index 12 gives "quarn_World2Shadow", but
// looking that name up gives 2.
const char* GetBuiltinMatrixParamName(int index)
{
    return kMatrixPropertyNames[index];
}

const char* GetBuiltinTexEnvParamName(int index)
{
    return kTexEnvParamNames[index];
}

const char* GetBuiltinGpuMatrixParamName(int index)
{
    return kGpuMatrixParamNames[index];
}

bool FindBuiltinVectorParamIndex(const char* name, int* index)
{
    return StoreFound(FindInTable(kVectorParamNames, kBuiltinVectorParamCount, name), index);
}

bool FindBuiltinMatrixParamIndex(const char* name, int* index)
{
    int found = FindInTable(kMatrixPropertyNames, kBuiltinMatrixPropertyNameCount, name);
    // "quarn_World2Shadow1" is found at 13 and becomes 13 - 12 + 2 = 3, the index of
    // "_World2Shadow1". A failed search is -1, which is below the first alias and passes through
    // unchanged.
    if (found >= kFirstMatrixAlias)
        found = found - kFirstMatrixAlias + kFirstAliasedMatrix;
    return StoreFound(found, index);
}

bool FindBuiltinTexEnvParamIndex(const char* name, int* index)
{
    return StoreFound(FindInTable(kTexEnvParamNames, kBuiltinTexEnvParamCount, name), index);
}

bool FindBuiltinGpuMatrixParamIndex(const char* name, int* index)
{
    return StoreFound(FindInTable(kGpuMatrixParamNames, kBuiltinGpuMatrixParamCount, name), index);
}

BuiltinShaderParams::BuiltinShaderParams() : m_DestroyTexEnv(GetShaderPropertyServices().destroyTexEnv)
{
    TexEnv* (*create)() = GetShaderPropertyServices().createTexEnv;
    // Each slot is written even when nothing can be created, because the pointer array has no
    // initialiser and both the lazy creation and the destructor test its slots for null.
    for (int i = 0; i < kBuiltinTexEnvParamCount; ++i)
        m_TexEnvs[i] = create != nullptr ? create() : nullptr;
    // Vectors and matrices are zero already. (1, 0, 0, 0) is a directional light along +x: a light
    // that was never set still has a usable direction.
    for (int light = 0; light < 4; ++light)
        m_Vectors[kShaderVecLight0Position + light].x = 1.0f;
}

// Fills only the slot asked for; other empty slots stay null until their own first request. The
// result is null while no create function is installed, so callers have to check it.
TexEnv* BuiltinShaderParams::GetWritableTexEnvParam(int index)
{
    if (m_TexEnvs[index] != nullptr)
        return m_TexEnvs[index];
    // Fetched again here, since the layer may have installed its functions after this block was
    // constructed.
    const ShaderPropertyServices& services = GetShaderPropertyServices();
    if (services.createTexEnv == nullptr)
        return nullptr;
    // Environments made here are destroyed with the same layer's function as the ones made at
    // construction; a block that has one already keeps it.
    if (m_DestroyTexEnv == nullptr)
        m_DestroyTexEnv = services.destroyTexEnv;
    m_TexEnvs[index] = services.createTexEnv();
    return m_TexEnvs[index];
}

BuiltinShaderParams::~BuiltinShaderParams()
{
    for (int i = 0; i < kBuiltinTexEnvParamCount; ++i)
    {
        // A slot is still null if it was never requested and construction found no create
        // function.
        if (m_TexEnvs[i] != nullptr && m_DestroyTexEnv != nullptr)
            m_DestroyTexEnv(m_TexEnvs[i]);
    }
}
