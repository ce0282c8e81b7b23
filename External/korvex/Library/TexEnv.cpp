/*
 * Keeps the state of a texture property and turns it into the record that a draw binds. Placement
 * setters store their values and update the literal matrix, while AssignTexture copies the
 * texture's UV scale and mip bias and links the environment into that texture's user list for
 * later changes. PrepareData combines this state with the property sheet into a TextureStageData,
 * and ApplyTexEnvData unpacks that record for the device. The identity flag marks a neutral
 * literal matrix; once cleared, it is set again only by ResetTextureTransform.
 */
#include "External/korvex/Library/TexEnv.h"

#include <cmath>

#include "External/korvex/Library/PropertySheet.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// Placement values this close to their neutral value are taken as neutral, so that values that
// went through a float round trip keep the matrix marked as identity.
const float kPlacementEpsilon = 0.000001f;

TextureID s_DefaultTextureIDs[kTexDimCount] = {};

bool IsNear(float value, float neutral)
{
    return std::fabs(value - neutral) < kPlacementEpsilon;
}

// The texture that an environment without one shows: the default property's environment, on
// the device for a built-in name, else in the global sheet.
TextureID DefaultTextureIDOf(FastPropertyName defaultTexture)
{
    // A result of 0 means that no default was found; PrepareData then falls back to the table of
    // default textures by dimension.
    if (!defaultTexture.IsValid())
        return 0;
    if (defaultTexture.IsBuiltinTexEnv())
    {
        GfxDevice* device = GetGfxDevicePointer();
        if (device == nullptr || defaultTexture.BuiltinIndex() >= kBuiltinTexEnvParamCount)
            return 0;
        const TexEnv* builtin = device->GetBuiltinParamValues().GetTexEnvParam(defaultTexture.BuiltinIndex());
        return builtin != nullptr ? builtin->GetTextureID() : 0;
    }
    const PropertySheet* global = GetGlobalProperties();
    const TexEnv* found = global != nullptr ? global->FindTexEnv(defaultTexture) : nullptr;
    return found != nullptr ? found->GetTextureID() : 0;
}
} // namespace

TexEnv::TexEnv()
{
}

TexEnv::TexEnv(int declaredDimension, FastPropertyName defaultTexture, FastPropertyName matrixProperty, int texGen)
    : m_TextureDimension(declaredDimension), m_DeclaredDimension(declaredDimension), m_TexGen(texGen),
      m_DefaultTexture(defaultTexture)
{
    // The property's matrix is not known here, so it cannot be marked as identity.
    if (matrixProperty.IsValid())
    {
        m_Matrix.property = matrixProperty;
        m_IdentityMatrix = false;
    }
}

TexEnv::TexEnv(const TexEnv& other)
    : m_TextureDimension(other.m_TextureDimension), m_DeclaredDimension(other.m_DeclaredDimension),
      m_AssignedTextureID(other.m_AssignedTextureID), m_TextureID(other.m_TextureID), m_MipBias(other.m_MipBias),
      m_Matrix(other.m_Matrix), m_IdentityMatrix(other.m_IdentityMatrix), m_TexGen(other.m_TexGen),
      m_DefaultTexture(other.m_DefaultTexture)
{
    m_UVScale[0] = other.m_UVScale[0];
    m_UVScale[1] = other.m_UVScale[1];
    for (int i = 0; i < kTexEnvPlacementCount; ++i)
        m_Placement[i] = other.m_Placement[i];
    // m_TextureUser is not copied, since it has to refer to this object. Linking beside the
    // source's element joins the same list without knowing the texture; the cast is needed because
    // insertion changes the neighbour's links.
    if (other.m_TextureUser.IsInList())
        IntrusiveList::InsertBefore(const_cast<IntrusiveListElement<TexEnv>&>(other.m_TextureUser), m_TextureUser);
}

void TexEnv::AssignTexture(TextureID textureID, int dimension, const ShaderTexture* texture)
{
    m_AssignedTextureID = textureID;
    // The default is looked up now and its ID stored, so a later change of the default environment
    // shows only after another assignment.
    m_TextureID = textureID != 0 ? textureID : DefaultTextureIDOf(m_DefaultTexture);
    m_TextureDimension = dimension;
    m_UVScale[0] = 1.0f;
    m_UVScale[1] = 1.0f;
    m_MipBias = 0.0f;
    // Leaving the old list comes before the early return, otherwise the previous texture would go
    // on pushing its UV scale and mip bias into this environment.
    m_TextureUser.Unlink();
    if (texture == nullptr)
        return;
    m_UVScale[0] = texture->uvScaleX;
    m_UVScale[1] = texture->uvScaleY;
    m_MipBias = texture->mipBias;
    if (texture->users != nullptr)
        texture->users->m_Users.PushBack(m_TextureUser);
}

void TexEnv::SetTexture(const ShaderTexture* texture, Vector4f* outTexelSize)
{
    // This path returns before the texel size is written, so outTexelSize keeps its old content.
    if (texture == nullptr)
    {
        AssignTexture(0, kTexDimNone, nullptr);
        return;
    }
    AssignTexture(texture->textureID, texture->dimension, texture);
    if (m_DeclaredDimension != kTexDimAny && m_DeclaredDimension != texture->dimension)
    {
        ErrorString(FormatString("Error assigning %s texture to %s texture property: Dimensions must match",
                                 GetTextureDimensionName(texture->dimension),
                                 GetTextureDimensionName(m_DeclaredDimension)));
    }
    if (outTexelSize != nullptr)
    {
        *outTexelSize = Vector4f(texture->texelSizeX, texture->texelSizeY, static_cast<float>(texture->deviceWidth),
                                 static_cast<float>(texture->deviceHeight));
    }
}

void TexEnv::SetScale(float x, float y)
{
    // Near-neutral input is snapped to exactly 1, so 1.0000005 leaves the identity flag alone.
    // Both components must be near: (1, 2) clears the flag.
    if (IsNear(x, 1.0f) && IsNear(y, 1.0f))
    {
        x = 1.0f;
        y = 1.0f;
    }
    else
        m_IdentityMatrix = false;
    m_Placement[kTexEnvScaleX] = x;
    m_Placement[kTexEnvScaleY] = y;
    RebuildMatrix();
}

void TexEnv::SetOffset(float x, float y)
{
    if (IsNear(x, 0.0f) && IsNear(y, 0.0f))
    {
        x = 0.0f;
        y = 0.0f;
    }
    else
        m_IdentityMatrix = false;
    m_Placement[kTexEnvOffsetX] = x;
    m_Placement[kTexEnvOffsetY] = y;
    RebuildMatrix();
}

void TexEnv::SetPivot(float x, float y)
{
    // The identity flag needs no change here: with scale 1 and no rotation the pivot cancels out,
    // as in 0 + 0.5 - 1 * 0.5 = 0.
    m_Placement[kTexEnvPivotX] = x;
    m_Placement[kTexEnvPivotY] = y;
    RebuildMatrix();
}

void TexEnv::SetRotation(float degrees)
{
    if (!IsNear(degrees, 0.0f))
        m_IdentityMatrix = false;
    m_Placement[kTexEnvRotation] = degrees;
    RebuildMatrix();
}

void TexEnv::SetTransformComponent(int index, float value)
{
    if (index < 0 || index >= kTexEnvPlacementCount)
    {
        ErrorString(FormatString("Texture placement component %d does not exist", index));
        return;
    }
    // Values are not compared with neutral ones here, so even writing scale 1 clears the flag.
    m_IdentityMatrix = false;
    m_Placement[index] = value;
    if (m_Placement[kTexEnvRotation] != 0.0f)
    {
        RebuildMatrix();
        return;
    }
    // Without rotation only scale and translation change: animation sets these every frame.
    Matrix4x4f& m = m_Matrix.matrix;
    m.Get(0, 0) = m_Placement[kTexEnvScaleX];
    m.Get(1, 1) = m_Placement[kTexEnvScaleY];
    m.Get(0, 3) = m_Placement[kTexEnvOffsetX];
    m.Get(1, 3) = m_Placement[kTexEnvOffsetY];
}

void TexEnv::SetMatrix(const Matrix4x4f& matrix)
{
    // This literal lasts until SetScale, SetOffset, SetPivot or SetRotation rebuilds the matrix
    // from m_Placement.
    m_Matrix.matrix = matrix;
    m_Matrix.property = FastPropertyName();
    m_IdentityMatrix = false;
}

void TexEnv::SetMatrixProperty(FastPropertyName property)
{
    m_Matrix.property = property;
    if (property.IsValid())
        m_IdentityMatrix = false;
}

void TexEnv::ResetTextureTransform()
{
    m_Matrix = ShaderMatrixValue();
    m_IdentityMatrix = true;
    m_Placement[kTexEnvScaleX] = 1.0f;
    m_Placement[kTexEnvScaleY] = 1.0f;
    // Offset, pivot and rotation follow the two scales in the enum, so one loop clears them all.
    for (int i = kTexEnvOffsetX; i < kTexEnvPlacementCount; ++i)
        m_Placement[i] = 0.0f;
}

void TexEnv::SetTexGen(int texGen)
{
    m_TexGen = texGen;
}

void TexEnv::SetUVScale(float x, float y)
{
    m_UVScale[0] = x;
    m_UVScale[1] = y;
}

// Computes R * S * (uv - pivot) + pivot + offset, so scaling happens before rotation and the pivot
// point moves only by the offset. With scale 1, offset 0, pivot (0.5, 0.5) and 90 degrees, c is
// about 0 and s about 1, which maps (u, v) to (v, 1 - u).
void TexEnv::RebuildMatrix()
{
    const float sx = m_Placement[kTexEnvScaleX];
    const float sy = m_Placement[kTexEnvScaleY];
    const float ox = m_Placement[kTexEnvOffsetX];
    const float oy = m_Placement[kTexEnvOffsetY];
    const float px = m_Placement[kTexEnvPivotX];
    const float py = m_Placement[kTexEnvPivotY];
    float c = 1.0f;
    float s = 0.0f;
    if (m_Placement[kTexEnvRotation] != 0.0f)
    {
        const float radians = m_Placement[kTexEnvRotation] * 2.0f * 3.14159265358979323846f / 360.0f;
        c = std::cos(radians);
        s = std::sin(radians);
    }
    Matrix4x4f& m = m_Matrix.matrix;
    m.SetZero();
    m.Get(0, 0) = sx * c;
    m.Get(1, 0) = -sx * s;
    m.Get(0, 1) = sy * s;
    m.Get(1, 1) = sy * c;
    // The translation is offset plus pivot minus the scaled and rotated pivot: scale 2 with pivot
    // 0.5 gives 0.5 - 1 = -0.5, so u = 0.5 stays at 0.5.
    m.Get(0, 3) = ox + px - sx * c * px - sy * s * py;
    m.Get(1, 3) = oy + py + sx * s * px - sy * c * py;
    m.Get(2, 2) = 1.0f;
    m.Get(3, 3) = 1.0f;
}

void TexEnv::PrepareData(FastPropertyName property, const PropertySheet* properties, TextureStageData& out,
                         FastPropertyName matrixOverride)
{
    // A nonzero ID found here is stored, so later draws skip the lookup; m_AssignedTextureID stays
    // 0 to show that nothing was assigned.
    if (m_TextureID == 0)
    {
        m_TextureID = GetDefaultTextureID(m_DeclaredDimension);
        if (m_TextureDimension == kTexDimNone || m_TextureDimension == kTexDimAny)
            m_TextureDimension = kTexDim2D;
    }

    uint32_t flags = static_cast<uint32_t>(m_TextureDimension) & kTextureStageDimensionMask;
    out.textureID = m_TextureID;
    out.propertyID = property.index;

    bool identity;
    const Matrix4x4f* matrix;
    // Matrices that come from a property are not inspected, so both branches treat them as
    // non-identity.
    if (matrixOverride.IsValid())
    {
        matrix = &GetShaderMatrix(properties, matrixOverride);
        identity = false;
    }
    else
    {
        matrix = &m_Matrix.Evaluate(properties);
        identity = m_IdentityMatrix && !m_Matrix.RefersToProperty();
    }
    for (int i = 0; i < 16; ++i)
        out.matrix[i] = (*matrix)[i];

    out.scaleOffset[0] = m_Placement[kTexEnvScaleX];
    out.scaleOffset[1] = m_Placement[kTexEnvScaleY];
    out.scaleOffset[2] = m_Placement[kTexEnvOffsetX];
    out.scaleOffset[3] = m_Placement[kTexEnvOffsetY];

    // The scale goes into the copy in out; scaling the environment's or the sheet's own matrix
    // would compound with every draw.
    if (m_UVScale[0] != 1.0f || m_UVScale[1] != 1.0f)
    {
        // Rows 0 and 1 produce u and v (column-major: element column * 4 + row).
        for (int column = 0; column < 4; ++column)
        {
            out.matrix[column * 4 + 0] *= m_UVScale[0];
            out.matrix[column * 4 + 1] *= m_UVScale[1];
        }
        identity = false;
        out.scaleOffset[0] *= m_UVScale[0];
        out.scaleOffset[1] *= m_UVScale[1];
    }

    out.mipBias = m_MipBias;
    // Dimension code 2, generation mode 3 and an identity matrix pack into 0x2 | 0x30 | 0x100 =
    // 0x132, which ApplyTexEnvData takes apart with the same masks.
    flags |= (static_cast<uint32_t>(m_TexGen) << kTextureStageTexGenShift) & kTextureStageTexGenMask;
    if (identity)
        flags |= kTextureStageIdentityMatrix;
    out.flags = flags;
}

void ApplyTexEnvData(int unit, const TextureStageData& data)
{
    GfxDevice* device = GetGfxDevicePointer();
    if (device == nullptr)
        return;
    const TextureDimension dimension = static_cast<TextureDimension>(data.flags & kTextureStageDimensionMask);
    device->SetTexture(unit, data.textureID, dimension);
    // Units from this limit up still get their texture, scale, offset and bias, but no matrix or
    // coordinate generation.
    if (unit < kMaxTextureCoordinateUnits)
    {
        const TexGenMode texGen =
            static_cast<TexGenMode>((data.flags & kTextureStageTexGenMask) >> kTextureStageTexGenShift);
        device->SetTextureTransform(unit, dimension, texGen, (data.flags & kTextureStageIdentityMatrix) != 0,
                                    data.matrix);
    }
    device->SetTextureScaleOffsetValue(data.propertyID, data.scaleOffset);
    device->SetTextureBias(unit, data.mipBias);
}

bool IsTextureDimensionSupported(int dimension)
{
    if (dimension == kTexDim3D)
        return gGraphicsCaps.has3DTextures;
    if (dimension == kTexDimCube)
        return gGraphicsCaps.hasCubeMaps;
    return true;
}

TextureID GetDefaultTextureID(int dimension)
{
    return dimension >= 0 && dimension < kTexDimCount ? s_DefaultTextureIDs[dimension] : 0;
}

void SetDefaultTextureID(int dimension, TextureID textureID)
{
    if (dimension >= 0 && dimension < kTexDimCount)
        s_DefaultTextureIDs[dimension] = textureID;
}

const char* GetTextureDimensionName(int dimension)
{
    // Indexed by dimension code, so the order has to follow the codes, with kTexDimAny at 5.
    static const char* const kNames[kTexDimCount] = {"NONE", "1D", "2D", "3D", "cubemap", "any"};
    return dimension >= 0 && dimension < kTexDimCount ? kNames[dimension] : "unknown";
}
