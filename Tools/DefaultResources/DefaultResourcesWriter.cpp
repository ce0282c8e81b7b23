#include "Tools/DefaultResources/DefaultResourcesWriter.h"

#include "External/korvex/Library/FastPropertyName.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

const char* const kDefaultResourcesFileName = "Resources/quarn default resources";

namespace
{
// The local ID of "Default-Diffuse.mat" in the built-in resource table.
const int32_t kDefaultDiffuseMaterialLocalID = 10302;

// Fixed-function passes that every device of the player runs: a lit pass for the opaque shaders,
// blended variants for the transparent ones, unlit vertex-coloured ones for particles.
const char kVertexLitText[] =
    "Shader \"VertexLit\" {\n"
    "Properties {\n"
    "  _Color (\"Main Color\", Color) = (1, 1, 1, 1)\n"
    "  _SpecColor (\"Specular Color\", Color) = (1, 1, 1, 1)\n"
    "  _Emission (\"Emissive Color\", Color) = (0, 0, 0, 0)\n"
    "  _Shininess (\"Shininess\", Range (0.01, 1)) = 0.7\n"
    "  _MainTex (\"Base (RGB)\", 2D) = \"white\" {}\n"
    "}\n"
    "SubShader {\n"
    "  Tags { \"RenderType\" = \"Opaque\" }\n"
    "  Pass {\n"
    "    Name \"BASE\"\n"
    "    Tags { \"LightMode\" = \"Vertex\" }\n"
    "    Material { Diffuse [_Color] Ambient [_Color] Specular [_SpecColor] Emission [_Emission] "
    "Shininess [_Shininess] }\n"
    "    Lighting On\n"
    "    SeparateSpecular On\n"
    "    SetTexture [_MainTex] { Combine texture * primary Double, texture * primary }\n"
    "  }\n"
    "}\n"
    "}\n";

const char kDiffuseText[] =
    "Shader \"Diffuse\" {\n"
    "Properties {\n"
    "  _Color (\"Main Color\", Color) = (1, 1, 1, 1)\n"
    "  _MainTex (\"Base (RGB)\", 2D) = \"white\" {}\n"
    "}\n"
    "SubShader {\n"
    "  Tags { \"RenderType\" = \"Opaque\" }\n"
    "  LOD 200\n"
    "  Pass {\n"
    "    Name \"BASE\"\n"
    "    Material { Diffuse [_Color] Ambient [_Color] }\n"
    "    Lighting On\n"
    "    SetTexture [_MainTex] { Combine texture * primary Double, texture * primary }\n"
    "  }\n"
    "}\n"
    "Fallback \"VertexLit\"\n"
    "}\n";

const char kSpecularText[] =
    "Shader \"Specular\" {\n"
    "Properties {\n"
    "  _Color (\"Main Color\", Color) = (1, 1, 1, 1)\n"
    "  _SpecColor (\"Specular Color\", Color) = (0.5, 0.5, 0.5, 1)\n"
    "  _Shininess (\"Shininess\", Range (0.01, 1)) = 0.078125\n"
    "  _MainTex (\"Base (RGB) Gloss (A)\", 2D) = \"white\" {}\n"
    "}\n"
    "SubShader {\n"
    "  Tags { \"RenderType\" = \"Opaque\" }\n"
    "  LOD 300\n"
    "  Pass {\n"
    "    Name \"BASE\"\n"
    "    Material { Diffuse [_Color] Ambient [_Color] Specular [_SpecColor] Shininess [_Shininess] }\n"
    "    Lighting On\n"
    "    SeparateSpecular On\n"
    "    SetTexture [_MainTex] { Combine texture * primary Double, texture * primary }\n"
    "  }\n"
    "}\n"
    "Fallback \"VertexLit\"\n"
    "}\n";

const char kDiffuseFastText[] =
    "Shader \"Legacy Shaders/Diffuse Fast\" {\n"
    "Properties {\n"
    "  _Color (\"Main Color\", Color) = (1, 1, 1, 1)\n"
    "  _MainTex (\"Base (RGB)\", 2D) = \"white\" {}\n"
    "}\n"
    "SubShader {\n"
    "  Tags { \"RenderType\" = \"Opaque\" }\n"
    "  LOD 150\n"
    "  Pass {\n"
    "    Material { Diffuse [_Color] Ambient [_Color] }\n"
    "    Lighting On\n"
    "    SetTexture [_MainTex] { Combine texture * primary Double, texture * primary }\n"
    "  }\n"
    "}\n"
    "Fallback \"VertexLit\"\n"
    "}\n";

const char kTransparentDiffuseText[] =
    "Shader \"Transparent/Diffuse\" {\n"
    "Properties {\n"
    "  _Color (\"Main Color\", Color) = (1, 1, 1, 1)\n"
    "  _MainTex (\"Base (RGB) Trans (A)\", 2D) = \"white\" {}\n"
    "}\n"
    "SubShader {\n"
    "  Tags { \"Queue\" = \"Transparent\" \"IgnoreProjector\" = \"True\" \"RenderType\" = \"Transparent\" }\n"
    "  LOD 200\n"
    "  Pass {\n"
    "    ZWrite Off\n"
    "    Blend SrcAlpha OneMinusSrcAlpha\n"
    "    Material { Diffuse [_Color] Ambient [_Color] }\n"
    "    Lighting On\n"
    "    SetTexture [_MainTex] { Combine texture * primary Double, texture * primary }\n"
    "  }\n"
    "}\n"
    "Fallback \"Transparent/VertexLit\"\n"
    "}\n";

const char kTransparentVertexLitText[] =
    "Shader \"Transparent/VertexLit\" {\n"
    "Properties {\n"
    "  _Color (\"Main Color\", Color) = (1, 1, 1, 1)\n"
    "  _SpecColor (\"Specular Color\", Color) = (1, 1, 1, 0)\n"
    "  _Emission (\"Emissive Color\", Color) = (0, 0, 0, 0)\n"
    "  _Shininess (\"Shininess\", Range (0.1, 1)) = 0.7\n"
    "  _MainTex (\"Base (RGB) Trans (A)\", 2D) = \"white\" {}\n"
    "}\n"
    "SubShader {\n"
    "  Tags { \"Queue\" = \"Transparent\" \"IgnoreProjector\" = \"True\" \"RenderType\" = \"Transparent\" }\n"
    "  Pass {\n"
    "    ZWrite Off\n"
    "    Blend SrcAlpha OneMinusSrcAlpha\n"
    "    Material { Diffuse [_Color] Ambient [_Color] Specular [_SpecColor] Emission [_Emission] "
    "Shininess [_Shininess] }\n"
    "    Lighting On\n"
    "    SeparateSpecular On\n"
    "    SetTexture [_MainTex] { Combine texture * primary Double, texture * primary }\n"
    "  }\n"
    "}\n"
    "}\n";

const char kParticleAddText[] =
    "Shader \"Particles/Additive\" {\n"
    "Properties {\n"
    "  _TintColor (\"Tint Color\", Color) = (0.5, 0.5, 0.5, 0.5)\n"
    "  _MainTex (\"Particle Texture\", 2D) = \"white\" {}\n"
    "}\n"
    "SubShader {\n"
    "  Tags { \"Queue\" = \"Transparent\" \"IgnoreProjector\" = \"True\" \"RenderType\" = \"Transparent\" }\n"
    "  Pass {\n"
    "    Blend SrcAlpha One\n"
    "    Cull Off Lighting Off ZWrite Off\n"
    "    BindChannels { Bind \"Color\", color Bind \"Vertex\", vertex Bind \"TexCoord\", texcoord }\n"
    "    SetTexture [_MainTex] { constantColor [_TintColor] combine constant * primary }\n"
    "    SetTexture [_MainTex] { combine texture * previous Double }\n"
    "  }\n"
    "}\n"
    "}\n";

const char kParticleAlphaBlendText[] =
    "Shader \"Particles/Alpha Blended\" {\n"
    "Properties {\n"
    "  _TintColor (\"Tint Color\", Color) = (0.5, 0.5, 0.5, 0.5)\n"
    "  _MainTex (\"Particle Texture\", 2D) = \"white\" {}\n"
    "}\n"
    "SubShader {\n"
    "  Tags { \"Queue\" = \"Transparent\" \"IgnoreProjector\" = \"True\" \"RenderType\" = \"Transparent\" }\n"
    "  Pass {\n"
    "    Blend SrcAlpha OneMinusSrcAlpha\n"
    "    Cull Off Lighting Off ZWrite Off\n"
    "    BindChannels { Bind \"Color\", color Bind \"Vertex\", vertex Bind \"TexCoord\", texcoord }\n"
    "    SetTexture [_MainTex] { constantColor [_TintColor] combine constant * primary }\n"
    "    SetTexture [_MainTex] { combine texture * previous Double }\n"
    "  }\n"
    "}\n"
    "}\n";

Object* MakeObject(int32_t classID)
{
    Object* object = CreateObjectOfClass(classID);
    if (object == nullptr)
        ErrorString("The default resources need the shader and material classes");
    return object;
}
} // namespace

const std::vector<DefaultShaderText>& GetDefaultShaderTexts()
{
    static const std::vector<DefaultShaderText> texts = {
        {"Normal-VertexLit.shader", 6, "VertexLit", kVertexLitText},
        {"Normal-Diffuse.shader", 7, "Diffuse", kDiffuseText},
        {"Normal-Glossy.shader", 3, "Specular", kSpecularText},
        {"Normal-DiffuseFast.shader", 1, "Legacy Shaders/Diffuse Fast", kDiffuseFastText},
        {"Alpha-Diffuse.shader", 30, "Transparent/Diffuse", kTransparentDiffuseText},
        {"Alpha-VertexLit.shader", 34, "Transparent/VertexLit", kTransparentVertexLitText},
        {"Particle Add.shader", 200, "Particles/Additive", kParticleAddText},
        {"Particle Alpha Blend.shader", 203, "Particles/Alpha Blended", kParticleAlphaBlendText},
    };
    return texts;
}

DefaultResourcesWriter::~DefaultResourcesWriter()
{
    DeleteObject(m_DefaultMaterial);
    for (Shader* shader : m_Shaders)
        DeleteObject(shader);
}

bool DefaultResourcesWriter::Make()
{
    if (!m_Shaders.empty())
        return true;
    Shader* diffuse = nullptr;
    for (const DefaultShaderText& entry : GetDefaultShaderTexts())
    {
        Shader* shader = static_cast<Shader*>(MakeObject(ClassID::Shader));
        if (shader == nullptr)
            return false;
        // Stored as text: the player parses it when it loads the shader.
        shader->SetScriptText(entry.text);
        shader->SetName(entry.shaderName);
        m_Shaders.push_back(shader);
        if (std::string(entry.shaderName) == "Diffuse")
            diffuse = shader;
    }
    m_DefaultMaterial = static_cast<Material*>(MakeObject(ClassID::Material));
    if (m_DefaultMaterial == nullptr)
        return false;
    m_DefaultMaterial->SetName("Default-Diffuse");
    m_DefaultMaterial->SetShaderPPtr(PPtr<Shader>(diffuse));
    // Diffuse's declarations with their defaults: white, and no texture (the white default shows).
    QuarnPropertySheet& saved = m_DefaultMaterial->GetSavedProperties();
    saved.GetColors()[FastPropertyName("_Color")] = ColorRGBAf(1, 1, 1, 1);
    saved.GetTexEnvs()[FastPropertyName("_MainTex")] = QuarnTexEnv();
    return true;
}

bool DefaultResourcesWriter::AddTo(SerializedFileWriter& resourcesFile)
{
    if (!Make())
        return false;
    const std::vector<DefaultShaderText>& texts = GetDefaultShaderTexts();
    for (size_t i = 0; i < texts.size(); ++i)
    {
        if (!resourcesFile.AddObject(*m_Shaders[i], texts[i].localID))
            return false;
    }
    return resourcesFile.AddObject(*m_DefaultMaterial, kDefaultDiffuseMaterialLocalID);
}

void DefaultResourcesWriter::NameShaders(ScriptMapper& mapper, SerializedFileWriter& referencingFile)
{
    if (!Make())
        return;
    FileIdentifier resources;
    resources.pathName = kBuiltinResourcesPath;
    const int32_t fileID = referencingFile.AddExternalRef(resources);
    const std::vector<DefaultShaderText>& texts = GetDefaultShaderTexts();
    for (size_t i = 0; i < texts.size(); ++i)
    {
        mapper.AddShader(m_Shaders[i], texts[i].shaderName);
        referencingFile.MapExternalObject(m_Shaders[i]->GetInstanceID(), fileID, texts[i].localID);
    }
}
