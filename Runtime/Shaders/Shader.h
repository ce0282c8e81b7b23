#pragma once

// Shader (class 48): the asset that holds korvex shader text and the runtime shader (IntShader)
// built from it. It is stored exactly as a TextAsset (its type-tree root is "Shader"); the rest is
// run-time state. The text is parsed when the shader is loaded (AwakeAfterLoad) and whenever its
// text is set; a text that fails, or builds nothing this device can run, leaves the shader on the
// built-in default shader, which draws a flat magenta.
//
// The default shader is one IntShader for the process, shared by every shader that failed and by
// the hidden error-shader object that materials without a shader draw with. Graphics start-up
// makes the error-shader object (GetErrorShaderObject); engine shut-down releases the default
// shader (CleanupDefaultShader) after the objects are gone.
//
// Building one shader may look another up by name (fallback, dependency, "UsePass"), and that
// lookup may parse the other one. A shader that is being parsed answers such a lookup with the
// default shader (GetIntShaderForLookup), so a cycle of fallbacks or a "UsePass" of the shader's
// own passes neither recurses nor sees a runtime shader half built or already freed.
//
// Main thread only.

#include <cstddef>
#include <string>

#include "Runtime/Serialize/TextAsset.h"
#include "Runtime/Shaders/Errors/ShaderErrors.h"
#include "Runtime/Utilities/IntrusiveList.h"

struct ChannelBindings;
class IntShader;
class Material;
class Pass;
class PropertySheet;

class Shader : public TextAsset
{
    QUARN_DECLARE_OBJECT_CLASS(Shader, TextAsset)
    QUARN_DECLARE_TRANSFER()
public:
    // Starts on the default shader (made here when it does not exist yet).
    Shader(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Destroys its own runtime shader; a shader made at run time leaves the name-to-shader map.
    ~Shader() override;

    // Parses the stored text and finds the shadow passes.
    void AwakeAfterLoad(int mode) override;
    // The name the text gives after "Shader", not the asset's name.
    const char* GetName() const override { return m_ShaderName.c_str(); }
    std::string GetScriptClassName() const override { return m_ShaderName; }

    // Stores the text (as a TextAsset does), parses it and finds the shadow passes; IsSupported
    // then tells whether the text built.
    using TextAsset::SetScript;
    void SetScript(const std::string& text, bool isBinary) override;

    // Replaces the runtime shader with the one built from `length` bytes of `text`, or with the
    // default shader when it does not build ("Unsupported: <name>" on the console). The parse and
    // build messages stay in GetErrors.
    void Parse(const char* text, size_t length);
    // Chooses the subshaders per render path, then finds the shadow caster and collector passes.
    void ComputeShadowPasses();

    // False while the shader draws with the default shader.
    bool IsSupported() const;
    IntShader& GetIntShader() const { return *m_IntShader; }
    // What a lookup by name (fallback, dependency, "UsePass") gets: a shader whose runtime shader
    // was thrown away for a reload is parsed first; a shader that is being parsed right now
    // answers with the default shader, never with itself.
    IntShader& GetIntShaderForLookup();
    bool NeedsParse() const { return m_NeedsParse; }
    bool IsParsing() const { return m_IsParsing; }
    // The messages of the last parse.
    const ShaderErrors& GetErrors() const;

    // A new sheet with the declared default values (a material's starting point).
    PropertySheet* MakeProperties() const;
    // Applies pass `passIndex` of subshader `subShaderIndex`; the bindings to draw with, null
    // for an index out of range and for passes that draw nothing.
    const ChannelBindings* SetPass(int subShaderIndex, int passIndex, const PropertySheet* properties);
    Pass* GetShadowCasterPass() const { return m_ShadowCasterPass; }
    Pass* GetShadowCollectorPass() const { return m_ShadowCollectorPass; }
    const ChannelBindings* ApplyShadowCasterPass(const PropertySheet* properties);
    const ChannelBindings* ApplyShadowCollectorPass(const PropertySheet* properties);

    // The materials that use this shader: a material links itself (Material::GetShaderLink) and
    // leaves by unlinking.
    void AddUser(Material& material);
    int GetUserCount() const { return static_cast<int>(m_Users.Count()); }

    // The index of the first subshader whose tag `tagID` has the value `valueTagID`; -1 when none.
    int FindSubShaderWithTagValue(int tagID, int valueTagID) const;

    int GetMaximumLOD() const;
    // A new limit re-chooses the subshaders and writes the new queue into the materials whose
    // queue was not set explicitly. The current limit changes nothing.
    void SetMaximumLOD(int lod);

    // After a device reset or a resolution change: every shader's runtime shader is thrown away,
    // then every shader but the error-shader object is parsed again.
    static void ReloadAllShaders();

private:
    void SetIntShaderToDefault();
    void DestroyOwnIntShader();
    void ClearShadowPasses();
    void WriteQueueToUsers();
    friend void RechooseAllShaders();

    IntShader* m_IntShader;
    Pass* m_ShadowCasterPass = nullptr;
    Pass* m_ShadowCollectorPass = nullptr;
    IntrusiveList m_Users;
    ShaderErrors m_Errors;
    std::string m_ShaderName;
    bool m_NeedsParse = false;
    bool m_IsParsing = false;
};

// The first pass, over the subshaders in order, whose "LightMode" tag names `lightMode`
// (ShaderLightMode); null when none does.
Pass* FindPassWithLightMode(IntShader& shader, int lightMode);

// The level-of-detail limit of shaders without their own. A change re-chooses the subshaders of
// every loaded shader.
int GetGlobalMaximumLOD();
void SetGlobalMaximumLOD(int lod);

// Builds the default shader from its built-in text, once; "Default Shader has errors! Something
// is wrong." when that text reports anything.
void EnsureDefaultShader();
// The default shader's runtime shader (made when needed).
IntShader& GetDefaultIntShader();
// The hidden shader object (hide flags 13, never saved) on the default shader, made on the first
// call; what materials without a shader draw with.
Shader* GetErrorShaderObject();
// Engine shut-down, after every object is gone: destroys the default shader and the shader
// layer's globals.
void CleanupDefaultShader();

// The built-in text of the default shader.
const char* GetDefaultShaderText();

// Gives the engine's class list the shader assets' implementations (Shader, CGProgram); whoever
// starts the engine calls it before the classes are registered.
bool ProvideShaderClasses();
