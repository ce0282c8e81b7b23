// GUITexture and DrawGUITexture on the recording device: the vertices and indices of the grid each
// writes, the rounding of every edge, the "_MainTex" scale of a padded non-power-of-two texture,
// the rectangle of an element from its Transform and inset, and what is refused.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/TexEnv.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/GfxDevice/ShaderPropertyServices.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/TypeTree.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Camera/CameraTestFixture.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"

namespace
{
struct RecordedGUIVertex
{
    float x, y, z;
    uint8_t color[4];
    float u, v;
};

const char kRecordedGUIShader[] = "Shader \"Hidden/Internal-GUITexture\" {\n"
                                  "Properties { _MainTex (\"Texture\", 2D) = \"white\" {} }\n"
                                  "SubShader { Pass { SetTexture [_MainTex] { combine texture } } }\n}\n";

class GUITextureTest : public cameratest::CameraTestBase
{
protected:
    void ProvideMoreClasses() override
    {
        ASSERT_TRUE(ProvideShaderClasses());
        ASSERT_TRUE(ProvideMaterialClasses());
        ASSERT_TRUE(ProvideGUILayerClasses());
    }
    void SetUp() override
    {
        CameraTestBase::SetUp();
        InstallShaderLayerServices();
        InitShaderGlobals();
        SetGlobalShaderKeywords(0);
        m_Material = Material::CreateMaterialFromText(kRecordedGUIShader, 0);
        ASSERT_NE(nullptr, m_Material);
        // The shared GUI material is found by the shader's name, as a player's data names it.
        m_Mapper = static_cast<ScriptMapper*>(CreateObjectOfClass(ClassID::ScriptMapper));
        GetGameManagerTable().managers[kScriptMapperSlot] = m_Mapper;
        m_Mapper->AddShader(m_Material->GetShader(), "Hidden/Internal-GUITexture");
    }
    void TearDown() override
    {
        GetGameManagerTable().managers[kScriptMapperSlot] = nullptr;
        DeleteObject(m_Mapper);
        for (int32_t classID : {ClassID::Material, ClassID::Shader, ClassID::Texture})
        {
            std::vector<Object*> objects;
            Object::CollectObjectsOfClass(classID, &objects);
            for (Object* object : objects)
                DeleteObject(object);
        }
        CleanupDefaultShader();
        CameraTestBase::TearDown();
        RemoveShaderLayerServices();
        SetGlobalShaderKeywords(0);
        ResetShaderPropertyServices();
    }

    Texture2D* MakeTexture(int width, int height)
    {
        Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
        EXPECT_TRUE(texture->InitTexture(width, height, kTexFormatARGB32, 0, 1));
        texture->UpdateImageData();
        return texture;
    }

    // The last chunk drawn: its vertices, indices and the triangles counted.
    std::vector<RecordedGUIVertex> ChunkVertices() const
    {
        const RecordedGfxCall& draw = m_Device.Last(GfxCall::DrawChunk);
        std::vector<RecordedGUIVertex> vertices(static_cast<size_t>(draw.ints[1]));
        std::memcpy(vertices.data(), const_cast<RecordingGfxDevice&>(m_Device).GetRecordingDynamicVBO().GetChunkVertices(),
                    vertices.size() * sizeof(RecordedGUIVertex));
        return vertices;
    }

    Material* m_Material = nullptr;
    ScriptMapper* m_Mapper = nullptr;
};
} // namespace

// DrawGUITexture's grid in a space whose y grows downward: a 100 × 50 texture with borders
// (10, 10, 5, 5) into (0, 0, 200, 100) has its inner columns at 10 and 190 (U 0.1, 0.9) and its
// inner rows at 95 and 5 (V 0.1, 0.9); with no border it is one quad; fractional edges round per
// edge, not by the width.
TEST_F(GUITextureTest, DrawGUITextureWritesNineCellsOrOneQuadWithEachEdgeRounded)
{
    Texture2D* texture = MakeTexture(100, 50);
    struct Case
    {
        const char* name;
        Rectf rect;
        int left, right, top, bottom;
        int vertices, indices, triangles;
        float columns[4], rows[4], us[4], vs[4];
    };
    const Case cases[] = {
        {"borders", Rectf(0, 0, 200, 100), 10, 10, 5, 5, 16, 54, 18,
         {0, 10, 190, 200}, {100, 95, 5, 0}, {0, 0.1f, 0.9f, 1}, {0, 0.1f, 0.9f, 1}},
        // x from 0.4 to 10.6 and y from 0.6 to 10.4: the edges 0, 11 and 1, 10, though the width
        // 10.2 rounds to 10.
        {"fractional", Rectf(0.4f, 0.6f, 10.2f, 9.8f), 0, 0, 0, 0, 4, 6, 2,
         {0, 0, 11, 11}, {10, 10, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DrawGUITexture(c.rect, texture, c.left, c.right, c.top, c.bottom, ColorRGBA32(128, 128, 128, 128));
        const RecordedGfxCall& draw = m_Device.Last(GfxCall::DrawChunk);
        ASSERT_EQ(c.vertices, draw.ints[1]);
        EXPECT_EQ(c.indices, draw.ints[2]);
        EXPECT_EQ(c.triangles, draw.ints[4]);
        const std::vector<RecordedGUIVertex> vertices = ChunkVertices();
        for (size_t i = 0; i < vertices.size(); ++i)
        {
            // Nine cells: vertex 4r + c; one quad: the corners (0, 0), (3, 0), (0, 3), (3, 3).
            const int column = c.vertices == 16 ? static_cast<int>(i % 4) : (i % 2 == 0 ? 0 : 3);
            const int row = c.vertices == 16 ? static_cast<int>(i / 4) : (i < 2 ? 0 : 3);
            EXPECT_FLOAT_EQ(c.columns[column], vertices[i].x) << i;
            EXPECT_FLOAT_EQ(c.rows[row], vertices[i].y) << i;
            EXPECT_NEAR(c.us[column], vertices[i].u, 1e-6f) << i;
            EXPECT_NEAR(c.vs[row], vertices[i].v, 1e-6f) << i;
        }
    }
}

// A 100 × 60 texture lies in a 128 × 64 device texture: "_MainTex" picks the data out with the
// scale (0.78125, 0.9375).
TEST_F(GUITextureTest, APaddedTextureIsScaledToItsDataInMainTex)
{
    Texture2D* texture = MakeTexture(100, 60);
    ASSERT_EQ(128, texture->GetGLWidth());
    ASSERT_EQ(64, texture->GetGLHeight());
    DrawGUITexture(Rectf(0, 0, 10, 10), texture, ColorRGBA32(128, 128, 128, 128), m_Material);
    const TexEnv* env = m_Material->GetProperties().FindTexEnv(FastPropertyName("_MainTex"));
    ASSERT_NE(nullptr, env);
    EXPECT_FLOAT_EQ(0.78125f, env->GetUVScaleX());
    EXPECT_FLOAT_EQ(0.9375f, env->GetUVScaleY());
}

// The element: position (0.5, 0.5), scale 0 and inset (-32, -32, 64, 64) is a 64-pixel square in
// the middle of the camera's 800 × 600 view; with no borders it still writes the nine cells.
TEST_F(GUITextureTest, AGUITextureIsItsInsetAroundItsPositionAndAlwaysNineCells)
{
    Camera& camera = MakeCamera();
    Manager().SetCurrentCamera(&camera);
    GameObject& gameObject = MakeGameObject("Picture", {"Transform", "GUITexture"});
    gameObject.QueryComponent<Transform>()->SetLocalPosition(Vector3f(0.5f, 0.5f, 0));
    gameObject.QueryComponent<Transform>()->SetLocalScale(Vector3f(0, 0, 1));
    GUITexture* element = gameObject.QueryComponent<GUITexture>();
    ASSERT_NE(nullptr, element);
    element->SetTexture(MakeTexture(16, 16));
    element->SetPixelInset(Rectf(-32, -32, 64, 64));

    const Rectf rect = element->GetScreenRect(&camera);
    EXPECT_FLOAT_EQ(368, rect.x);
    EXPECT_FLOAT_EQ(268, rect.y);
    EXPECT_FLOAT_EQ(64, rect.width);
    EXPECT_FLOAT_EQ(64, rect.height);

    element->Draw();
    const RecordedGfxCall& draw = m_Device.Last(GfxCall::DrawChunk);
    EXPECT_EQ(16, draw.ints[1]);
    EXPECT_EQ(54, draw.ints[2]);
    EXPECT_EQ(18, draw.ints[4]);
    const std::vector<RecordedGUIVertex> vertices = ChunkVertices();
    // y grows upward: row 0 is the bottom edge; the default grey colour.
    EXPECT_FLOAT_EQ(368, vertices[0].x);
    EXPECT_FLOAT_EQ(268, vertices[0].y);
    EXPECT_FLOAT_EQ(432, vertices[15].x);
    EXPECT_FLOAT_EQ(332, vertices[15].y);
    EXPECT_EQ(128, vertices[0].color[1]);
}

// Refused input: a null texture logs "DrawGUITexture: texture is null"; an element without a
// texture, or with one whose data width or height is 0, draws nothing; NaN and huge
// insets and borders larger than the rectangle are drawn as computed (the grid stays finite where
// its input is).
TEST_F(GUITextureTest, RefusedInputDrawsNothingAndOddInputDrawsAsComputed)
{
    DrawGUITexture(Rectf(0, 0, 10, 10), nullptr, ColorRGBA32(128, 128, 128, 128));
    EXPECT_EQ(1, m_Log.CountOf("DrawGUITexture: texture is null"));
    EXPECT_EQ(0, m_Device.Count(GfxCall::DrawChunk));

    Camera& camera = MakeCamera();
    Manager().SetCurrentCamera(&camera);
    GameObject& gameObject = MakeGameObject("Picture", {"Transform", "GUITexture"});
    GUITexture* element = gameObject.QueryComponent<GUITexture>();
    element->Draw();
    EXPECT_EQ(0, m_Device.Count(GfxCall::DrawChunk));

    // A texture without data: its border coordinates would divide by 0.
    Texture2D* empty = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
    ASSERT_EQ(0, empty->GetDataWidth());
    element->SetTexture(empty);
    element->SetBorders(2, 2, 2, 2);
    element->Draw();
    DrawGUITexture(Rectf(0, 0, 10, 10), empty, 2, 2, 2, 2, ColorRGBA32(128, 128, 128, 128));
    EXPECT_EQ(0, m_Device.Count(GfxCall::DrawChunk));

    element->SetTexture(MakeTexture(8, 8));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Rectf insets[] = {Rectf(nan, 0, 10, 10), Rectf(-1e30f, -1e30f, 2e30f, 2e30f), Rectf(0, 0, 4, 4)};
    for (const Rectf& inset : insets)
    {
        element->SetPixelInset(inset);
        element->SetBorders(100, 100, -5, 100);
        element->Draw();
        EXPECT_FALSE(element->HitTest(nan, 0, &camera));
    }
    EXPECT_EQ(3, m_Device.Count(GfxCall::DrawChunk));
}

// The player loop's screen textures (the development-build mark) go through DrawGUITexture: the
// texture's data size, and the mark's rectangle (its top edge with a negative height, in the
// window's pixels from the bottom left) drawn the right way up: the texture's bottom row (V 0) at
// the mark's bottom edge, 3 pixels above the window's, its right edge 1 pixel inside.
TEST_F(GUITextureTest, ThePlayerLoopDrawsTheDevelopmentMarkUprightThroughDrawGUITexture)
{
    const PlayerLoopServices& services = GetPlayerLoopServices();
    ASSERT_NE(nullptr, services.getTexturePixelSize);
    ASSERT_NE(nullptr, services.drawScreenTexture);
    Texture2D* texture = MakeTexture(100, 50);
    int width = 0, height = 0;
    ASSERT_TRUE(services.getTexturePixelSize(texture, &width, &height));
    EXPECT_EQ(100, width);
    EXPECT_EQ(50, height);
    EXPECT_FALSE(services.getTexturePixelSize(m_Material, &width, &height));

    services.drawScreenTexture(GetDevelopmentMarkRect(100, 50, 800), texture, ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f));
    const std::vector<RecordedGUIVertex> vertices = ChunkVertices();
    ASSERT_EQ(4u, vertices.size());
    EXPECT_FLOAT_EQ(699, vertices[0].x);
    EXPECT_FLOAT_EQ(3, vertices[0].y);
    EXPECT_FLOAT_EQ(0, vertices[0].v);
    EXPECT_FLOAT_EQ(799, vertices[3].x);
    EXPECT_FLOAT_EQ(53, vertices[3].y);
    EXPECT_FLOAT_EQ(1, vertices[3].v);
    EXPECT_EQ(128, vertices[0].color[3]);
}

// Each element holds its texture in a sheet of its own over the shared GUI texture shader: drawing
// elements leaves the shared material's "_MainTex" (which DrawGUITexture set) alone, and a padded
// texture's scale is the element's. A texture reloaded at another size is seen by the next draw,
// which rebuilds the sheet; a colour change rebuilds it too.
TEST_F(GUITextureTest, EachElementDrawsItsTextureFromASheetOfItsOwn)
{
    Camera& camera = MakeCamera();
    Manager().SetCurrentCamera(&camera);
    const FastPropertyName mainTex("_MainTex");
    Texture2D* scripted = MakeTexture(8, 8);
    DrawGUITexture(Rectf(0, 0, 10, 10), scripted, ColorRGBA32(128, 128, 128, 128));
    Material* shared = m_Material;
    {
        std::vector<Object*> materials;
        Object::CollectObjectsOfClass(ClassID::Material, &materials);
        for (Object* object : materials)
            if (object != m_Material)
                shared = static_cast<Material*>(object);
    }
    ASSERT_NE(m_Material, shared) << "DrawGUITexture made the shared GUI material";
    ASSERT_EQ(scripted->GetShaderTexture().textureID, shared->GetProperties().FindTexEnv(mainTex)->GetTextureID());

    Texture2D* padded = MakeTexture(100, 60);
    Texture2D* square = MakeTexture(16, 16);
    GUITexture* elements[2] = {};
    Texture2D* textures[2] = {padded, square};
    for (int i = 0; i < 2; ++i)
    {
        GameObject& gameObject = MakeGameObject("Picture", {"Transform", "GUITexture"});
        elements[i] = gameObject.QueryComponent<GUITexture>();
        ASSERT_NE(nullptr, elements[i]);
        EXPECT_EQ(nullptr, elements[i]->GetPropertySheet()) << "no sheet without a texture";
        elements[i]->SetTexture(textures[i]);
        elements[i]->Draw();
    }
    EXPECT_EQ(3, m_Device.Count(GfxCall::DrawChunk));
    EXPECT_EQ(scripted->GetShaderTexture().textureID, shared->GetProperties().FindTexEnv(mainTex)->GetTextureID());
    for (int i = 0; i < 2; ++i)
    {
        const TexEnv* env = elements[i]->GetPropertySheet()->FindTexEnv(mainTex);
        ASSERT_NE(nullptr, env);
        EXPECT_EQ(textures[i]->GetShaderTexture().textureID, env->GetTextureID()) << i;
    }
    const TexEnv* paddedEnv = elements[0]->GetPropertySheet()->FindTexEnv(mainTex);
    EXPECT_FLOAT_EQ(0.78125f, paddedEnv->GetUVScaleX());
    EXPECT_FLOAT_EQ(0.9375f, paddedEnv->GetUVScaleY());

    // Reloaded as 64 × 64: no padding any more once a draw has seen the new size.
    ASSERT_TRUE(padded->InitTexture(64, 64, kTexFormatARGB32, 0, 1));
    padded->UpdateImageData();
    elements[0]->Draw();
    paddedEnv = elements[0]->GetPropertySheet()->FindTexEnv(mainTex);
    EXPECT_FLOAT_EQ(1.0f, paddedEnv->GetUVScaleX());
    EXPECT_FLOAT_EQ(1.0f, paddedEnv->GetUVScaleY());

    const PropertySheet* before = elements[1]->GetPropertySheet();
    elements[1]->SetColor(ColorRGBAf(1, 0, 0, 1));
    ASSERT_NE(nullptr, elements[1]->GetPropertySheet());
    EXPECT_NE(before, elements[1]->GetPropertySheet()) << "a colour change rebuilds the sheet";
}

// The stored form: the Behaviour's fields, then the texture, the colour (a maths value node), the
// inset as a "Rectf" of version 2 with its four floats, and the four borders, in that order.
TEST_F(GUITextureTest, TheStoredFormKeepsItsFieldsInOrderWithTheInsetAtVersionTwo)
{
    GameObject& gameObject = MakeGameObject("Picture", {"Transform", "GUITexture"});
    TypeTree tree;
    GenerateTypeTree(*gameObject.QueryComponent<GUITexture>(), tree);
    EXPECT_EQ("GUITexture", tree.m_TypeName);
    struct Field
    {
        const char* name;
        const char* type;
        uint32_t metaFlags;
        int version;
    };
    const Field fields[] = {{"m_GameObject", "PPtr<GameObject>", 0, 1}, {"m_Enabled", "UInt8", 0, 1},
                            {"m_Texture", "PPtr<Texture>", 0x800, 1},    {"m_Color", "ColorRGBA", 0x2800, 1},
                            {"m_PixelInset", "Rectf", 0, 2},             {"m_LeftBorder", "int", 0, 1},
                            {"m_RightBorder", "int", 0, 1},              {"m_TopBorder", "int", 0, 1},
                            {"m_BottomBorder", "int", 0, 1}};
    ASSERT_EQ(sizeof(fields) / sizeof(fields[0]), tree.m_Children.size());
    size_t index = 0;
    for (const TypeTree& child : tree.m_Children)
    {
        const Field& field = fields[index++];
        SCOPED_TRACE(field.name);
        EXPECT_EQ(field.name, child.m_Name);
        EXPECT_EQ(field.type, child.m_TypeName);
        EXPECT_EQ(field.version, child.m_Version);
        if (std::string(field.name) != "m_GameObject" && std::string(field.name) != "m_Enabled")
        {
            EXPECT_EQ(field.metaFlags, child.m_MetaFlags & 0x2800u);
        }
        if (child.m_Name == "m_PixelInset")
        {
            std::vector<std::string> names;
            for (const TypeTree& part : child.m_Children)
            {
                names.push_back(part.m_Name);
                EXPECT_EQ("float", part.m_TypeName);
            }
            EXPECT_EQ(std::vector<std::string>({"x", "y", "width", "height"}), names);
        }
    }
}

// Read from files as the player reads them: an element whose texture reference names an object
// that is no texture (a game object of another file) loads with its inset and borders, builds no
// sheet, draws nothing and is still hit where its rectangle is.
TEST_F(GUITextureTest, ATextureReferenceToANonTextureLoadsAndDrawsNothing)
{
    const std::string folder = testfolder::MakeTemporaryFolder("quarn-guitexture-load");
    ASSERT_FALSE(folder.empty());
    {
        // First written with a real texture, then the texture's file is written again with a game
        // object at the texture's place.
        GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
        gameObject->SetName("Picture");
        Transform* transform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
        transform->ResetToDefaults();
        transform->SetLocalPosition(Vector3f(0.5f, 0.5f, 0));
        transform->SetLocalScale(Vector3f(0, 0, 1));
        gameObject->AddComponentInternal(transform);
        GUITexture* picture = static_cast<GUITexture*>(CreateObjectOfClass(ClassID::GUITexture));
        picture->ResetToDefaults();
        gameObject->AddComponentInternal(picture);
        picture->SetPixelInset(Rectf(-10, -5, 20, 10));
        picture->SetBorders(1, 2, 3, 4);
        Texture2D* texture = MakeTexture(4, 4);
        picture->SetTexture(texture);
        DataFolderWriter level;
        SerializedFileWriter& gui = level.AddFile("gui.assets");
        ASSERT_TRUE(gui.AddObject(*gameObject, 1));
        ASSERT_TRUE(gui.AddObject(*transform, 2));
        ASSERT_TRUE(gui.AddObject(*picture, 3));
        ASSERT_TRUE(level.AddFile("pictures.assets").AddObject(*texture, 1));
        ASSERT_TRUE(level.Write(folder));
        DeleteObject(picture);
        DeleteObject(transform);
        DeleteObject(gameObject);

        GameObject* impostor = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
        impostor->SetName("NotATexture");
        DataFolderWriter pictures;
        ASSERT_TRUE(pictures.AddFile("pictures.assets").AddObject(*impostor, 1));
        ASSERT_TRUE(pictures.Write(folder));
        DeleteObject(impostor);
    }

    std::unique_ptr<PathTablePersistentManager> manager(new PathTablePersistentManager(2));
    manager->SetPathRemap("gui.assets", folder + "/gui.assets");
    manager->SetPathRemap("pictures.assets", folder + "/pictures.assets");
    Camera& camera = MakeCamera();
    Manager().SetCurrentCamera(&camera);
    {
        GUITexture* loaded = PPtr<GUITexture>(manager->GetInstanceIDForLocalID("gui.assets", 3));
        ASSERT_NE(nullptr, loaded);
        EXPECT_EQ(Rectf(-10, -5, 20, 10), loaded->GetPixelInset());
        EXPECT_EQ(nullptr, loaded->GetTexture());
        EXPECT_NE(nullptr, FindObjectByInstanceID(manager->GetInstanceIDForLocalID("pictures.assets", 1)))
            << "the reference was followed to the game object";
        EXPECT_EQ(nullptr, loaded->GetPropertySheet());
        loaded->Draw();
        EXPECT_EQ(0, m_Device.Count(GfxCall::DrawChunk));
        // 800 × 600: the 20 × 10 rectangle around the middle.
        EXPECT_TRUE(loaded->HitTest(391, 296, &camera));
        EXPECT_FALSE(loaded->HitTest(389, 296, &camera));
    }

    for (int32_t classID : {ClassID::GameObject, ClassID::Object})
    {
        std::vector<Object*> objects;
        Object::CollectObjectsOfClass(classID, &objects);
        for (Object* object : objects)
            if (object->IsPersistent())
                DeleteObject(object);
    }
    manager.reset();
    testfolder::RemoveFolder(folder);
}
