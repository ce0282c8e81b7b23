/*
 * Extends the terrain fixture so that tests can build shaders, materials, meshes, textures and
 * prefabs in memory. SetUp makes a recording device current unless told not to, starts the shader
 * layer, installs a script mapper as a game manager and loads the detail shaders; TearDown undoes
 * this. The builders rely on that state: AddShader needs the mapper, and MakePrefab joins a mesh
 * and materials made by the other builders into a game object.
 */
#include "Tests/Terrain/TreeGrassTestSupport.h"

#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/DefaultResources/DefaultResourcesWriter.h"

namespace treegrasstest
{
std::string ShaderText(const std::string& name, const std::string& properties, const std::string& tags)
{
    return "Shader \"" + name + "\" {\nProperties {\n" + properties + "}\nSubShader {\n  Tags { " + tags +
           " }\n  Pass { SetTexture [_MainTex] { combine texture } }\n}\n}\n";
}

void TreeGrassTest::ProvideMoreClasses()
{
    TerrainTest::ProvideMoreClasses();
    ASSERT_TRUE(ProvideWindAndTreeClasses());
    ASSERT_TRUE(ProvideMeshClasses());
    ASSERT_TRUE(ProvideShaderClasses());
    ASSERT_TRUE(ProvideMaterialClasses());
    ASSERT_TRUE(ProvideCameraClasses());
}

void TreeGrassTest::SetUp()
{
    TerrainTest::SetUp();
    // The device has to be current before the first shader is parsed below.
    if (m_UseRecordingDevice)
        m_CurrentDevice.reset(new ScopedCurrentGfxDevice(m_Device));
    // Shaders parse their texts through the shader layer.
    InstallShaderLayerServices();
    InitShaderGlobals();
    // The mapper must exist before the loop below, because AddShader registers through it.
    m_Mapper = static_cast<ScriptMapper*>(Create(ClassID::ScriptMapper));
    GetGameManagerTable().managers[kScriptMapperSlot] = m_Mapper;
    for (const DefaultShaderText& entry : GetDefaultShaderTexts())
    {
        // A prefix test: the folder name with both slashes is 23 characters long, and a shorter
        // resource name simply compares unequal.
        if (std::string(entry.resourceName).compare(0, 23, "TerrainShaders/Details/") == 0)
            AddShader(entry.text, entry.shaderName);
    }
}

void TreeGrassTest::TearDown()
{
    // The slot is emptied before the base takes the world down, so the table is not left pointing
    // at a destroyed mapper. The shader layer is removed after that, and the recording device
    // stays current until the very end.
    GetGameManagerTable().managers[kScriptMapperSlot] = nullptr;
    TerrainTest::TearDown();
    CleanupDefaultShader();
    RemoveShaderLayerServices();
    m_CurrentDevice.reset();
}

Shader* TreeGrassTest::AddShader(const std::string& text, const std::string& name)
{
    Shader* shader = static_cast<Shader*>(Create(ClassID::Shader));
    shader->SetScript(text, false);
    shader->SetName(name.c_str());
    m_Mapper->AddShader(shader, name);
    return shader;
}

Material* TreeGrassTest::MakeMaterial(Shader* shader)
{
    // The material does not come from the fixture's Create, as the other objects here do, so it
    // has to be handed to Track.
    Material* material = Material::CreateMaterial(shader, 0);
    Track(material);
    return material;
}

Mesh& TreeGrassTest::MakeMesh(const std::vector<Vector3f>& vertices, const std::vector<Vector2f>& uvs,
                              const std::vector<int32_t>& triangles)
{
    Mesh& mesh = *static_cast<Mesh*>(Create(ClassID::Mesh));
    mesh.ResetToDefaults();
    mesh.AwakeAfterLoad(kAwakeCreatedAtRunTime);
    // This count is used for every vertex array, so uvs must hold at least as many entries as
    // vertices.
    const int count = static_cast<int>(vertices.size());
    mesh.SetVertices(vertices.data(), count);
    mesh.SetUV(uvs.data(), count);
    mesh.SetColorsPacked(std::vector<ColorRGBA32>(vertices.size(), ColorRGBA32(255, 255, 255, 255)).data(), count);
    mesh.SetNormals(std::vector<Vector3f>(vertices.size(), Vector3f(0, 0, 1)).data(), count);
    mesh.SetTriangles(triangles.data(), static_cast<unsigned>(triangles.size()), 0, false);
    return mesh;
}

Mesh& TreeGrassTest::MakeQuadMesh()
{
    // The two triangles share the diagonal from corner 0 to corner 2. The lower edge is at y = 0,
    // so a tree made from the quad stands on its origin.
    return MakeMesh({Vector3f(-0.5f, 0, 0), Vector3f(-0.5f, 1, 0), Vector3f(0.5f, 1, 0), Vector3f(0.5f, 0, 0)},
                    {Vector2f(0, 0), Vector2f(0, 1), Vector2f(1, 1), Vector2f(1, 0)}, {0, 1, 2, 2, 3, 0});
}

GameObject& TreeGrassTest::MakePrefab(const std::string& name, Mesh* mesh, const std::vector<Material*>& materials)
{
    GameObject& prefab = MakeGameObject(name, Vector3f(0, 0, 0));
    MeshFilter& filter = Add<MeshFilter>(prefab);
    filter.SetMesh(mesh);
    MeshRenderer& renderer = Add<MeshRenderer>(prefab);
    // The slots are made before they are filled. A null material stays as an empty slot, which the
    // broken-prefab test relies on.
    renderer.SetMaterialCount(static_cast<int>(materials.size()));
    for (size_t i = 0; i < materials.size(); ++i)
        renderer.SetMaterialAt(PPtr<Material>(materials[i]), static_cast<int>(i));
    return prefab;
}

Texture2D& TreeGrassTest::MakeTexture(int size, const ColorRGBA32& color)
{
    Texture2D& texture = *static_cast<Texture2D*>(Create(ClassID::Texture2D));
    texture.ResetToDefaults();
    texture.InitTexture(size, size, kTexFormatARGB32, 0, 1);
    // ARGB32 has alpha first in memory, so the channels are written as a, r, g, b, four bytes per
    // texel.
    uint8_t* texels = texture.GetRawImageData();
    for (int i = 0; i < size * size; ++i)
    {
        texels[i * 4 + 0] = color.a;
        texels[i * 4 + 1] = color.r;
        texels[i * 4 + 2] = color.g;
        texels[i * 4 + 3] = color.b;
    }
    return texture;
}
} // namespace treegrasstest
