/*
 * Stores shader values in maps keyed by property ID and answers the lookups a draw makes. Writes
 * go through the setters into one sheet; reads go through the GetShader functions, which branch to
 * the device's built-in block for built-in names and otherwise try the given sheet, then the
 * global one, then a constant or an empty environment. Assigning a texture also fills a texel-size
 * vector, so the texture and vector maps are tied together by the name kept in the texture
 * property. The global sheet and default environments are shared state that exists between
 * InitShaderGlobals and CleanupShaderGlobals.
 */
#include "External/korvex/Library/PropertySheet.h"

#include <string>

#include "External/korvex/Library/IntShader.h"
#include "External/korvex/Library/ShaderTags.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
PropertySheet* s_GlobalProperties = nullptr;
TexEnv* s_DefaultTexEnvs[kTexDimCount] = {};

const float kZeroFloat = 0.0f;
// Lookups return references to this and to the identity matrix, so both need static lifetime.
const Vector4f kZeroVector;

// Built on the first call and kept from then on, which lets GetShaderMatrix hand out a reference
// to it.
const Matrix4x4f& IdentityMatrix()
{
    static const Matrix4x4f identity = [] {
        Matrix4x4f m;
        m.SetIdentity();
        return m;
    }();
    return identity;
}

// Asks for the device on each call instead of keeping the pointer, so a device that has gone or
// been replaced leaves nothing stale here. Null without a device, which callers must check.
BuiltinShaderParams* CurrentBuiltinParams()
{
    GfxDevice* device = GetGfxDevicePointer();
    return device != nullptr ? &device->GetBuiltinParamValues() : nullptr;
}

// The caller must already have checked that the name is of the built-in texture class; here the
// index is only tested against the size of that class.
TexEnv* BuiltinTexEnv(FastPropertyName name)
{
    BuiltinShaderParams* builtins = CurrentBuiltinParams();
    if (builtins == nullptr || name.BuiltinIndex() >= kBuiltinTexEnvParamCount)
        return nullptr;
    return builtins->GetWritableTexEnvParam(name.BuiltinIndex());
}

// An environment counts in a lookup only while it holds a texture, that is, a non-zero ID. For
// example, one holding a cube texture passes for kTexDimAny and for the cube dimension, but not
// for kTexDim2D.
bool Qualifies(const TexEnv* texEnv, int dimension)
{
    return texEnv != nullptr && texEnv->GetTextureID() != 0 &&
           (dimension == kTexDimAny || texEnv->GetTextureDimension() == dimension);
}
} // namespace

// The three value maps are copied before the body runs, so the texel-size vectors are already in
// m_Vectors when the loop resolves them. Textures need the loop because their environments are
// held by unique_ptr and must be cloned.
PropertySheet::PropertySheet(const PropertySheet& other)
    : m_Floats(other.m_Floats), m_Vectors(other.m_Vectors), m_Matrices(other.m_Matrices)
{
    for (const auto& entry : other.m_Textures)
    {
        // The source environment is dereferenced without a test: this relies on GetOrCreateTexEnv
        // and AddTexEnv filling the pointer as soon as they make an entry.
        TextureProperty& copy = m_Textures[entry.first];
        copy.texEnv.reset(new TexEnv(*entry.second.texEnv));
        if (!entry.second.texelSizeName.IsValid())
            continue;
        // Same name, this sheet's vector (or the same built-in one), with the source's values.
        copy.texelSizeName = entry.second.texelSizeName;
        // ResolveTexelSize is not const because it may insert a missing vector, hence the cast.
        // For a built-in name, source and target are the same device vector and the copy changes
        // nothing.
        const Vector4f* source = const_cast<PropertySheet&>(other).ResolveTexelSize(entry.second.texelSizeName);
        Vector4f* target = ResolveTexelSize(copy.texelSizeName);
        if (source != nullptr && target != nullptr)
            *target = *source;
    }
}

void PropertySheet::SetFloat(FastPropertyName name, float value)
{
    m_Floats[name.index] = value;
}

void PropertySheet::SetVector(FastPropertyName name, const Vector4f& value)
{
    m_Vectors[name.index] = value;
}

void PropertySheet::SetVectorComponents(FastPropertyName name, float x, float y, float z, float w)
{
    m_Vectors[name.index] = Vector4f(x, y, z, w);
}

void PropertySheet::SetVectorComponent(FastPropertyName name, int component, float value)
{
    // Tested before the map is touched, so a refused component does not leave a new vector behind.
    if (component < 0 || component > 3)
    {
        ErrorString(FormatString("Vector component %d of '%s' does not exist", component, name.GetName()));
        return;
    }
    m_Vectors[name.index][component] = value;
}

void PropertySheet::SetMatrix(FastPropertyName name, const Matrix4x4f& value)
{
    m_Matrices[name.index] = value;
}

TexEnv* PropertySheet::SetTexture(FastPropertyName name, const ShaderTexture* texture)
{
    return AssignTextureObject(name, texture, nullptr);
}

TexEnv* PropertySheet::SetTextureWithPlacement(FastPropertyName name, const ShaderTexture* texture, float scaleX,
                                               float scaleY, float offsetX, float offsetY, float pivotX, float pivotY,
                                               float rotation)
{
    // The order must follow the kTexEnv placement indices, because AssignTextureObject reads the
    // array through them.
    const float placement[kTexEnvPlacementCount] = {scaleX, scaleY, offsetX, offsetY, pivotX, pivotY, rotation};
    return AssignTextureObject(name, texture, placement);
}

// Common path of both texture setters. A null placement means "leave the placement alone", while a
// null texture still applies a given placement and then drops the link to the texel-size vector.
TexEnv* PropertySheet::AssignTextureObject(FastPropertyName name, const ShaderTexture* texture, const float* placement)
{
    TextureProperty& property = GetOrCreateTexEnv(name);
    TexEnv& texEnv = *property.texEnv;
    // Without a texture, ID 0 makes the environment fail Qualifies, so lookups move on to the
    // default or global texture.
    texEnv.AssignTexture(texture != nullptr ? texture->textureID : 0,
                         texture != nullptr ? texture->dimension : kTexDimNone, texture);
    // The placement belongs to the property, not to the texture: a saved tiling over the default
    // texture (nothing assigned) is drawn with that tiling too.
    if (placement != nullptr)
    {
        texEnv.SetOffset(placement[kTexEnvOffsetX], placement[kTexEnvOffsetY]);
        texEnv.SetScale(placement[kTexEnvScaleX], placement[kTexEnvScaleY]);
        texEnv.SetPivot(placement[kTexEnvPivotX], placement[kTexEnvPivotY]);
        texEnv.SetRotation(placement[kTexEnvRotation]);
    }
    if (texture == nullptr)
    {
        // Only the name is cleared; the vector stays in its map. The next assignment builds the
        // same name again and overwrites the vector's values.
        property.texelSizeName = FastPropertyName();
        return &texEnv;
    }
    // Must come before WriteTexelSize, which finds its target through the name set here.
    EnsureTexelSizeSlot(name, property);
    WriteTexelSize(property, Vector4f(texture->texelSizeX, texture->texelSizeY,
                                      static_cast<float>(texture->deviceWidth),
                                      static_cast<float>(texture->deviceHeight)));
    // Runs after the assignment, so the mismatch is logged but the new texture stays. A lookup for
    // the declared dimension will then pass over it, since Qualifies compares the texture's actual
    // dimension.
    if (texEnv.GetDeclaredDimension() != kTexDimAny && texEnv.GetDeclaredDimension() != texture->dimension)
    {
        ErrorString(FormatString("Error assigning %s texture to %s texture property '%s': Dimensions must match",
                                 GetTextureDimensionName(texture->dimension),
                                 GetTextureDimensionName(texEnv.GetDeclaredDimension()), name.GetName()));
    }
    return &texEnv;
}

TexEnv* PropertySheet::SetRawTexture(FastPropertyName name, TextureID textureID, int width, int height,
                                     float texelWidth, float texelHeight, float uvScaleX, float uvScaleY)
{
    TextureProperty& property = GetOrCreateTexEnv(name);
    TexEnv& texEnv = *property.texEnv;
    if (textureID == 0)
    {
        texEnv.AssignTexture(0, kTexDimNone, nullptr);
        property.texelSizeName = FastPropertyName();
        return &texEnv;
    }
    // With no texture object there are no sizes to read, which is why the caller passes them.
    // Lookups see a 2D texture, so one that wants another dimension passes over it.
    texEnv.AssignTexture(textureID, kTexDim2D, nullptr);
    texEnv.SetUVScale(uvScaleX, uvScaleY);
    EnsureTexelSizeSlot(name, property);
    WriteTexelSize(property, Vector4f(texelWidth, texelHeight, static_cast<float>(width), static_cast<float>(height)));
    return &texEnv;
}

void PropertySheet::SetTextureOffset(FastPropertyName name, float x, float y)
{
    // Creates the property if it is missing, as the other transform setters below do, so a
    // placement can be set before any texture is.
    GetOrCreateTexEnv(name).texEnv->SetOffset(x, y);
}

void PropertySheet::SetTextureScale(FastPropertyName name, float x, float y)
{
    GetOrCreateTexEnv(name).texEnv->SetScale(x, y);
}

void PropertySheet::SetTextureRotation(FastPropertyName name, float degrees)
{
    GetOrCreateTexEnv(name).texEnv->SetRotation(degrees);
}

void PropertySheet::SetTextureTransformComponent(FastPropertyName name, int index, float value)
{
    GetOrCreateTexEnv(name).texEnv->SetTransformComponent(index, value);
}

// Writes into this sheet, which may itself be a or b: its existing keys are overwritten in place,
// and b's value is read out before the result is stored. Example with t = 0.25: a holds 2 and b
// holds 6, giving 0.25 * 6 + 0.75 * 2 = 3; if b lacks the value, the result is 1.5.
void PropertySheet::Lerp(const PropertySheet& a, const PropertySheet& b, float t)
{
    for (const auto& entry : a.m_Floats)
    {
        auto other = b.m_Floats.find(entry.first);
        const float target = other != b.m_Floats.end() ? other->second : 0.0f;
        m_Floats[entry.first] = t * target + (1.0f - t) * entry.second;
    }
    for (const auto& entry : a.m_Vectors)
    {
        auto other = b.m_Vectors.find(entry.first);
        // Copied, not referenced, so writing the result cannot alter b's components halfway
        // through when this sheet is b.
        const Vector4f target = other != b.m_Vectors.end() ? other->second : Vector4f();
        Vector4f& result = m_Vectors[entry.first];
        for (int i = 0; i < 4; ++i)
            result[i] = entry.second[i] * (1.0f - t) + target[i] * t;
    }
}

// Looks at this sheet alone, not at the global sheet or built-in values. Texel-size vectors made
// by a texture assignment count as properties too.
bool PropertySheet::HasProperty(FastPropertyName name) const
{
    return m_Floats.count(name.index) != 0 || m_Vectors.count(name.index) != 0 ||
           m_Matrices.count(name.index) != 0 || m_Textures.count(name.index) != 0;
}

// Null means absent, which lets callers tell a stored 0 from a missing value. The pointer goes
// into a map node, so adding other properties does not invalidate it.
const float* PropertySheet::FindFloat(FastPropertyName name) const
{
    auto found = m_Floats.find(name.index);
    return found != m_Floats.end() ? &found->second : nullptr;
}

const Vector4f* PropertySheet::FindVector(FastPropertyName name) const
{
    auto found = m_Vectors.find(name.index);
    return found != m_Vectors.end() ? &found->second : nullptr;
}

const Matrix4x4f* PropertySheet::FindMatrix(FastPropertyName name) const
{
    auto found = m_Matrices.find(name.index);
    return found != m_Matrices.end() ? &found->second : nullptr;
}

TexEnv* PropertySheet::FindTexEnv(FastPropertyName name) const
{
    auto found = m_Textures.find(name.index);
    return found != m_Textures.end() ? found->second.texEnv.get() : nullptr;
}

PropertySheet::TextureProperty& PropertySheet::GetOrCreateTexEnv(FastPropertyName name)
{
    // Indexing inserts an entry with a null environment when the name is new; it is filled at
    // once, because the rest of the class dereferences it unchecked.
    TextureProperty& property = m_Textures[name.index];
    if (property.texEnv == nullptr)
        property.texEnv.reset(new TexEnv());
    return property;
}

// Returns the environment the sheet ends up with, which is the earlier one, not a copy of the
// argument, when the property already existed.
TexEnv* PropertySheet::AddTexEnv(FastPropertyName name, const TexEnv& texEnv)
{
    TextureProperty& property = m_Textures[name.index];
    if (property.texEnv == nullptr)
        property.texEnv.reset(new TexEnv(texEnv));
    return property.texEnv.get();
}

TexEnv* PropertySheet::GetTexEnvForCombiner(FastPropertyName textureProperty, const PropertySheet* properties)
{
    return GetShaderTexEnv(properties, textureProperty, kTexDimAny);
}

void PropertySheet::EnsureTexelSizeSlot(FastPropertyName name, TextureProperty& property)
{
    // The name survives from one texture to the next, so replacing a texture skips the string
    // building below. It is built again only after the texture was taken away.
    if (property.texelSizeName.IsValid())
        return;
    // For a property "_MainTex" this gives "_MainTex_TexelSize".
    const std::string texelSizeText = std::string(name.GetName()) + "_TexelSize";
    property.texelSizeName.Init(texelSizeText);
    // A built-in vector lives on the device and needs no entry here. A vector already in the sheet
    // is kept, because the caller writes the real size straight afterwards.
    if (!property.texelSizeName.IsBuiltinVector() && m_Vectors.find(property.texelSizeName.index) == m_Vectors.end())
        m_Vectors[property.texelSizeName.index] = Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
}

Vector4f* PropertySheet::ResolveTexelSize(FastPropertyName texelSizeName)
{
    if (texelSizeName.IsBuiltinVector())
    {
        BuiltinShaderParams* builtins = CurrentBuiltinParams();
        if (builtins == nullptr || texelSizeName.BuiltinIndex() >= kBuiltinVectorParamCount)
            return nullptr;
        return &builtins->GetWritableVectorParam(texelSizeName.BuiltinIndex());
    }
    auto found = m_Vectors.find(texelSizeName.index);
    // Recreates a missing vector with the same starting value as EnsureTexelSizeSlot, so a name
    // that is not built-in always resolves.
    if (found == m_Vectors.end())
        found = m_Vectors.emplace(texelSizeName.index, Vector4f(1.0f, 1.0f, 0.0f, 0.0f)).first;
    return &found->second;
}

void PropertySheet::WriteTexelSize(const TextureProperty& property, const Vector4f& value)
{
    // The target is looked up at each write, not stored as a pointer. Without a device, a built-in
    // target is null and the value is dropped.
    Vector4f* target = ResolveTexelSize(property.texelSizeName);
    if (target != nullptr)
        *target = value;
}

float GetShaderFloat(const PropertySheet* properties, FastPropertyName name)
{
    if (!name.IsValid())
        return 0.0f;
    if (name.IsBuiltin())
    {
        // Built-in values have no separate float class here: a float read takes the x component of
        // a built-in vector, and other classes read as 0.
        if (!name.IsBuiltinVector() || name.BuiltinIndex() >= kBuiltinVectorParamCount)
            return 0.0f;
        const BuiltinShaderParams* builtins = CurrentBuiltinParams();
        return builtins != nullptr ? builtins->GetVectorParam(name.BuiltinIndex()).x : 0.0f;
    }
    const float* found = properties != nullptr ? properties->FindFloat(name) : nullptr;
    // The test is on the pointer, not the value, so a 0 stored in the material's sheet still hides
    // the global value.
    if (found == nullptr && s_GlobalProperties != nullptr)
        found = s_GlobalProperties->FindFloat(name);
    return found != nullptr ? *found : kZeroFloat;
}

// The reference may point into a sheet or the device's block, so it shows later writes to that
// value and must not be kept beyond its owner. The same holds for GetShaderMatrix.
const Vector4f& GetShaderVector(const PropertySheet* properties, FastPropertyName name)
{
    if (!name.IsValid())
        return kZeroVector;
    if (name.IsBuiltin())
    {
        if (!name.IsBuiltinVector() || name.BuiltinIndex() >= kBuiltinVectorParamCount)
            return kZeroVector;
        const BuiltinShaderParams* builtins = CurrentBuiltinParams();
        return builtins != nullptr ? builtins->GetVectorParam(name.BuiltinIndex()) : kZeroVector;
    }
    const Vector4f* found = properties != nullptr ? properties->FindVector(name) : nullptr;
    if (found == nullptr && s_GlobalProperties != nullptr)
        found = s_GlobalProperties->FindVector(name);
    return found != nullptr ? *found : kZeroVector;
}

const Matrix4x4f& GetShaderMatrix(const PropertySheet* properties, FastPropertyName name)
{
    if (!name.IsValid())
        return IdentityMatrix();
    // A built-in name is settled inside this branch and never falls through to the sheets, even
    // when it is of the wrong class or there is no device.
    if (name.IsBuiltin())
    {
        if (!name.IsBuiltinMatrix() || name.BuiltinIndex() >= kBuiltinMatrixPropertyCount)
            return IdentityMatrix();
        const BuiltinShaderParams* builtins = CurrentBuiltinParams();
        return builtins != nullptr ? builtins->GetMatrixParam(name.BuiltinIndex()) : IdentityMatrix();
    }
    const Matrix4x4f* found = properties != nullptr ? properties->FindMatrix(name) : nullptr;
    if (found == nullptr && s_GlobalProperties != nullptr)
        found = s_GlobalProperties->FindMatrix(name);
    return found != nullptr ? *found : IdentityMatrix();
}

TexEnv* GetShaderTexEnv(const PropertySheet* properties, FastPropertyName name, int dimension)
{
    if (name.IsBuiltin())
    {
        TexEnv* builtin = name.IsBuiltinTexEnv() ? BuiltinTexEnv(name) : nullptr;
        // A built-in environment without a fitting texture goes directly to the empty default;
        // neither sheet is asked.
        return Qualifies(builtin, dimension) ? builtin : GetDefaultTexEnv(dimension);
    }
    if (name.IsValid())
    {
        TexEnv* own = properties != nullptr ? properties->FindTexEnv(name) : nullptr;
        if (Qualifies(own, dimension))
            return own;
        // Reached when the sheet's own environment is empty or its texture has the wrong
        // dimension. The default texture is named, not held, and is looked up among the built-ins
        // or in the global sheet, never in the material's sheet.
        if (own != nullptr && own->GetDefaultTexture().IsValid())
        {
            const FastPropertyName defaultName = own->GetDefaultTexture();
            TexEnv* fallback = nullptr;
            if (defaultName.IsBuiltinTexEnv())
                fallback = BuiltinTexEnv(defaultName);
            else if (!defaultName.IsBuiltin() && s_GlobalProperties != nullptr)
                fallback = s_GlobalProperties->FindTexEnv(defaultName);
            if (Qualifies(fallback, dimension))
                return fallback;
        }
        // Tried even when the sheet has the property, as long as neither its own texture nor its
        // default one fitted.
        TexEnv* global = s_GlobalProperties != nullptr ? s_GlobalProperties->FindTexEnv(name) : nullptr;
        if (Qualifies(global, dimension))
            return global;
    }
    // Invalid names come straight here. The result holds no texture, and is null if the dimension
    // is out of range or the globals are not set up.
    return GetDefaultTexEnv(dimension);
}

// Unlike GetShaderTexEnv, this stops at the first environment found, whether or not it holds a
// texture. An empty one in the material's sheet therefore hides a textured one in the global
// sheet, and its own dimension and generation mode are reported.
void GetShaderTexEnvInfo(const PropertySheet* properties, FastPropertyName name, int& outDimension, int& outTexGen)
{
    const TexEnv* found = nullptr;
    if (name.IsBuiltin())
        found = name.IsBuiltinTexEnv() ? BuiltinTexEnv(name) : nullptr;
    else if (name.IsValid())
    {
        found = properties != nullptr ? properties->FindTexEnv(name) : nullptr;
        if (found == nullptr && s_GlobalProperties != nullptr)
            found = s_GlobalProperties->FindTexEnv(name);
    }
    outDimension = found != nullptr ? found->GetTextureDimension() : -1;
    outTexGen = found != nullptr ? found->GetTexGen() : -1;
}

void InitShaderGlobals()
{
    // The sheet pointer doubles as the "already set up" mark, so a repeated call neither leaks the
    // environments nor resets the LOD limit.
    if (s_GlobalProperties != nullptr)
        return;
    s_GlobalProperties = new PropertySheet();
    // The largest signed 32-bit value, so no int LOD can lie above the limit at start.
    SetGlobalMaximumShaderLOD(2147483647);
    for (int dimension = 0; dimension < kTexDimCount; ++dimension)
    {
        // The array index is the dimension code, which is what GetDefaultTexEnv relies on.
        s_DefaultTexEnvs[dimension] = new TexEnv(dimension, FastPropertyName(), FastPropertyName(), kTexGenDisabled);
    }
}

void CleanupShaderGlobals()
{
    CleanupShaderTags();
    delete s_GlobalProperties;
    s_GlobalProperties = nullptr;
    // Iterates by reference so that the array slots themselves become null; GetDefaultTexEnv then
    // returns null, and InitShaderGlobals can run again.
    for (TexEnv*& texEnv : s_DefaultTexEnvs)
    {
        delete texEnv;
        texEnv = nullptr;
    }
}

PropertySheet* GetGlobalProperties()
{
    return s_GlobalProperties;
}

TexEnv* GetDefaultTexEnv(int dimension)
{
    // The range test guards the array, as callers pass the dimension they were given without
    // checking it.
    return dimension >= 0 && dimension < kTexDimCount ? s_DefaultTexEnvs[dimension] : nullptr;
}
