#pragma once

// The shader values the engine supplies itself (lights, camera and screen, time, fog, ambient
// harmonics, shadows, a few matrices and textures), found by fixed names. Property-name interning
// gives each built-in name the ID of its class and table index, so the current values live in
// arrays indexed by it: one block inside the device that the render pipeline writes and GPU
// programs read. A separate table lists the matrices that GPU programs bind and the device
// computes itself before every draw; their values are never stored.

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

class TexEnv;

enum
{
    kBuiltinVectorParamCount = 74,
    kBuiltinMatrixPropertyCount = 12,     // distinct built-in matrix properties
    kBuiltinMatrixPropertyNameCount = 16, // their 12 names and four aliases of indices 2..5
    kBuiltinTexEnvParamCount = 13,
};

enum BuiltinVectorParam
{
    kShaderVecLight0Diffuse = 0,        // lights 0..3 at 0..3
    kShaderVecLight0Position = 4,       // 4..7
    kShaderVecLight0SpotDirection = 8,  // 8..11
    kShaderVecLight0Attenuation = 12,   // 12..15
    kShaderVecLightModelAmbient = 16,
    kShaderVecWorldSpaceLightPos0 = 17,
    kShaderVecLightColor0 = 18,
    kShaderVecWorldSpaceCameraPos = 19,
    kShaderVecProjectionParams = 20,
    kShaderVecScreenParams = 21,
    kShaderVecZBufferParams = 22,
    kShaderVecLightPositionRange = 23,
    kShaderVecAmbient = 24,
    kShaderVecLightmapFade = 25,
    kShaderVecShadowOffsets0 = 26, // ... 29
    kShaderVecLightShadowData = 30,
    kShaderVecLightShadowBias = 31,
    kShaderVecLightSplitsNear = 32,
    kShaderVecLightSplitsFar = 33,
    kShaderVecScale = 34,
    kShaderVecSHAr = 35,
    kShaderVecSHAg = 36,
    kShaderVecSHAb = 37,
    kShaderVecSHBr = 38,
    kShaderVecSHBg = 39,
    kShaderVecSHBb = 40,
    kShaderVecSHC = 41,
    kShaderVecTime = 42,
    kShaderVecSinTime = 43,
    kShaderVecCosTime = 44,
    kShaderVecPiTime = 45,
    kShaderVec4LightPosX0 = 46,
    kShaderVec4LightPosY0 = 47,
    kShaderVec4LightPosZ0 = 48,
    kShaderVec4LightAtten0 = 49,
    kShaderVecVertexLightColor0 = 50, // ... 53
    kShaderVecLightmapST = 54,
    kShaderVecFogStart = 55,
    kShaderVecFogEnd = 56,
    kShaderVecFogDensity = 57,
    kShaderVecFogColor = 58,
    kShaderVecWhiteTexelSize = 59, // the texel sizes of the 13 built-in textures, in their order
    kShaderVecLightTextureB0TexelSize = 72,
    kShaderVecGUIClipTextureTexelSize = 73,
};

enum BuiltinMatrixProperty
{
    kShaderMatWorldToCamera = 0,
    kShaderMatCameraToWorld = 1,
    kShaderMatWorld2Shadow = 2, // ... 5 for cascades 1 to 3
    kShaderMatLightmapMatrix = 6,
    kShaderMatProjector = 7,
    kShaderMatProjectorDistance = 8,
    kShaderMatProjectorClip = 9,
    kShaderMatGUIClipTextureMatrix = 10,
    kShaderMatLightMatrix0 = 11,
};

enum BuiltinTexEnvParam
{
    kShaderTexEnvWhite = 0,
    kShaderTexEnvBlack = 1,
    kShaderTexEnvRed = 2,
    kShaderTexEnvGray = 3,
    kShaderTexEnvGrey = 4,
    kShaderTexEnvGrayscaleRamp = 5,
    kShaderTexEnvGreyscaleRamp = 6,
    kShaderTexEnvBump = 7,
    kShaderTexEnvLightmap = 8,
    kShaderTexEnvQuarnLightmap = 9,
    kShaderTexEnvQuarnLightmapInd = 10,
    kShaderTexEnvFlareTexture = 11,
    kShaderTexEnvHaloFalloff = 12,
};

// Names by index; an index within range is the caller's duty. Matrix property names go to 15:
// the aliases at 12..15 ("quarn_World2Shadow" ...).
const char* GetBuiltinVectorParamName(int index);
const char* GetBuiltinMatrixParamName(int index);
const char* GetBuiltinTexEnvParamName(int index);
const char* GetBuiltinGpuMatrixParamName(int index);

// Exact, case-sensitive matches in table order. The out index may be null when only the answer
// matters. A matrix alias yields the index of the matrix it stands for. The matrix functions
// know the matrix properties; the GpuMatrix ones the matrices that GPU programs bind
// (BuiltinGpuMatrixParam, GpuProgramParameters.h).
bool FindBuiltinVectorParamIndex(const char* name, int* index);
bool FindBuiltinMatrixParamIndex(const char* name, int* index);
bool FindBuiltinTexEnvParamIndex(const char* name, int* index);
bool FindBuiltinGpuMatrixParamIndex(const char* name, int* index);

// The current built-in values, one block inside the device. Vectors and matrices start at zero,
// except the four light positions, which start at (1, 0, 0, 0).
class BuiltinShaderParams
{
public:
    BuiltinShaderParams();
    ~BuiltinShaderParams();
    BuiltinShaderParams(const BuiltinShaderParams&) = delete;
    BuiltinShaderParams& operator=(const BuiltinShaderParams&) = delete;

    const Vector4f& GetVectorParam(int index) const { return m_Vectors[index]; }
    Vector4f& GetWritableVectorParam(int index) { return m_Vectors[index]; }
    void SetVectorParam(int index, const Vector4f& value) { m_Vectors[index] = value; }

    const Matrix4x4f& GetMatrixParam(int index) const { return m_Matrices[index]; }
    Matrix4x4f& GetWritableMatrixParam(int index) { return m_Matrices[index]; }
    void SetMatrixParam(int index, const Matrix4x4f& value) { m_Matrices[index] = value; }

    // Null while the shader layer has not installed how texture environments are made
    // (ShaderPropertyServices.h). A device made before the layer gets its environments when a slot
    // is first written, so the built-in textures still reach it whatever the start-up order.
    const TexEnv* GetTexEnvParam(int index) const { return m_TexEnvs[index]; }
    TexEnv* GetWritableTexEnvParam(int index);

private:
    Vector4f m_Vectors[kBuiltinVectorParamCount];
    Matrix4x4f m_Matrices[kBuiltinMatrixPropertyCount];
    TexEnv* m_TexEnvs[kBuiltinTexEnvParamCount];
    // The block destroys its environments with the function of the layer that made them.
    void (*m_DestroyTexEnv)(TexEnv* texEnv);
};
