#pragma once

// A texture environment: the value of a texture property. It says which device texture a shader
// samples under that name and of which dimension, where the image sits (scale, offset, pivot and
// rotation kept as a texture matrix, or a matrix property), how texture coordinates are generated,
// and which texture shows while none is assigned. Environments live in property sheets, in the
// device's block of built-in values and among the six per-dimension defaults (PropertySheet.h).
// Drawing turns one into a TextureStageData record (PrepareData) that ApplyTexEnvData hands to the
// device.
//
// Main thread only.

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/ShaderMatrixValue.h"
#include "External/korvex/Library/ShaderTexture.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/IntrusiveList.h"

class PropertySheet;

// Dimension codes of texture properties: the device's TextureDimension plus "any".
enum
{
    kTexDimAny = 5,
    kTexDimCount = 6,
};

// Flag bits of TextureStageData::flags.
enum TextureStageFlags : uint32_t
{
    kTextureStageDimensionMask = 0x0F,
    kTextureStageTexGenShift = 4,
    kTextureStageTexGenMask = 0xF0,
    kTextureStageIdentityMatrix = 0x100,
};

// Indices of TexEnv::SetTransformComponent.
enum TexEnvPlacement
{
    kTexEnvScaleX = 0,
    kTexEnvScaleY,
    kTexEnvOffsetX,
    kTexEnvOffsetY,
    kTexEnvPivotX,
    kTexEnvPivotY,
    kTexEnvRotation,
    kTexEnvPlacementCount
};

class TexEnv
{
public:
    // No texture, declared "any", identity placement.
    TexEnv();
    // A parsed texture property: its declared dimension (also the assigned one until a texture
    // comes), the texture shown while none is assigned, a matrix property (-1: none) and the
    // texture-coordinate generation.
    TexEnv(int declaredDimension, FastPropertyName defaultTexture, FastPropertyName matrixProperty, int texGen);
    // Copies every value and joins the same texture's users.
    TexEnv(const TexEnv& other);
    TexEnv& operator=(const TexEnv&) = delete;
    ~TexEnv() = default;

    // ID 0 shows the default texture. With a texture record the UV scale and mip bias come from
    // it and the environment joins its users; otherwise they are reset to (1, 1) and 0.
    void AssignTexture(TextureID textureID, int dimension, const ShaderTexture* texture);
    // AssignTexture from a record (null: no texture, dimension 0); reports a texture whose
    // dimension differs from the declared one (it stays assigned) and writes the texel-size vector
    // (1/width, 1/height, device width, device height) when given.
    void SetTexture(const ShaderTexture* texture, Vector4f* outTexelSize);

    void SetScale(float x, float y);
    void SetOffset(float x, float y);
    void SetPivot(float x, float y);
    void SetRotation(float degrees);
    // One placement value by TexEnvPlacement index (animation); other indices are refused.
    void SetTransformComponent(int index, float value);
    // A literal matrix; drops a matrix property.
    void SetMatrix(const Matrix4x4f& matrix);
    // The matrix of that property from now on (-1: back to the literal).
    void SetMatrixProperty(FastPropertyName property);
    void ResetTextureTransform();
    void SetTexGen(int texGen);

    // The device record for one draw. An environment without a texture takes its declared
    // dimension's default texture here (bound as 2D when it has no dimension) and keeps it.
    // `matrixOverride`, when valid, is the matrix property of a fixed-function stage: it feeds
    // this record only and never changes the environment, which may be shared with every other
    // draw (a global, built-in or default environment).
    void PrepareData(FastPropertyName property, const PropertySheet* properties, TextureStageData& out,
                     FastPropertyName matrixOverride = FastPropertyName());

    // Pushed by the texture this environment shows.
    void SetUVScale(float x, float y);
    void SetMipBias(float bias) { m_MipBias = bias; }

    int GetTextureDimension() const { return m_TextureDimension; }
    int GetDeclaredDimension() const { return m_DeclaredDimension; }
    TextureID GetAssignedTextureID() const { return m_AssignedTextureID; }
    TextureID GetTextureID() const { return m_TextureID; }
    float GetUVScaleX() const { return m_UVScale[0]; }
    float GetUVScaleY() const { return m_UVScale[1]; }
    float GetMipBias() const { return m_MipBias; }
    const ShaderMatrixValue& GetMatrix() const { return m_Matrix; }
    float GetPlacement(int index) const { return m_Placement[index]; }
    bool IsIdentityMatrix() const { return m_IdentityMatrix; }
    int GetTexGen() const { return m_TexGen; }
    FastPropertyName GetDefaultTexture() const { return m_DefaultTexture; }
    bool IsTextureUser() const { return m_TextureUser.IsInList(); }

private:
    friend class TexEnvUserList;

    void RebuildMatrix();

    int m_TextureDimension = kTexDimNone;
    int m_DeclaredDimension = kTexDimAny;
    TextureID m_AssignedTextureID = 0;
    TextureID m_TextureID = 0;
    IntrusiveListElement<TexEnv> m_TextureUser{this};
    float m_UVScale[2] = {1.0f, 1.0f};
    float m_MipBias = 0.0f;
    ShaderMatrixValue m_Matrix;
    float m_Placement[kTexEnvPlacementCount] = {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    bool m_IdentityMatrix = true;
    int m_TexGen = kTexGenDisabled;
    FastPropertyName m_DefaultTexture;
};

// Binds a prepared stage to a texture unit of the current device, in this order: the texture,
// the texture matrix and coordinate generation (units below 8), the tiling and offset of the
// programs' "_ST" parameters of that property, the mip bias. No device: nothing.
void ApplyTexEnvData(int unit, const TextureStageData& data);

// 3D needs volume textures and cube needs cube maps on the current device; the rest is supported.
bool IsTextureDimensionSupported(int dimension);

// The device-wide texture that an environment without one shows, per dimension code 0..5; 0 until
// the built-in textures fill the table. Codes outside 0..5 read 0 and are not stored.
TextureID GetDefaultTextureID(int dimension);
void SetDefaultTextureID(int dimension, TextureID textureID);

// "NONE", "1D", "2D", "3D", "cubemap", "any"; "unknown" outside 0..5.
const char* GetTextureDimensionName(int dimension);
