#include "Runtime/Shaders/Shader.h"

#include <algorithm>

#include <memory>
#include <type_traits>
#include <vector>

#include "External/korvex/Library/IntShader.h"
#include "External/korvex/Library/Pass.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderBuilder.h"
#include "External/korvex/Library/ShaderParser.h"
#include "External/korvex/Library/ShaderTags.h"
#include "External/korvex/Library/SubShader.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Shaders/CGProgram.h"
#include "Runtime/Shaders/D3D11ProgramText.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Utilities/LogAssert.h"

QUARN_IMPLEMENT_OBJECT_CLASS(Shader)

namespace
{
// Hide in hierarchy, don't save, not editable: run-time helpers that no file ever holds.
const int kHideFlagsRunTimeHelper = 13;

// The default shader's text. The first subshader is for devices without a fixed-function
// pipeline: a vertex program that transforms the position by the model-view-projection matrix and
// a fragment program without parameters that writes magenta, as compiled Direct3D 11 program
// texts (D3D11ProgramText.h). Every other device has no program for it, so the subshader drops
// out and the second one, a flat magenta from the texture combiners, draws. Made on first use.
std::string BuildDefaultShaderText()
{
    return "Shader \"Default\" {\n"
           "SubShader {\n"
           "  Pass {\n"
           "    Program \"vp\" {\n"
           "      SubProgram \"d3d11 \" {\n"
           "        Bind \"vertex\" Vertex\n"
           "        Matrix 0 [glstate_matrix_mvp] 4\n"
           "        \"" + EncodeD3D11ProgramText("vs_dx11", MakeDefaultD3D11VertexProgram()) + "\"\n"
           "      }\n"
           "    }\n"
           "    Program \"fp\" {\n"
           "      SubProgram \"d3d11 \" {\n"
           "        \"" + EncodeD3D11ProgramText("ps_dx11", MakeDefaultD3D11PixelProgram()) + "\"\n"
           "      }\n"
           "    }\n"
           "  }\n"
           "}\n"
           "SubShader {\n"
           "  Tags { \"ForceSupported\" = \"True\" }\n"
           "  Pass {\n"
           "    Cull Off\n"
           "    SetTexture [_Dummy] { ConstantColor (1, 0, 1, 1) Combine Constant }\n"
           "  }\n"
           "}\n"
           "}\n";
}

const std::string& DefaultShaderText()
{
    static const std::string s_Text = BuildDefaultShaderText();
    return s_Text;
}

// The light-mode names by ShaderLightMode, and the soft-vegetation mode after them.
const char* const kLightModeNames[] = {"ALWAYS",      "VERTEX",       "VERTEXLM",     "VERTEXLMRGBM",
                                       "FORWARDBASE", "FORWARDADD",   "PREPASSBASE",  "PREPASSFINAL",
                                       "SHADOWCASTER", "SHADOWCOLLECTOR", "SOFTVEGETATION"};
const int kLightModeNameCount = static_cast<int>(sizeof(kLightModeNames) / sizeof(kLightModeNames[0]));

// Made once (EnsureDefaultShader), destroyed at engine shut-down (CleanupDefaultShader).
IntShader* s_DefaultShader = nullptr;
// The hidden error-shader object, by instance ID: engine teardown deletes it with every other
// object, and a later call makes a new one.
int32_t s_ErrorShaderObjectID = 0;

std::vector<Shader*> CollectLoadedShaders()
{
    std::vector<Object*> objects;
    Object::CollectObjectsOfClass(ClassID::Shader, &objects);
    std::vector<Shader*> shaders;
    shaders.reserve(objects.size());
    for (Object* object : objects)
        shaders.push_back(static_cast<Shader*>(object));
    // By instance ID, so a reload parses (and meets fallback cycles) in one order for one set of
    // objects, whatever order the object map keeps.
    std::sort(shaders.begin(), shaders.end(),
              [](const Shader* a, const Shader* b) { return a->GetInstanceID() < b->GetInstanceID(); });
    return shaders;
}

Shader* FindErrorShaderObject()
{
    return s_ErrorShaderObjectID != 0 ? DynamicObjectCast<Shader>(FindObjectByInstanceID(s_ErrorShaderObjectID))
                                      : nullptr;
}
} // namespace

// Every loaded shader chooses again under the new global limit (the LOD hook of IntShader.h).
void RechooseAllShaders()
{
    for (Shader* shader : CollectLoadedShaders())
    {
        shader->m_IntShader->ChooseSubShaders();
        shader->WriteQueueToUsers();
    }
}

Shader::Shader(ObjectAllocator& allocator, ObjectCreationMode mode) : TextAsset(allocator, mode)
{
    EnsureDefaultShader();
    m_IntShader = s_DefaultShader;
    // A shader made on the loading thread chooses when it is woken on the main thread.
    if (mode != kCreateObjectFromNonMainThread)
        ComputeShadowPasses();
}

Shader::~Shader()
{
    DestroyOwnIntShader();
    // A shader made at run time is nowhere in a file: its name entry would outlive it.
    if (!IsPersistent())
    {
        if (ScriptMapper* mapper = GetScriptMapper())
            mapper->RemoveShader(this);
    }
}

template<class TransferFunction>
void Shader::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The shaders this one builds on are reported as references, so whatever keeps this shader
    // alive keeps them too; the walk never changes this shader.
    if constexpr (std::is_same<TransferFunction, RemapReferencesTransfer>::value)
    {
        for (int instanceID : m_IntShader->GetUsedShaders())
        {
            PPtr<Shader> used(instanceID);
            transfer.Transfer(used, "m_UsedShader");
        }
        const std::string& fallbackName = m_IntShader->GetFallbackName();
        ScriptMapper* mapper = !fallbackName.empty() ? GetScriptMapper() : nullptr;
        if (mapper != nullptr)
        {
            PPtr<Shader> fallback(mapper->FindShader(fallbackName));
            transfer.Transfer(fallback, "m_Fallback");
        }
    }
}

QUARN_IMPLEMENT_TRANSFER(Shader)

void Shader::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    const ObjectOwnedString& script = GetScript();
    Parse(script.data(), script.size());
    ComputeShadowPasses();
}

void Shader::SetScript(const std::string& text, bool isBinary)
{
    TextAsset::SetScript(text, isBinary);
    const ObjectOwnedString& script = GetScript();
    Parse(script.data(), script.size());
    ComputeShadowPasses();
}

void Shader::Parse(const char* text, size_t length)
{
    m_NeedsParse = false;
    // Until the new one is built, lookups of this shader (a cycle through fallbacks or "UsePass")
    // see the default shader, never the one destroyed here.
    DestroyOwnIntShader();
    ClearShadowPasses();

    m_IsParsing = true;
    std::unique_ptr<ParsedShader> parseTree;
    std::unique_ptr<IntShader> built = CreateIntShaderFromText(text, length, parseTree, m_Errors);
    parseTree.reset();
    m_IsParsing = false;

    m_ShaderName = GetCurrentShaderName();

    // Without a fixed-function pipeline a subshader may keep only its shadow passes; it is used
    // all the same, and the console says the shader is not fully supported. It casts its shadows,
    // and in front of them the default shader's first pass draws the object, so that what could
    // not be drawn shows up as the default shader's colour rather than as nothing.
    if (built != nullptr && !gGraphicsCaps.hasFixedFunctionCombiners && built->GetSubShaderCount() > 0 &&
        built->GetSubShader(0).IsShadowPassesOnly())
    {
        PrintToConsole("Unsupported: %s\n", m_ShaderName.c_str());
        IntShader& defaultShader = GetDefaultIntShader();
        if (defaultShader.GetSubShaderCount() > 0 && defaultShader.GetSubShader(0).GetTotalPassCount() > 0)
            built->GetSubShader(0).InsertPassAtFront(&defaultShader.GetSubShader(0).GetPass(0));
    }

    if (built == nullptr)
    {
        PrintToConsole("Unsupported: %s\n", m_ShaderName.c_str());
        return;
    }
    m_IntShader = built.release();
}

void Shader::ComputeShadowPasses()
{
    m_IntShader->ChooseSubShaders();
    m_ShadowCasterPass = FindPassWithLightMode(*m_IntShader, kLightModeShadowCaster);
    m_ShadowCollectorPass = FindPassWithLightMode(*m_IntShader, kLightModeShadowCollector);
}

bool Shader::IsSupported() const
{
    return m_IntShader != s_DefaultShader;
}

IntShader& Shader::GetIntShaderForLookup()
{
    if (m_IsParsing)
        return GetDefaultIntShader();
    if (m_NeedsParse)
    {
        const ObjectOwnedString& script = GetScript();
        Parse(script.data(), script.size());
        ComputeShadowPasses();
    }
    return *m_IntShader;
}

const ShaderErrors& Shader::GetErrors() const
{
    return m_Errors;
}

PropertySheet* Shader::MakeProperties() const
{
    return m_IntShader->MakeProperties().release();
}

const ChannelBindings* Shader::SetPass(int subShaderIndex, int passIndex, const PropertySheet* properties)
{
    if (subShaderIndex < 0 || subShaderIndex >= m_IntShader->GetSubShaderCount())
        return nullptr;
    SubShader& subShader = m_IntShader->GetSubShader(subShaderIndex);
    if (passIndex < 0 || passIndex >= subShader.GetTotalPassCount())
        return nullptr;
    return subShader.GetPass(passIndex).ApplyPass(properties);
}

const ChannelBindings* Shader::ApplyShadowCasterPass(const PropertySheet* properties)
{
    return m_ShadowCasterPass != nullptr ? m_ShadowCasterPass->ApplyPass(properties) : nullptr;
}

const ChannelBindings* Shader::ApplyShadowCollectorPass(const PropertySheet* properties)
{
    return m_ShadowCollectorPass != nullptr ? m_ShadowCollectorPass->ApplyPass(properties) : nullptr;
}

void Shader::AddUser(Material& material)
{
    m_Users.PushBack(material.GetShaderLink());
}

int Shader::FindSubShaderWithTagValue(int tagID, int valueTagID) const
{
    for (int i = 0; i < m_IntShader->GetSubShaderCount(); ++i)
    {
        if (m_IntShader->GetSubShader(i).GetTag(tagID) == valueTagID)
            return i;
    }
    return -1;
}

int Shader::GetMaximumLOD() const
{
    return m_IntShader->GetLODLimit();
}

void Shader::SetMaximumLOD(int lod)
{
    if (lod == m_IntShader->GetLODLimit())
        return;
    m_IntShader->SetMaximumLOD(lod);
    WriteQueueToUsers();
}

void Shader::ReloadAllShaders()
{
    const std::vector<Shader*> shaders = CollectLoadedShaders();
    Shader* errorShader = FindErrorShaderObject();
    for (Shader* shader : shaders)
    {
        shader->DestroyOwnIntShader();
        shader->ClearShadowPasses();
        shader->m_NeedsParse = shader != errorShader;
    }
    // A shader parsed meanwhile by a lookup (another one's fallback) is not parsed twice.
    for (Shader* shader : shaders)
    {
        if (!shader->m_NeedsParse)
            continue;
        const ObjectOwnedString& script = shader->GetScript();
        shader->Parse(script.data(), script.size());
        shader->ComputeShadowPasses();
    }
    if (errorShader != nullptr)
        errorShader->ComputeShadowPasses();
}

void Shader::SetIntShaderToDefault()
{
    m_IntShader = &GetDefaultIntShader();
}

void Shader::DestroyOwnIntShader()
{
    if (m_IntShader != s_DefaultShader)
        delete m_IntShader;
    SetIntShaderToDefault();
}

void Shader::ClearShadowPasses()
{
    m_ShadowCasterPass = nullptr;
    m_ShadowCollectorPass = nullptr;
}

void Shader::WriteQueueToUsers()
{
    const int queue = m_IntShader->GetQueue();
    for (Material& material : m_Users.Elements<Material>())
    {
        if (!material.IsRenderQueueExplicit())
            material.ForceRenderQueueFromShader(queue);
    }
}

Pass* FindPassWithLightMode(IntShader& shader, int lightMode)
{
    if (lightMode < 0 || lightMode >= kLightModeNameCount)
        return nullptr;
    // Tag IDs ignore letter case, so "ShadowCaster" in a text has the ID of "SHADOWCASTER".
    const int lightModeKey = GetShaderTagID("LIGHTMODE");
    const int wanted = GetShaderTagID(kLightModeNames[lightMode]);
    for (int i = 0; i < shader.GetSubShaderCount(); ++i)
    {
        SubShader& subShader = shader.GetSubShader(i);
        for (int p = 0; p < subShader.GetTotalPassCount(); ++p)
        {
            Pass& pass = subShader.GetPass(p);
            if (pass.GetTag(lightModeKey) == wanted)
                return &pass;
        }
    }
    return nullptr;
}

int GetGlobalMaximumLOD()
{
    return GetGlobalMaximumShaderLOD();
}

void SetGlobalMaximumLOD(int lod)
{
    // The hook re-chooses; it is installed with the default shader, which every Shader needs.
    SetGlobalShaderLODChangedCallback(&RechooseAllShaders);
    SetGlobalMaximumShaderLOD(lod);
}

void EnsureDefaultShader()
{
    if (s_DefaultShader != nullptr)
        return;
    InitShaderGlobals();
    SetGlobalShaderLODChangedCallback(&RechooseAllShaders);

    ShaderErrors errors;
    std::unique_ptr<ParsedShader> parseTree;
    std::unique_ptr<IntShader> built =
        CreateIntShaderFromText(DefaultShaderText().data(), DefaultShaderText().size(), parseTree, errors);
    if (!errors.GetErrors().empty())
        ErrorString("Default Shader has errors! Something is wrong.");
    // Every shader points at the default one: even a device that runs none of it gets a shader
    // without subshaders rather than none.
    s_DefaultShader = built != nullptr ? built.release() : new IntShader();
}

IntShader& GetDefaultIntShader()
{
    EnsureDefaultShader();
    return *s_DefaultShader;
}

Shader* GetErrorShaderObject()
{
    if (Shader* existing = FindErrorShaderObject())
        return existing;
    Shader* shader = static_cast<Shader*>(CreateObjectOfClass(ClassID::Shader));
    if (shader == nullptr)
        return nullptr;
    // A new shader is on the default shader already.
    shader->ResetToDefaults();
    shader->ComputeShadowPasses();
    shader->SetHideFlags(kHideFlagsRunTimeHelper);
    s_ErrorShaderObjectID = shader->GetInstanceID();
    return shader;
}

void CleanupDefaultShader()
{
    // Shaders still alive would keep pointing at it: they go before the default shader.
    if (Shader* errorShader = FindErrorShaderObject())
        DeleteObject(errorShader);
    s_ErrorShaderObjectID = 0;
    SetGlobalShaderLODChangedCallback(nullptr);
    delete s_DefaultShader;
    s_DefaultShader = nullptr;
    CleanupShaderGlobals();
}

const char* GetDefaultShaderText()
{
    return DefaultShaderText().c_str();
}

bool ProvideShaderClasses()
{
    // Shader and CGProgram register their base TextAsset first when the engine has not yet, so
    // the order of the provisions does not matter.
    bool provided = ProvideEngineClassImplementation(Shader::kClassID, &Shader::RegisterClass, nullptr, nullptr);
    provided &= ProvideEngineClassImplementation(CGProgram::kClassID, &CGProgram::RegisterClass, nullptr, nullptr);
    return provided;
}
