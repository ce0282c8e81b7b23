#pragma once

// The values shaders read by property name: floats, vectors (colours too), matrices and texture
// environments, each keyed by the ID of its FastPropertyName. Every material owns a sheet, every
// parsed shader keeps one with its defaults, and one process-wide global sheet holds what scripts
// and the render pipeline set for all shaders at once. A pass reads each value from the
// material's sheet first, then from the global sheet; names of built-in values never reach a
// sheet: they are read from the device's block of built-in values.
//
// Setting a texture also writes the texture's texel-size vector (the property name followed by
// "_TexelSize": 1/width, 1/height, device width, device height) when the texture is assigned, so
// drawing does no string work.
//
// Main thread only.

#include <map>
#include <memory>

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/ShaderTexture.h"
#include "External/korvex/Library/TexEnv.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

class PropertySheet
{
public:
    struct TextureProperty
    {
        std::unique_ptr<TexEnv> texEnv;
        // The vector the texture's texel size goes to: a built-in vector of the device, or a
        // vector of this sheet; -1 while there is none. Held by name, so it can neither dangle
        // when a device goes nor when the sheet's vectors change.
        FastPropertyName texelSizeName;
    };
    typedef std::map<int32_t, float> Floats;
    typedef std::map<int32_t, Vector4f> Vectors;
    typedef std::map<int32_t, Matrix4x4f> Matrices;
    typedef std::map<int32_t, TextureProperty> Textures;

    PropertySheet() = default;
    // Copies every value; each texture environment is copied (joining its texture's users) and
    // keeps its texel-size vector.
    PropertySheet(const PropertySheet& other);
    PropertySheet& operator=(const PropertySheet&) = delete;
    ~PropertySheet() = default;

    void SetFloat(FastPropertyName name, float value);
    void SetVector(FastPropertyName name, const Vector4f& value);
    void SetVectorComponents(FastPropertyName name, float x, float y, float z, float w);
    // One component 0..3; a missing vector starts as (0, 0, 0, 0). Other components are refused.
    void SetVectorComponent(FastPropertyName name, int component, float value);
    void SetMatrix(FastPropertyName name, const Matrix4x4f& value);

    // Null takes the texture away: the environment shows its default texture and the texel-size
    // vector keeps its last value. A texture of another dimension than the one the property was
    // declared with is assigned anyway and reported.
    TexEnv* SetTexture(FastPropertyName name, const ShaderTexture* texture);
    // SetTexture and the placement; the placement is taken with or without a texture, so a
    // saved tiling shows on the property's default texture too.
    TexEnv* SetTextureWithPlacement(FastPropertyName name, const ShaderTexture* texture, float scaleX, float scaleY,
                                    float offsetX, float offsetY, float pivotX, float pivotY, float rotation);
    // A device texture without a texture object (render buffers), taken as 2D; ID 0 takes it away.
    TexEnv* SetRawTexture(FastPropertyName name, TextureID textureID, int width, int height, float texelWidth,
                          float texelHeight, float uvScaleX, float uvScaleY);
    void SetTextureOffset(FastPropertyName name, float x, float y);
    void SetTextureScale(FastPropertyName name, float x, float y);
    void SetTextureRotation(FastPropertyName name, float degrees);
    void SetTextureTransformComponent(FastPropertyName name, int index, float value);

    // For each float and vector of a: t of b's value (0 when b lacks it) plus 1 - t of a's.
    // Values only b holds, matrices and textures are left as they are.
    void Lerp(const PropertySheet& a, const PropertySheet& b, float t);

    bool HasProperty(FastPropertyName name) const;
    const float* FindFloat(FastPropertyName name) const;
    const Vector4f* FindVector(FastPropertyName name) const;
    const Matrix4x4f* FindMatrix(FastPropertyName name) const;
    // Environments may change while the sheet is read: drawing substitutes default textures.
    TexEnv* FindTexEnv(FastPropertyName name) const;
    // Created with a default environment (no texture, declared "any") when missing.
    TextureProperty& GetOrCreateTexEnv(FastPropertyName name);
    // Adds a texture property with its declared environment (a shader's defaults); a property that
    // exists is left as it is.
    TexEnv* AddTexEnv(FastPropertyName name, const TexEnv& texEnv);

    const Floats& GetFloats() const { return m_Floats; }
    const Vectors& GetVectors() const { return m_Vectors; }
    const Matrices& GetMatrices() const { return m_Matrices; }
    const Textures& GetTextures() const { return m_Textures; }

    // The environment a fixed-function texture stage samples (GetShaderTexEnv, any dimension).
    // Nothing is changed: a stage's matrix property goes into that draw's record only
    // (PrepareData's matrix override).
    static TexEnv* GetTexEnvForCombiner(FastPropertyName textureProperty, const PropertySheet* properties);

private:
    // SetTexture, and SetTextureWithPlacement with its seven placement values (TexEnvPlacement order).
    TexEnv* AssignTextureObject(FastPropertyName name, const ShaderTexture* texture, const float* placement);
    void EnsureTexelSizeSlot(FastPropertyName name, TextureProperty& property);
    void WriteTexelSize(const TextureProperty& property, const Vector4f& value);
    // The vector a texel-size name refers to; null for a built-in one without a device.
    Vector4f* ResolveTexelSize(FastPropertyName texelSizeName);

    Floats m_Floats;
    Vectors m_Vectors;
    Matrices m_Matrices;
    Textures m_Textures;
};

// What a pass reads, from the sheet (may be null), then the global sheet. Built-in names read
// the device's block (none without a device); a built-in name of another class than the lookup's
// reads as not found. Not found: 0, (0, 0, 0, 0), identity.
float GetShaderFloat(const PropertySheet* properties, FastPropertyName name);
const Vector4f& GetShaderVector(const PropertySheet* properties, FastPropertyName name);
const Matrix4x4f& GetShaderMatrix(const PropertySheet* properties, FastPropertyName name);
// The first environment with a texture of the wanted dimension (kTexDimAny: any): the built-in
// one for a built-in name; else the sheet's, then its default texture's, then the global
// sheet's; else the empty default environment of that dimension. Never null for 0..5.
TexEnv* GetShaderTexEnv(const PropertySheet* properties, FastPropertyName name, int dimension);
// The dimension and texture-coordinate generation of the property's environment; -1 and -1
// when there is none.
void GetShaderTexEnvInfo(const PropertySheet* properties, FastPropertyName name, int& outDimension,
                         int& outTexGen);

// The global sheet and the six default environments, created once at graphics start-up and
// deleted at shut-down. Null before and after.
void InitShaderGlobals();
void CleanupShaderGlobals();
PropertySheet* GetGlobalProperties();
// The empty environment of a dimension code 0..5; null outside, or before InitShaderGlobals.
TexEnv* GetDefaultTexEnv(int dimension);
