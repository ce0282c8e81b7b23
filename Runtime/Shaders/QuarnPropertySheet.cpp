/*
 * Holds a material's saved textures, floats and colours by property name and moves them between
 * files, shader defaults and the run-time sheet. Shader defaults and other sheets only fill in
 * names that are missing, so values already saved win. AssignDefinedPropertiesTo goes the other
 * way and overlays the saved values on a sheet that already holds the shader's declared
 * properties.
 */
#include "Runtime/Shaders/QuarnPropertySheet.h"

#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/TexEnv.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraitsMath.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

template<class TransferFunction>
void QuarnTexEnv::Transfer(TransferFunction& transfer)
{
    // Only texture, scale and offset are stored. Pivot and rotation are not transferred, so they
    // do not survive a write and a read.
    transfer.Transfer(m_Texture, "m_Texture");
    transfer.Transfer(m_Scale, "m_Scale");
    transfer.Transfer(m_Offset, "m_Offset");
}

void QuarnTexEnv::SetPlacementComponent(int index, float value)
{
    // Indices 0-6 run in the order scale, offset, pivot, rotation; any other index changes
    // nothing.
    switch (index)
    {
    case kTexEnvScaleX: m_Scale.x = value; break;
    case kTexEnvScaleY: m_Scale.y = value; break;
    case kTexEnvOffsetX: m_Offset.x = value; break;
    case kTexEnvOffsetY: m_Offset.y = value; break;
    case kTexEnvPivotX: pivot[0] = value; break;
    case kTexEnvPivotY: pivot[1] = value; break;
    case kTexEnvRotation: rotation = value; break;
    default: break;
    }
}

// Every reader clears each map and inserts in stored order; a std::map keeps the first entry of
// a key, so the first of two equal names wins. A layout of another version is not read at all.
template<class TransferFunction>
void QuarnPropertySheet::Transfer(TransferFunction& transfer)
{
    transfer.SetFieldVersion(kCurrentVersion);
    if (!transfer.IsCurrentVersion())
    {
        // Entries held from before the read are dropped too, so a version mismatch leaves an empty
        // sheet rather than a mix of old and new values.
        Clear();
        return;
    }
    transfer.Transfer(m_TexEnvs, "m_TexEnvs");
    transfer.Transfer(m_Floats, "m_Floats");
    transfer.Transfer(m_Colors, "m_Colors");
}

// The template body is visible only in this source file, so each transfer type used elsewhere
// needs an instantiation here or it fails to link.
template void QuarnPropertySheet::Transfer(RemapReferencesTransfer& transfer);
template void QuarnPropertySheet::Transfer(BinaryReadTransfer& transfer);
template void QuarnPropertySheet::Transfer(SwappedBinaryReadTransfer& transfer);
template void QuarnPropertySheet::Transfer(BinaryWriteTransfer& transfer);
template void QuarnPropertySheet::Transfer(SafeBinaryRead& transfer);
template void QuarnPropertySheet::Transfer(TypeTreeBuildTransfer& transfer);

void QuarnPropertySheet::AssignDefinedPropertiesTo(PropertySheet& sheet) const
{
    // Only names the sheet already holds are touched: a saved value of a property the shader does
    // not declare (or declares with another type) stays out of the sheet.
    for (const auto& entry : sheet.GetFloats())
    {
        FastPropertyName name;
        name.index = entry.first;
        FloatMap::const_iterator saved = m_Floats.find(name);
        if (saved != m_Floats.end())
            sheet.SetFloat(name, saved->second);
    }
    // The sheet keeps vectors while the saved side keeps colours; x, y, z, w correspond to r, g,
    // b, a in both directions.
    for (const auto& entry : sheet.GetVectors())
    {
        FastPropertyName name;
        name.index = entry.first;
        ColorMap::const_iterator saved = m_Colors.find(name);
        if (saved != m_Colors.end())
        {
            const ColorRGBAf& c = saved->second;
            sheet.SetVector(name, Vector4f(c.r, c.g, c.b, c.a));
        }
    }
    for (const auto& entry : sheet.GetTextures())
    {
        FastPropertyName name;
        name.index = entry.first;
        TexEnvMap::const_iterator saved = m_TexEnvs.find(name);
        if (saved == m_TexEnvs.end())
            continue;
        const QuarnTexEnv& env = saved->second;
        // Resolving may load the texture. When it does not resolve, a null texture is passed, but
        // the saved scale, offset, pivot and rotation are still written.
        Texture* texture = env.m_Texture.ResolveChecked();
        ShaderTexture shaderTexture;
        if (texture != nullptr)
            shaderTexture = texture->GetShaderTexture();
        sheet.SetTextureWithPlacement(name, texture != nullptr ? &shaderTexture : nullptr, env.m_Scale.x,
                                      env.m_Scale.y, env.m_Offset.x, env.m_Offset.y, env.pivot[0], env.pivot[1],
                                      env.rotation);
    }
}

void QuarnPropertySheet::AddNewShaderProperties(const PropertySheet& shaderDefaults)
{
    for (const auto& entry : shaderDefaults.GetFloats())
    {
        FastPropertyName name;
        name.index = entry.first;
        // insert leaves an existing key alone, so a value saved under an earlier shader survives.
        // With 0.5 saved and a default of 1, the name keeps 0.5.
        m_Floats.insert(std::make_pair(name, entry.second));
    }
    for (const auto& entry : shaderDefaults.GetVectors())
    {
        FastPropertyName name;
        name.index = entry.first;
        const Vector4f& v = entry.second;
        m_Colors.insert(std::make_pair(name, ColorRGBAf(v.x, v.y, v.z, v.w)));
    }
    for (const auto& entry : shaderDefaults.GetTextures())
    {
        FastPropertyName name;
        name.index = entry.first;
        if (m_TexEnvs.count(name) != 0)
            continue;
        // The new entry's texture reference is not set from the defaults; only the placement is
        // taken over, and only when the default has a texEnv.
        QuarnTexEnv env;
        if (entry.second.texEnv != nullptr)
        {
            const Matrix4x4f& matrix = entry.second.texEnv->GetMatrix().matrix;
            // Scale is read from the matrix diagonal and offset from its fourth column. A matrix
            // with 2 and 3 on the diagonal and 0.5 and 0 in that column gives scale (2, 3) and
            // offset (0.5, 0). Pivot and rotation are not recovered from it.
            env.m_Scale = Vector2f(matrix.Get(0, 0), matrix.Get(1, 1));
            env.m_Offset = Vector2f(matrix.Get(0, 3), matrix.Get(1, 3));
        }
        m_TexEnvs.insert(std::make_pair(name, env));
    }
}

void QuarnPropertySheet::AddNewProperties(const QuarnPropertySheet& other)
{
    // Range insert skips names already present, so this sheet's own values win over the other's.
    // To take the other's values instead, the maps have to be emptied or assigned first.
    m_TexEnvs.insert(other.m_TexEnvs.begin(), other.m_TexEnvs.end());
    m_Floats.insert(other.m_Floats.begin(), other.m_Floats.end());
    m_Colors.insert(other.m_Colors.begin(), other.m_Colors.end());
}

void QuarnPropertySheet::Clear()
{
    m_TexEnvs.clear();
    m_Floats.clear();
    m_Colors.clear();
}

// The pointer leads into the map's own node, so writing through it changes the saved value. It
// stays valid while other names are added, but not after its entry is erased or the sheet is
// cleared. Null means the name is not saved; nothing is inserted by looking.
QuarnTexEnv* QuarnPropertySheet::FindTexEnv(FastPropertyName name)
{
    TexEnvMap::iterator found = m_TexEnvs.find(name);
    return found != m_TexEnvs.end() ? &found->second : nullptr;
}

float* QuarnPropertySheet::FindFloat(FastPropertyName name)
{
    FloatMap::iterator found = m_Floats.find(name);
    return found != m_Floats.end() ? &found->second : nullptr;
}

ColorRGBAf* QuarnPropertySheet::FindColor(FastPropertyName name)
{
    ColorMap::iterator found = m_Colors.find(name);
    return found != m_Colors.end() ? &found->second : nullptr;
}
