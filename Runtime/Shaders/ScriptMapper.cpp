/*
 * Turns a shader name into a Shader asset, and for the shader language into the IntShader built
 * from it. A request from the language enters through the installed callback, fetches the manager,
 * searches its map under the given name and then under a translated old name, and ends by asking
 * the found shader for its IntShader. That last step may parse the shader, whose own fallbacks can
 * re-enter this path. The map is the manager's one piece of state; the translation table is
 * constant.
 */
#include "Runtime/Shaders/ScriptMapper.h"

#include <cstring>

#include "External/korvex/Library/ShaderLookup.h"
#include "External/korvex/Library/ShaderParser.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Shaders/Shader.h"

QUARN_IMPLEMENT_OBJECT_CLASS(ScriptMapper)

namespace
{
struct LegacyShaderName
{
    const char* oldName; // compared exactly: the leading spaces are part of the old names
    const char* currentName;
};

// Each row leads straight to the final name, because a translated name is not translated again:
// "Lightmapped/Glossy" must give "Legacy Shaders/Lightmapped/Specular", since
// "Lightmapped/Specular" is itself an old name.
const LegacyShaderName kLegacyShaderNames[] = {
    {" VertexLit", "VertexLit"},
    {" Diffuse", "Diffuse"},
    {" Glossy", "Specular"},
    {" Bumped", "Bumped Diffuse"},
    {" BumpedSpecular", "Bumped Specular"},
    {"ParallaxBump/Diffuse", "Parallax Diffuse"},
    {"ParallaxBump/Specular", "Parallax Specular"},
    {"Alpha/VertexLit", "Transparent/VertexLit"},
    {"Alpha/Diffuse", "Transparent/Diffuse"},
    {"Alpha/Glossy", "Transparent/Specular"},
    {"Alpha/Bumped", "Transparent/Bumped Diffuse"},
    {"Alpha/BumpedSpecular", "Transparent/Bumped Specular"},
    {"ParallaxBump/AlphaDiffuse", "Transparent/Parallax Diffuse"},
    {"ParallaxBump/AlphaSpecular", "Transparent/Parallax Specular"},
    {"Reflective/Glossy", "Reflective/Specular"},
    {"Reflective/Bumped", "Reflective/Bumped Diffuse"},
    {"Reflective/BumpedSpecular", "Reflective/Bumped Specular"},
    {"ParallaxBump/ReflectDiffuse", "Reflective/Parallax Diffuse"},
    {"ParallaxBump/ReflectSpecular", "Reflective/Parallax Specular"},
    {"Lightmapped/Glossy", "Legacy Shaders/Lightmapped/Specular"},
    {"Lightmapped/Bumped", "Legacy Shaders/Lightmapped/Bumped Diffuse"},
    {"Lightmapped/BumpedSpecular", "Legacy Shaders/Lightmapped/Bumped Specular"},
    {"Lightmapped/VertexLit", "Legacy Shaders/Lightmapped/VertexLit"},
    {"Lightmapped/Diffuse", "Legacy Shaders/Lightmapped/Diffuse"},
    {"Lightmapped/Specular", "Legacy Shaders/Lightmapped/Specular"},
    {"Lightmapped/Bumped Diffuse", "Legacy Shaders/Lightmapped/Bumped Diffuse"},
    {"Lightmapped/Bumped Specular", "Legacy Shaders/Lightmapped/Bumped Specular"},
    {"Diffuse Fast", "Legacy Shaders/Diffuse Fast"},
    {"Self-Illumin/Glossy", "Self-Illumin/Specular"},
    {"Self-Illumin/Bumped", "Self-Illumin/Bumped Diffuse"},
    {"Self-Illumin/BumpedSpecular", "Self-Illumin/Bumped Specular"},
    {"ParallaxBump/IlluminDiffuse", "Self-Illumin/Parallax Diffuse"},
    {"ParallaxBump/IlluminSpecular", "Self-Illumin/Parallax Specular"},
    {" DiffuseDetail", "Diffuse Detail"},
    {" Diffuse (fast)", "Legacy Shaders/Diffuse Fast"},
    {" Decal", "Decal"},
};

// Adapts the out-parameter form to the result struct the callback returns; a miss gives a null
// shader with ID 0.
ShaderLookupResult LookUpShaderForShaderLanguage(const std::string& name)
{
    ShaderLookupResult result;
    result.shader = FindIntShaderByName(name, &result.instanceID);
    return result;
}
} // namespace

const char* FindLegacyShaderName(const std::string& oldName)
{
    for (const LegacyShaderName& row : kLegacyShaderNames)
    {
        if (oldName == row.oldName)
            return row.currentName;
    }
    return nullptr;
}

ScriptMapper::ScriptMapper(ObjectAllocator& allocator, ObjectCreationMode mode) : GlobalGameManager(allocator, mode)
{
}

template<class TransferFunction>
void ScriptMapper::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Shaders, "m_Shaders");
}

QUARN_IMPLEMENT_TRANSFER(ScriptMapper)

Shader* ScriptMapper::FindShader(const std::string& name) const
{
    // The given name goes first, so a shader really registered as "Alpha/Diffuse" wins over the
    // translation to "Transparent/Diffuse".
    if (Shader* shader = m_Shaders.Find(name))
        return shader;
    const char* currentName = FindLegacyShaderName(name);
    return currentName != nullptr ? m_Shaders.Find(currentName) : nullptr;
}

void ScriptMapper::RemoveShader(const Shader* shader)
{
    // Entries are matched by instance ID rather than by name, which lets ~Shader call this without
    // knowing the names it was added under. A null shader is passed on as ID 0.
    m_Shaders.Remove(shader != nullptr ? shader->GetInstanceID() : 0);
}

ScriptMapper* GetScriptMapper()
{
    return DynamicObjectCast<ScriptMapper>(GetGameManager(kScriptMapperSlot));
}

IntShader* FindIntShaderByName(const std::string& name, int* outInstanceID)
{
    // Cleared before any early return, so a caller never reads a stale ID after a miss.
    if (outInstanceID != nullptr)
        *outInstanceID = 0;
    ScriptMapper* mapper = GetScriptMapper();
    if (mapper == nullptr)
        return nullptr;
    // Loading the shader may parse it, which overwrites the name the caller's parse is reading.
    const std::string savedName = GetCurrentShaderName();
    Shader* shader = mapper->FindShader(name);
    SetCurrentShaderName(savedName);
    if (shader == nullptr)
        return nullptr;
    // The ID is that of the shader found, even when the IntShader returned below is the shared
    // default one, so the two need not belong together.
    if (outInstanceID != nullptr)
        *outInstanceID = shader->GetInstanceID();
    return &shader->GetIntShaderForLookup();
}

void InstallScriptMapperShaderLookup()
{
    SetFindShaderByName(&LookUpShaderForShaderLanguage);
}

void RemoveScriptMapperShaderLookup()
{
    SetFindShaderByName(nullptr);
}
