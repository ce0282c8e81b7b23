// The Material, Shader and MaterialPropertyBlock members: material properties by name, passes for
// immediate drawing, materials made from shader text, the global shader values and keywords, and
// the small property blocks scripts fill for queued draws. Property names become the shader's
// interned property IDs on the way in.

#include <cstdint>
#include <mutex>
#include <string>

#include "External/korvex/Library/IntShader.h"
#include "External/korvex/Library/Pass.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/SubShader.h"
#include "External/korvex/Library/TexEnv.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Camera/RenderSetupUtility.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/BindingTypes.h"
#include "Runtime/Export/RenderingBindingSupport.h"
#include "Runtime/Export/ScriptPassState.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindings.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// The cast itself checks nothing: it relies on the binding being called with a Material's wrapper.
Material& UnwrapMaterial(MonoObject* self)
{
    return *static_cast<Material*>(UnwrapSelf(self));
}

// Fills the property's index directly from the interned name, so the same string leads to the same
// property in every member that takes a name.
FastPropertyName PropertyName(MonoString* name)
{
    FastPropertyName property;
    property.index = ManagedStringToPropertyName(name);
    return property;
}

// Links a material made for a script's `new Material(...)` and keeps it across level loads, as
// scripts expect of what they made while playing.
void AdoptScriptMaterial(MonoObject* mono, Material* material)
{
    // When creation failed there is nothing to link, and the managed object stays without a native
    // material.
    if (material == nullptr)
        return;
    DontDestroyOnLoadIfPlaying(material);
    LinkManagedWrapper(mono, material);
}
} // namespace

// ---- Material ----

MonoObject* Material_get_shader(MonoObject* self)
{
    return GetManagedWrapper(UnwrapMaterial(self).GetShader());
}

void Material_set_shader(MonoObject* self, MonoObject* value)
{
    // The argument is resolved against the Shader class ID, which is what the static cast relies
    // on.
    Shader* shader = static_cast<Shader*>(ResolveOptionalArgument(value, ClassID::Shader));
    UnwrapMaterial(self).SetShader(shader);
}

// The managed side passes the colour by reference, so the pointer must be valid for the length of
// the call. The same holds for the other members here that take a struct by pointer.
void Material_INTERNAL_CALL_SetColor(MonoObject* self, MonoString* propertyName, ColorRGBAf* color)
{
    UnwrapMaterial(self).SetColor(PropertyName(propertyName), *color);
}

ColorRGBAf Material_GetColor(MonoObject* self, MonoString* propertyName)
{
    return UnwrapMaterial(self).GetColor(PropertyName(propertyName));
}

void Material_SetTexture(MonoObject* self, MonoString* propertyName, MonoObject* texture)
{
    // A null texture is an accepted argument and is handed on as null, unlike in
    // Shader_SetGlobalTexture, where the texture is required.
    Texture* resolved = static_cast<Texture*>(ResolveOptionalArgument(texture, ClassID::Texture));
    UnwrapMaterial(self).SetTexture(PropertyName(propertyName), resolved);
}

MonoObject* Material_GetTexture(MonoObject* self, MonoString* propertyName)
{
    return GetManagedWrapper(UnwrapMaterial(self).GetTexture(PropertyName(propertyName)));
}

Vector2f Material_Internal_GetTextureOffset(MonoObject* self, MonoString* propertyName)
{
    return UnwrapMaterial(self).GetTextureOffset(PropertyName(propertyName));
}

Vector2f Material_Internal_GetTextureScale(MonoObject* self, MonoString* propertyName)
{
    return UnwrapMaterial(self).GetTextureScale(PropertyName(propertyName));
}

Vector2f Material_Internal_GetTexturePivot(MonoObject* self, MonoString* propertyName)
{
    return UnwrapMaterial(self).GetTexturePivot(PropertyName(propertyName));
}

void Material_INTERNAL_CALL_SetTextureOffset(MonoObject* self, MonoString* propertyName, Vector2f* offset)
{
    UnwrapMaterial(self).SetTextureOffset(PropertyName(propertyName), offset->x, offset->y);
}

void Material_INTERNAL_CALL_SetTextureScale(MonoObject* self, MonoString* propertyName, Vector2f* scale)
{
    UnwrapMaterial(self).SetTextureScale(PropertyName(propertyName), scale->x, scale->y);
}

void Material_INTERNAL_CALL_SetMatrix(MonoObject* self, MonoString* propertyName, Matrix4x4f* matrix)
{
    UnwrapMaterial(self).SetMatrix(PropertyName(propertyName), *matrix);
}

Matrix4x4f Material_GetMatrix(MonoObject* self, MonoString* propertyName)
{
    return UnwrapMaterial(self).GetMatrix(PropertyName(propertyName));
}

void Material_SetFloat(MonoObject* self, MonoString* propertyName, float value)
{
    UnwrapMaterial(self).SetFloat(PropertyName(propertyName), value);
}

float Material_GetFloat(MonoObject* self, MonoString* propertyName)
{
    return UnwrapMaterial(self).GetFloat(PropertyName(propertyName));
}

ScriptingBool Material_HasProperty(MonoObject* self, MonoString* propertyName)
{
    return ToScriptingBool(UnwrapMaterial(self).HasProperty(PropertyName(propertyName)));
}

MonoString* Material_GetTag(MonoObject* self, MonoString* tag, ScriptingBool searchFallbacks, MonoString* defaultValue)
{
    const Material& material = UnwrapMaterial(self);
    // Any nonzero searchFallbacks counts as true. The default value is converted whether or not
    // the tag is found, since the lookup takes it as an argument.
    return CreateManagedStringFromStdString(
        material.GetTag(ManagedStringToStdString(tag), searchFallbacks != 0, ManagedStringToStdString(defaultValue)));
}

void Material_Lerp(MonoObject* self, MonoObject* start, MonoObject* end, float t)
{
    // Both ends of the blend are required and are unwrapped before the receiver, so of several bad
    // objects the start material is met first.
    Material& from = *static_cast<Material*>(UnwrapRequiredArgument(start));
    Material& to = *static_cast<Material*>(UnwrapRequiredArgument(end));
    Material& material = UnwrapMaterial(self);
    // The results are dropped on purpose: whatever GetProperties prepares is then in place for all
    // three materials before the blend starts.
    from.GetProperties();
    to.GetProperties();
    material.GetProperties();
    // The factor is held to 0..1, so 1.5 blends as 1 and -0.2 as 0; the blend cannot overshoot
    // either end.
    material.Lerp(from, to, t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t));
}

// Selects a pass for the immediate drawing that follows and records its channels and shader in the
// shared script pass state. False means the pass was out of range, was switched off, or gave no
// channels.
ScriptingBool Material_SetPass(MonoObject* self, int32_t pass)
{
    Material& material = UnwrapMaterial(self);
    // With a count of 3 the accepted passes are 0, 1 and 2; a count of 0 refuses every pass.
    const int passCount = material.GetPassCount();
    // A negative pass is refused like one past the end: the shader's pass list would be read
    // before its start.
    if (pass < 0 || pass >= passCount)
    {
        LogRenderingBindingError(FormatString("Trying to access pass %d, but material '%s' subshader (0) has only %d "
                                              "valid passes.",
                                              pass, material.GetName(), passCount)
                                     .c_str(),
                                 material.GetInstanceID());
        return ToScriptingBool(false);
    }
    Shader* shader = material.GetShader();
    // The range check above must come first, because the pass number is used here to index the
    // subshader's passes.
    const Pass& shaderPass = shader->GetIntShader().GetSubShader(0).GetPass(pass);
    // A soft vegetation pass is skipped without an error while that setting is off. The return
    // comes before the shared state is touched, so the channels and shader of the previous pass
    // stay recorded.
    if ((shaderPass.GetOptions() & kPassOptionSoftVegetation) != 0 && !IsSoftVegetationOn())
        return ToScriptingBool(false);
    ScriptPassState& state = GetScriptPassState();
    // The result is stored even when it is null, so after a failed call the state no longer points
    // at the earlier pass's channels.
    state.channels = material.SetPass(pass);
    // The shader is remembered by ID and not by pointer, so the state holds nothing that dangles
    // if the shader is destroyed.
    state.shaderInstanceID = shader->GetInstanceID();
    return ToScriptingBool(state.channels != nullptr);
}

void Material_Internal_CreateWithString(MonoObject* mono, MonoString* contents)
{
    Material* material = Material::CreateMaterialFromText(ManagedStringToStdString(contents), 0);
    if (material != nullptr)
    {
        // The shader has to survive level loads together with the material, or the material would
        // be left without it. The material itself is marked in AdoptScriptMaterial.
        DontDestroyOnLoadIfPlaying(material->GetShader());
        // The awake call comes before the wrapper is linked, so the managed object is tied to a
        // material that has already been through it.
        material->AwakeAfterLoad(kAwakeCreatedAtRunTime);
    }
    // A null material may be passed on, as AdoptScriptMaterial ignores it.
    AdoptScriptMaterial(mono, material);
}

void Material_Internal_CreateWithShader(MonoObject* mono, MonoObject* shader)
{
    // The shader is required here, whereas Material_set_shader accepts null.
    Shader& resolved = *static_cast<Shader*>(UnwrapRequiredArgument(shader));
    AdoptScriptMaterial(mono, Material::CreateMaterial(&resolved, 0));
}

void Material_Internal_CreateWithMaterial(MonoObject* mono, MonoObject* source)
{
    // The source is taken as const and serves only as the model; the script's object is linked to
    // the new copy.
    const Material& resolved = *static_cast<Material*>(UnwrapRequiredArgument(source));
    AdoptScriptMaterial(mono, Material::CreateMaterialCopy(resolved, 0));
}

void Material_CopyPropertiesFromMaterial(MonoObject* self, MonoObject* mat)
{
    Material* source = static_cast<Material*>(ResolveOptionalArgument(mat, ClassID::Material));
    // The receiver is unwrapped before the null check because the error message needs its instance
    // ID. A null source leaves the material unchanged.
    Material& material = UnwrapMaterial(self);
    if (source == nullptr)
    {
        LogRenderingBindingError("Trying to copy properties from null material.", material.GetInstanceID());
        return;
    }
    material.CopyPropertiesFromMaterial(*source);
}

// ---- Shader ----

MonoObject* Shader_Find(MonoString* name)
{
    // Without a script mapper no name can be looked up, and the script gets null.
    ScriptMapper* mapper = GetScriptMapper();
    return mapper != nullptr ? GetManagedWrapper(mapper->FindShader(ManagedStringToStdString(name))) : nullptr;
}

MonoObject* Shader_FindBuiltin(MonoString* name)
{
    // This asks the built-in resource table and not the script mapper, so it can answer
    // differently from Shader_Find for the same name.
    return GetManagedWrapper(GetBuiltinResourceTable().GetResource(ClassID::Shader, ManagedStringToStdString(name)));
}

void Shader_EnableKeyword(MonoString* keyword)
{
    // Enabling and disabling must go through the same name-to-index lookup, so that one string
    // reaches one keyword in both.
    EnableShaderKeyword(GetShaderKeywordIndex(ManagedStringToStdString(keyword)));
}

void Shader_DisableKeyword(MonoString* keyword)
{
    DisableShaderKeyword(GetShaderKeywordIndex(ManagedStringToStdString(keyword)));
}

void Shader_INTERNAL_CALL_SetGlobalColor(MonoString* propertyName, ColorRGBAf* color)
{
    // The colour is set as a vector with r, g, b, a in x, y, z, w and no conversion on the way:
    // opaque red is set as (1, 0, 0, 1).
    GetGlobalProperties()->SetVector(PropertyName(propertyName), Vector4f(color->r, color->g, color->b, color->a));
}

void Shader_SetGlobalFloat(MonoString* propertyName, float value)
{
    GetGlobalProperties()->SetFloat(PropertyName(propertyName), value);
}

void Shader_SetGlobalTexture(MonoString* propertyName, MonoObject* tex)
{
    // The texture is required, so null cannot be used to clear a global texture.
    Texture& texture = *static_cast<Texture*>(UnwrapRequiredArgument(tex));
    // This is a local copy whose address is handed over below; it ends with this function, so the
    // sheet must take what it needs during the call.
    const ShaderTexture shaderTexture = texture.GetShaderTexture();
    GetGlobalProperties()->SetTexture(PropertyName(propertyName), &shaderTexture);
}

void Shader_INTERNAL_CALL_SetGlobalMatrix(MonoString* propertyName, Matrix4x4f* mat)
{
    GetGlobalProperties()->SetMatrix(PropertyName(propertyName), *mat);
}

namespace
{
// The global sheet's texture environment of the name; a name it holds none for is refused with an
// error rather than reaching a missing environment.
TexEnv* FindGlobalTexEnv(MonoString* propertyName, const char* member)
{
    const FastPropertyName name = PropertyName(propertyName);
    TexEnv* texEnv = GetGlobalProperties()->FindTexEnv(name);
    if (texEnv == nullptr)
        LogRenderingBindingError(FormatString("%s: no global texture '%s' is set", member,
                                              ManagedStringToStdString(propertyName).c_str())
                                     .c_str(),
                                 0);
    // Null tells the caller to do nothing more, since the error has already been logged. It
    // carries ID 0 because no object is involved.
    return texEnv;
}
} // namespace

void Shader_SetGlobalTexGenMode(MonoString* propertyName, int32_t mode)
{
    // The name must already have a texture environment in the global sheet, so the texture is set
    // before its mode; otherwise the mode is dropped after the logged error.
    if (TexEnv* texEnv = FindGlobalTexEnv(propertyName, "Shader.SetGlobalTexGenMode"))
        texEnv->SetTexGen(mode);
}

void Shader_SetGlobalTextureMatrixName(MonoString* propertyName, MonoString* matrixName)
{
    // Two names are at work: the first finds the environment, the second becomes the ID of the
    // matrix property it refers to. No matrix value passes through here;
    // Shader_INTERNAL_CALL_SetGlobalMatrix sets that.
    if (TexEnv* texEnv = FindGlobalTexEnv(propertyName, "Shader.SetGlobalTextureMatrixName"))
        texEnv->SetMatrixProperty(PropertyName(matrixName));
}

// ---- MaterialPropertyBlock ----

namespace
{
// The native side of a script's block: the records and the references the managed object holds.
struct ScriptPropertyBlock
{
    MaterialPropertyBlock block;
    // Guards the reference count only; the records in the block are read and written without it.
    std::mutex lock;
    // Starts at 0 and becomes 1 in MaterialPropertyBlock_InitBlock; the block is deleted when it
    // falls back to 0.
    int references = 0;
};

ScriptPropertyBlock* GetScriptBlock(MonoObject* self)
{
    if (self == nullptr)
        return nullptr;
    // The pointer is read directly behind the object header, so it must stay the first field of
    // the managed class.
    return ManagedObjectLayoutDetail::Read<ScriptPropertyBlock*>(self, kManagedObjectHeaderSize);
}
} // namespace

// The result points into the script's block and is not the caller's to delete. It is valid until
// the managed object's block is destroyed, and null before initialisation and afterwards.
MaterialPropertyBlock* GetNativePropertyBlock(MonoObject* managedBlock)
{
    ScriptPropertyBlock* block = GetScriptBlock(managedBlock);
    return block != nullptr ? &block->block : nullptr;
}

void MaterialPropertyBlock_InitBlock(MonoObject* self)
{
    // An object that already holds a block keeps it; replacing the pointer would leak the old
    // block and lose its records.
    if (self == nullptr || GetScriptBlock(self) != nullptr)
        return;
    ScriptPropertyBlock* block = new ScriptPropertyBlock();
    ManagedObjectLayoutDetail::Write<ScriptPropertyBlock*>(self, kManagedObjectHeaderSize, block);
    std::lock_guard<std::mutex> guard(block->lock);
    ++block->references;
}

void MaterialPropertyBlock_DestroyBlock(MonoObject* self)
{
    ScriptPropertyBlock* block = GetScriptBlock(self);
    if (block == nullptr)
        return;
    // The field is emptied before the count drops, so a second call finds null and returns, and
    // later additions through this object do nothing.
    ManagedObjectLayoutDetail::Write<ScriptPropertyBlock*>(self, kManagedObjectHeaderSize, nullptr);
    bool last = false;
    {
        // The guard needs its own scope: the mutex lives inside the block, so it must be unlocked
        // before the block is deleted.
        std::lock_guard<std::mutex> guard(block->lock);
        // With the single reference taken at initialisation the count goes from 1 to 0 and the
        // block is deleted.
        last = --block->references <= 0;
    }
    if (last)
        delete block;
}

// The name arrives as an already interned property ID and goes straight into the index, with no
// string lookup. An object without a native block is ignored, as in the other members that add
// values.
void MaterialPropertyBlock_AddFloat(MonoObject* self, int32_t nameID, float value)
{
    if (MaterialPropertyBlock* block = GetNativePropertyBlock(self))
    {
        FastPropertyName name;
        name.index = nameID;
        block->AddFloat(name, value);
    }
}

void MaterialPropertyBlock_INTERNAL_CALL_AddVector(MonoObject* self, int32_t nameID, Vector4f* value)
{
    if (MaterialPropertyBlock* block = GetNativePropertyBlock(self))
    {
        FastPropertyName name;
        name.index = nameID;
        block->AddVector(name, *value);
    }
}

void MaterialPropertyBlock_INTERNAL_CALL_AddColor(MonoObject* self, int32_t nameID, ColorRGBAf* value)
{
    // Colours are repacked as vectors and take the vector path, which also handles an object
    // without a native block.
    Vector4f vector(value->r, value->g, value->b, value->a);
    MaterialPropertyBlock_INTERNAL_CALL_AddVector(self, nameID, &vector);
}

void MaterialPropertyBlock_INTERNAL_CALL_AddMatrix(MonoObject* self, int32_t nameID, Matrix4x4f* value)
{
    if (MaterialPropertyBlock* block = GetNativePropertyBlock(self))
    {
        FastPropertyName name;
        name.index = nameID;
        block->AddMatrix(name, *value);
    }
}

void MaterialPropertyBlock_Clear(MonoObject* self)
{
    // Only the records are cleared; the native block and its reference stay, so a script can
    // refill the same object for another draw.
    if (MaterialPropertyBlock* block = GetNativePropertyBlock(self))
        block->Clear();
}
