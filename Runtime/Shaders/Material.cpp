/*
 * Keeps two sets of values for a material: the saved ones that are stored with it, and a run-time
 * sheet made by the shader with the saved values laid over it. The sheet is built on demand by
 * GetProperties and dropped on load or release. Color, float and texture setters write the sheet
 * and, where a saved entry exists, that entry too, so the change survives a rebuild. Building also
 * refreshes a queue that was not set explicitly and enters the material in its stored shader's
 * user list. Passes are applied with this sheet.
 */
#include "Runtime/Shaders/Material.h"

#include "External/korvex/Library/IntShader.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderTags.h"
#include "External/korvex/Library/SubShader.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

QUARN_IMPLEMENT_OBJECT_CLASS(Material)

namespace
{
// Hide in hierarchy, don't save, not editable.
const int kHiddenObjectFlags = 13;

// AwakeAfterLoad drops the sheet that ResetToDefaults has just built, so callers assign the shader
// and saved values and then call BuildProperties themselves.
Material* NewMaterial(int hideFlags)
{
    Material* material = static_cast<Material*>(CreateObjectOfClass(ClassID::Material));
    if (material == nullptr)
        return nullptr;
    material->SetHideFlags(hideFlags);
    material->ResetToDefaults();
    material->AwakeAfterLoad(kAwakeCreatedAtRunTime);
    return material;
}
} // namespace

Material::Material(ObjectAllocator& allocator, ObjectCreationMode mode) : NamedObject(allocator, mode)
{
}

// The sheet and the node go with the material; the node leaves the shader's list on its own.
Material::~Material() = default;

// Stored as version 3: the name, the shader reference, then the saved properties. A material
// stored with another version keeps its shader but not its saved values, which the reader could
// not interpret.
template<class TransferFunction>
void Material::Transfer(TransferFunction& transfer)
{
    transfer.SetFieldVersion(kCurrentVersion);
    Super::Transfer(transfer);
    transfer.Transfer(m_Shader, "m_Shader");
    if (transfer.IsCurrentVersion())
        transfer.Transfer(m_SavedProperties, "m_SavedProperties");
    else
        m_SavedProperties.Clear();
}

QUARN_IMPLEMENT_TRANSFER(Material)

void Material::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    // The loaded shader and values may differ from those the sheet was built from, so it is
    // dropped here and rebuilt by the next GetProperties.
    m_Properties.reset();
    LeaveShaderList();
}

void Material::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_Properties.reset();
    LeaveShaderList();
    m_SavedProperties.Clear();
    // The shader reference is not changed here. A material without a usable shader takes the error
    // shader's defaults.
    Shader* shader = GetShader();
    if (shader != nullptr)
        m_SavedProperties.AddNewShaderProperties(shader->GetIntShader().GetDefaultProperties());
    BuildProperties();
}

// Null means that the material has no usable shader of its own. GetShader hides that case behind
// the error shader, so code that must tell the two apart calls this instead.
Shader* Material::ResolveStoredShader() const
{
    return m_Shader.ResolveChecked();
}

Shader* Material::GetShader() const
{
    Shader* shader = ResolveStoredShader();
    return shader != nullptr ? shader : GetErrorShaderObject();
}

void Material::BuildProperties()
{
    m_Properties.reset();
    Shader* stored = ResolveStoredShader();
    Shader* shader = stored != nullptr ? stored : GetErrorShaderObject();
    if (shader == nullptr)
    {
        // With not even an error shader available, an empty sheet still lets GetProperties return
        // a reference.
        m_Properties.reset(new PropertySheet());
        return;
    }
    IntShader* intShader = &shader->GetIntShader();
    // An explicitly set queue outranks the shader's, so the word is refreshed only while the queue
    // is not explicit.
    if (!IsRenderQueueExplicit())
        m_QueueWord = static_cast<uint32_t>(intShader->GetQueue());
    m_Properties = intShader->MakeProperties();
    m_SavedProperties.AssignDefinedPropertiesTo(*m_Properties);
    // The error shader object stands for every material without a shader: it keeps no list.
    if (stored != nullptr)
        stored->AddUser(*this);
}

// The reference holds only until the sheet is replaced or dropped, for example by SetShader,
// AwakeAfterLoad or ReleaseProperties, so don't keep it across such calls.
PropertySheet& Material::GetProperties()
{
    if (m_Properties == nullptr)
        BuildProperties();
    return *m_Properties;
}

// The sheet and the place in the shader's list are given up together; the next GetProperties
// restores both through BuildProperties.
void Material::ReleaseProperties()
{
    m_Properties.reset();
    LeaveShaderList();
}

Material* Material::CreateMaterial(Shader* shader, int hideFlags)
{
    Material* material = NewMaterial(hideFlags);
    if (material == nullptr)
        return nullptr;
    if (shader != nullptr)
        material->SetName(shader->GetName());
    material->m_Shader = shader;
    if (shader != nullptr)
        material->m_SavedProperties.AddNewShaderProperties(shader->GetIntShader().GetDefaultProperties());
    material->BuildProperties();
    return material;
}

// Unlike GetInstantiatedMaterial, this copies neither the run-time sheet nor the queue word;
// BuildProperties supplies both from the shader and the saved values.
Material* Material::CreateMaterialCopy(const Material& source, int hideFlags)
{
    Material* material = NewMaterial(hideFlags);
    if (material == nullptr)
        return nullptr;
    material->SetName(source.GetName());
    material->m_Shader = source.m_Shader;
    material->m_SavedProperties.AddNewProperties(source.m_SavedProperties);
    material->BuildProperties();
    return material;
}

Material* Material::CreateMaterialFromText(const std::string& shaderText, int hideFlags)
{
    Shader* shader = static_cast<Shader*>(CreateObjectOfClass(ClassID::Shader));
    if (shader == nullptr)
        return nullptr;
    shader->SetHideFlags(hideFlags);
    // Parses at once; a text that fails leaves the shader on the default shader.
    shader->SetScript(shaderText, false);
    return CreateMaterial(shader, hideFlags);
}

// m_Owner holds the instance ID of the object a copy was made for, or 0 for no owner. For owner
// 120, a material with another m_Owner is copied and the copy stores 120; passing that copy in
// again returns it as it is, so repeated calls don't pile up copies.
Material* Material::GetInstantiatedMaterial(Material* material, Object* owner, bool isPlaying)
{
    if (material == nullptr)
        material = GetBuiltinResourceTable().GetResource<Material>("Default-Diffuse.mat");
    if (material == nullptr)
        return nullptr;
    const int32_t ownerID = owner != nullptr ? owner->GetInstanceID() : 0;
    if (material->m_Owner == ownerID)
        return material;
    // The message does not stop the call: the copy is still made.
    if (!isPlaying && !IsPlayModeActive())
        ErrorStringObject("Instantiating material due to calling renderer.material during edit mode. This will leak "
                          "materials into the scene. You most likely want to use renderer.sharedMaterial instead.",
                          owner != nullptr ? owner->GetInstanceID() : 0);

    Material* copy = static_cast<Material*>(CreateObjectOfClass(ClassID::Material));
    if (copy == nullptr)
        return nullptr;
    copy->SetHideFlags(0);
    // This must run before the fields are filled in, since it would drop a sheet copied earlier
    // and leave the shader's list again.
    copy->AwakeAfterLoad(kAwakeCreatedAtRunTime);
    copy->SetName((std::string(material->GetName()) + " (Instance)").c_str());
    copy->m_Shader = material->m_Shader;
    copy->m_Owner = ownerID;
    // Copying the sheet carries over values that have no saved entry, such as matrices. If the
    // source has no sheet, the copy builds its own on first use.
    if (material->m_Properties != nullptr)
        copy->m_Properties.reset(new PropertySheet(*material->m_Properties));
    copy->m_QueueWord = material->m_QueueWord;
    copy->m_SavedProperties = material->m_SavedProperties;
    // Copying a sheet bypasses BuildProperties, so the copy joins the shader's list here.
    if (Shader* shader = copy->ResolveStoredShader())
        shader->AddUser(*copy);
    return copy;
}

void Material::SetShader(Shader* shader)
{
    // The material leaves the old shader's list before the reference changes; BuildProperties
    // enters it in the new shader's list.
    LeaveShaderList();
    if (shader == nullptr)
    {
        m_Shader = PPtr<Shader>();
        // A material without a shader is drawn with the error shader, so a queue that is not
        // explicit follows that shader.
        if (!IsRenderQueueExplicit())
        {
            Shader* fallback = GetErrorShaderObject();
            if (fallback != nullptr)
                m_QueueWord = static_cast<uint32_t>(fallback->GetIntShader().GetQueue());
        }
        return;
    }
    m_Shader = shader;
    // The defaults go into the saved values before the build, which lays those values over the new
    // sheet. The entries also matter later, because the setters update a saved value only if its
    // entry exists.
    m_SavedProperties.AddNewShaderProperties(shader->GetIntShader().GetDefaultProperties());
    BuildProperties();
}

std::string Material::GetTag(const std::string& tag, bool searchFallbacks, const std::string& defaultValue) const
{
    // The stored shader is asked, not the error shader, so a material without one reports the
    // caller's default instead of the error shader's tags.
    Shader* shader = ResolveStoredShader();
    if (shader == nullptr)
        return defaultValue;
    const int value = shader->GetIntShader().GetTag(GetShaderTagID(tag), !searchFallbacks);
    // A negative value means that the tag was not found.
    return value < 0 ? defaultValue : GetShaderTagName(value);
}

int Material::GetPassCount() const
{
    Shader* shader = GetShader();
    // Sub-shader 0 is the one SetPass uses, and it may be fetched only when the shader has at
    // least one.
    if (shader == nullptr || shader->GetIntShader().GetSubShaderCount() == 0)
        return 0;
    return shader->GetIntShader().GetSubShader(0).GetValidPassCount();
}

int Material::GetRenderQueue()
{
    // Called for its side effect: if no sheet exists, building one brings the queue up to date
    // with the shader.
    GetProperties();
    return static_cast<int>(m_QueueWord & ~kExplicitQueueBit);
}

void Material::SetRenderQueue(int queue)
{
    // The number and the explicit flag share one word, and GetRenderQueue masks the flag out
    // again.
    m_QueueWord = (static_cast<uint32_t>(queue) & ~kExplicitQueueBit) | kExplicitQueueBit;
}

// Goes through SetRenderQueue and so makes the queue explicit. Starting from a queue that is not
// explicit, calls with 2450 and then 3000 leave 2450.
void Material::ForceRenderQueueFromShader(int queue)
{
    if (!IsRenderQueueExplicit())
        SetRenderQueue(queue);
}

std::string Material::FindShaderDependency(const std::string& name) const
{
    Shader* shader = ResolveStoredShader();
    if (shader == nullptr)
        return std::string();
    const std::string* found = shader->GetIntShader().FindDependency(name);
    return found != nullptr ? *found : std::string();
}

void Material::SetColor(FastPropertyName name, const ColorRGBAf& color)
{
    PropertySheet& sheet = GetProperties();
    // A name without a saved entry changes only the sheet, and the value is lost when the sheet is
    // rebuilt.
    if (ColorRGBAf* saved = m_SavedProperties.FindColor(name))
        *saved = color;
    sheet.SetVector(name, Vector4f(color.r, color.g, color.b, color.a));
}

void Material::SetColorComponent(FastPropertyName name, int component, float value)
{
    PropertySheet& sheet = GetProperties();
    ColorRGBAf* saved = m_SavedProperties.FindColor(name);
    if (saved != nullptr && component >= 0 && component < 4)
        (&saved->r)[component] = value;
    sheet.SetVectorComponent(name, component, value);
}

void Material::SetFloat(FastPropertyName name, float value)
{
    PropertySheet& sheet = GetProperties();
    if (float* saved = m_SavedProperties.FindFloat(name))
        *saved = value;
    sheet.SetFloat(name, value);
}

void Material::SetMatrix(FastPropertyName name, const Matrix4x4f& matrix)
{
    // Matrices are not written to the saved values, so they last only as long as the sheet.
    GetProperties().SetMatrix(name, matrix);
}

void Material::SetTexture(FastPropertyName name, Texture* texture)
{
    PropertySheet& sheet = GetProperties();
    if (QuarnTexEnv* saved = m_SavedProperties.FindTexEnv(name))
        saved->m_Texture = texture;
    if (texture == nullptr)
    {
        sheet.SetTexture(name, nullptr);
        return;
    }
    // The sheet receives a ShaderTexture, not the Texture object. The object is read back through
    // the saved entry, as GetTexture does.
    const ShaderTexture shaderTexture = texture->GetShaderTexture();
    sheet.SetTexture(name, &shaderTexture);
}

void Material::SetTextureOffset(FastPropertyName name, float x, float y)
{
    PropertySheet& sheet = GetProperties();
    if (QuarnTexEnv* saved = m_SavedProperties.FindTexEnv(name))
        saved->m_Offset = Vector2f(x, y);
    sheet.SetTextureOffset(name, x, y);
}

void Material::SetTextureScale(FastPropertyName name, float x, float y)
{
    PropertySheet& sheet = GetProperties();
    if (QuarnTexEnv* saved = m_SavedProperties.FindTexEnv(name))
        saved->m_Scale = Vector2f(x, y);
    sheet.SetTextureScale(name, x, y);
}

void Material::SetTextureTransformComponent(FastPropertyName name, int index, float value)
{
    PropertySheet& sheet = GetProperties();
    if (QuarnTexEnv* saved = m_SavedProperties.FindTexEnv(name))
        saved->SetPlacementComponent(index, value);
    sheet.SetTextureTransformComponent(name, index, value);
}

void Material::SetTextureRotation(FastPropertyName name, float degrees)
{
    PropertySheet& sheet = GetProperties();
    if (QuarnTexEnv* saved = m_SavedProperties.FindTexEnv(name))
        saved->rotation = degrees;
    sheet.SetTextureRotation(name, degrees);
}

ColorRGBAf Material::GetColor(FastPropertyName name)
{
    const Vector4f* value = GetProperties().FindVector(name);
    // Colors live in the sheet as vectors. A missing one reads as transparent black.
    return value != nullptr ? ColorRGBAf(value->x, value->y, value->z, value->w) : ColorRGBAf(0, 0, 0, 0);
}

float Material::GetFloat(FastPropertyName name)
{
    const float* value = GetProperties().FindFloat(name);
    return value != nullptr ? *value : 0.0f;
}

Matrix4x4f Material::GetMatrix(FastPropertyName name)
{
    const Matrix4x4f* value = GetProperties().FindMatrix(name);
    if (value != nullptr)
        return *value;
    Matrix4x4f identity;
    identity.SetIdentity();
    return identity;
}

bool Material::HasProperty(FastPropertyName name)
{
    return GetProperties().HasProperty(name);
}

Vector2f Material::GetTextureOffset(FastPropertyName name)
{
    const TexEnv* env = GetProperties().FindTexEnv(name);
    return env != nullptr ? Vector2f(env->GetPlacement(kTexEnvOffsetX), env->GetPlacement(kTexEnvOffsetY))
                          : Vector2f(0.0f, 0.0f);
}

Vector2f Material::GetTextureScale(FastPropertyName name)
{
    const TexEnv* env = GetProperties().FindTexEnv(name);
    // A missing entry reads as 1, the neutral scale, whereas offset and pivot fall back to 0.
    return env != nullptr ? Vector2f(env->GetPlacement(kTexEnvScaleX), env->GetPlacement(kTexEnvScaleY))
                          : Vector2f(1.0f, 1.0f);
}

Vector2f Material::GetTexturePivot(FastPropertyName name)
{
    const TexEnv* env = GetProperties().FindTexEnv(name);
    return env != nullptr ? Vector2f(env->GetPlacement(kTexEnvPivotX), env->GetPlacement(kTexEnvPivotY))
                          : Vector2f(0.0f, 0.0f);
}

// Reads the saved entries and so never builds the sheet, which lets it be const.
Texture* Material::GetTexture(FastPropertyName name) const
{
    const QuarnPropertySheet::TexEnvMap& envs = m_SavedProperties.GetTexEnvs();
    const auto found = envs.find(name);
    return found != envs.end() ? found->second.m_Texture.ResolveChecked() : nullptr;
}

void Material::Lerp(Material& start, Material& end, float t)
{
    PropertySheet& startSheet = start.GetProperties();
    PropertySheet& endSheet = end.GetProperties();
    // The blend lands in this material's sheet alone; the saved values stay as they were, so a
    // rebuild discards it.
    GetProperties().Lerp(startSheet, endSheet, t);
}

void Material::CopyPropertiesFromMaterial(Material& other)
{
    m_SavedProperties = other.m_SavedProperties;
    // The new sheet is complete before reset frees the old one, so passing the material itself
    // works. Cloning also brings along values that exist only in the other sheet.
    m_Properties.reset(new PropertySheet(other.GetProperties()));
    // The shader reference is not copied, so the queue comes from this material's own shader.
    if (!IsRenderQueueExplicit())
    {
        Shader* shader = GetShader();
        if (shader != nullptr)
            m_QueueWord = static_cast<uint32_t>(shader->GetIntShader().GetQueue());
    }
}

void Material::ApplyPropertyBlock(const MaterialPropertyBlock& block)
{
    block.ApplyTo(GetProperties());
}

const ChannelBindings* Material::SetPass(int passIndex)
{
    return SetPassWithShader(passIndex, GetShader(), 0);
}

// Applies a pass of the given shader with this material's values, so the shader need not be the
// material's own. Null means that the shader or an index was unusable and no pass was applied. The
// sheet is fetched only after these checks, so a refused request builds nothing.
const ChannelBindings* Material::SetPassWithShader(int passIndex, Shader* shader, int subShaderIndex)
{
    if (shader == nullptr)
        return nullptr;
    IntShader* intShader = &shader->GetIntShader();
    if (subShaderIndex < 0 || subShaderIndex >= intShader->GetSubShaderCount())
        return nullptr;
    SubShader& subShader = intShader->GetSubShader(subShaderIndex);
    if (passIndex < 0 || passIndex >= subShader.GetValidPassCount())
        return nullptr;
    PropertySheet& sheet = GetProperties();
    return subShader.GetPass(passIndex).ApplyPass(&sheet);
}

bool Material::SetPassChecked(int passIndex)
{
    const int passCount = GetPassCount();
    // With two valid passes, 0 and 1 go through while -1 and 2 are reported. A count of 0 refuses
    // every index.
    if (passIndex < 0 || passIndex >= passCount)
    {
        ErrorStringObject(FormatString("Trying to access pass %d, but material '%s' subshader (0) has only %d valid passes.",
                                 passIndex, GetName(), passCount),
                          GetInstanceID());
        return false;
    }
    SetPass(passIndex);
    return true;
}

Material* GetHiddenDefaultMaterial()
{
    // Kept as an object reference, not a raw pointer: once the material is gone it resolves to
    // null, and the next call creates a new one.
    static PPtr<Material> s_Material;
    Material* material = s_Material.ResolveChecked();
    if (material == nullptr)
    {
        material = Material::CreateMaterial(nullptr, kHiddenObjectFlags);
        s_Material = material;
    }
    return material;
}
