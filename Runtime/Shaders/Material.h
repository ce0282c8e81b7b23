#pragma once

// Material (class 21): what a renderer draws with, a Shader and the values of its properties.
// The values live twice: stored in m_SavedProperties, which files hold and which survives a shader
// change, and at run time in a PropertySheet built when first needed from the shader's declared
// defaults overlaid with the saved values. Drawing sets a pass of the shader with that sheet.
//
// A material without a shader, or whose shader cannot be loaded, draws with the default shader
// and keeps its reference as it is.
//
// The render queue follows the shader's on every rebuild until it is set explicitly (by a script,
// or by the shader when its level-of-detail limit changes); from then on it sticks.
//
// Registered into the engine's class list from this library (ProvideMaterialClasses,
// MaterialClasses.h). Main thread only.

#include <memory>
#include <string>

#include "External/korvex/Library/FastPropertyName.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Shaders/QuarnPropertySheet.h"
#include "Runtime/Utilities/IntrusiveList.h"

struct ChannelBindings;
class IntShader;
class MaterialPropertyBlock;
class PropertySheet;
class Shader;
class Texture;

class Material : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS(Material, NamedObject)
    QUARN_DECLARE_TRANSFER()
public:
    // Stored version of the class; another one leaves the saved properties empty.
    static const int kCurrentVersion = 3;
    static const int kDefaultRenderQueue = 2000;

    Material(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~Material() override;

    // Drops the run-time sheet (rebuilt on next use) and leaves the shader's list.
    void AwakeAfterLoad(int mode) override;
    // Empties the saved properties and fills them from the current shader's declarations.
    void ResetToDefaults() override;

    // Each makes a material through the class registry with a run-time instance ID.
    static Material* CreateMaterial(Shader* shader, int hideFlags);
    static Material* CreateMaterialCopy(const Material& source, int hideFlags);
    // Makes a Shader from the text (same hide flags) and a material on it; a text that fails
    // still gives a material, on the shader that draws with the default shader.
    static Material* CreateMaterialFromText(const std::string& shaderText, int hideFlags);
    // The owner's private copy of the material ("Default-Diffuse.mat" for none): the material
    // itself when the owner already owns it. Outside play mode and without isPlaying, an error says
    // that this leaks materials; the copy is made all the same.
    static Material* GetInstantiatedMaterial(Material* material, Object* owner, bool isPlaying);

    // The shader drawn with: the default shader when none is set or it cannot be loaded.
    Shader* GetShader() const;
    // The stored reference as it is (0: none).
    PPtr<Shader> GetShaderPPtr() const { return m_Shader; }
    // Sets the reference as a file would hold it, rebuilding nothing: for writers of data files,
    // which fill the saved properties themselves.
    void SetShaderPPtr(PPtr<Shader> shader) { m_Shader = shader; }
    // Adds the new shader's declarations to the saved properties (values saved for an earlier
    // shader survive) and rebuilds the sheet. None: the reference becomes 0, the queue follows
    // the default shader's unless set explicitly, and the sheet is left as it is.
    void SetShader(Shader* shader);

    // The tag's value, or the default when the shader is not set, not loadable or lacks the tag
    // (the default shader is not consulted).
    std::string GetTag(const std::string& tag, bool searchFallbacks, const std::string& defaultValue) const;
    int GetPassCount() const;
    // The queue without the explicit bit; builds the sheet first when there is none.
    int GetRenderQueue();
    // Sets the queue explicitly: rebuilds and shader changes keep it.
    void SetRenderQueue(int queue);
    bool IsRenderQueueExplicit() const { return (m_QueueWord & kExplicitQueueBit) != 0; }
    // The shader's level-of-detail change writes its queue into the materials of its list whose
    // queue is not explicit, and marks it explicit.
    void ForceRenderQueueFromShader(int queue);
    // The shader name of the shader's dependency of that name; empty when the shader is not set
    // or not loaded, or has no such dependency.
    std::string FindShaderDependency(const std::string& name) const;

    // Setters write the run-time sheet, and the saved value only when the name is saved: a name
    // that is not saved is lost at the next rebuild.
    void SetColor(FastPropertyName name, const ColorRGBAf& color);
    void SetColorComponent(FastPropertyName name, int component, float value);
    void SetFloat(FastPropertyName name, float value);
    void SetMatrix(FastPropertyName name, const Matrix4x4f& matrix);
    void SetTexture(FastPropertyName name, Texture* texture);
    void SetTextureOffset(FastPropertyName name, float x, float y);
    void SetTextureScale(FastPropertyName name, float x, float y);
    // Index 0-6: scale x, scale y, offset x, offset y, pivot x, pivot y, rotation.
    void SetTextureTransformComponent(FastPropertyName name, int index, float value);
    void SetTextureRotation(FastPropertyName name, float degrees);

    // Getters read the run-time sheet only, with neutral values for unknown names.
    ColorRGBAf GetColor(FastPropertyName name);
    float GetFloat(FastPropertyName name);
    Matrix4x4f GetMatrix(FastPropertyName name);
    bool HasProperty(FastPropertyName name);
    Vector2f GetTextureOffset(FastPropertyName name);
    Vector2f GetTextureScale(FastPropertyName name);
    Vector2f GetTexturePivot(FastPropertyName name);
    // The saved texture, loaded on demand; null when the name is not saved or holds none.
    Texture* GetTexture(FastPropertyName name) const;

    // This sheet = Lerp of the others' sheets; the saved properties are not changed.
    void Lerp(Material& start, Material& end, float t);
    // Saved and run-time values of the other; the queue follows this shader's unless explicit.
    void CopyPropertiesFromMaterial(Material& other);
    void ApplyPropertyBlock(const MaterialPropertyBlock& block);

    // Applies the pass of subshader 0 of the shader with this sheet; null for an index outside
    // [0, pass count).
    const ChannelBindings* SetPass(int passIndex);
    // The same with another shader's subshader and this material's sheet.
    const ChannelBindings* SetPassWithShader(int passIndex, Shader* shader, int subShaderIndex);
    // The script entry: refuses an index outside [0, pass count) with an error and false.
    bool SetPassChecked(int passIndex);

    // Builds the sheet when there is none.
    PropertySheet& GetProperties();
    bool HasBuiltProperties() const { return m_Properties != nullptr; }
    // Drops the sheet and leaves the shader's list (engine shut-down, before shaders go).
    void ReleaseProperties();
    // Rebuilds the sheet from the shader's defaults and the saved values.
    void BuildProperties();

    QuarnPropertySheet& GetSavedProperties() { return m_SavedProperties; }
    const QuarnPropertySheet& GetSavedProperties() const { return m_SavedProperties; }
    int32_t GetOwnerInstanceID() const { return m_Owner; }
    // The node the shader's list of its materials links.
    IntrusiveListElement<Material>& GetShaderLink() { return m_ShaderLink; }

private:
    static const uint32_t kExplicitQueueBit = 0x80000000u;

    // The stored shader when it resolves, else null (the default shader is not substituted).
    Shader* ResolveStoredShader() const;
    void LeaveShaderList() { m_ShaderLink.Unlink(); }

    PPtr<Shader> m_Shader;
    std::unique_ptr<PropertySheet> m_Properties;
    uint32_t m_QueueWord = kDefaultRenderQueue;
    int32_t m_Owner = 0;
    QuarnPropertySheet m_SavedProperties;
    IntrusiveListElement<Material> m_ShaderLink{this};
};

// One process-wide material with no shader (hide flags 13), made on first use: render loops draw
// renderers without a material with it.
Material* GetHiddenDefaultMaterial();
