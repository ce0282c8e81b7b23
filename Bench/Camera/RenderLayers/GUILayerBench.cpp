// The cameras' screen-space GUI on the null device.
// - A GUILayer drawing 1,000 GUITextures (16 vertices each) per frame, against the floor: the same
//   16,000 vertices and 54,000 indices written straight into one dynamic-buffer chunk. Items are
//   elements.
// - A GUILayer drawing 100 GUITexts of 100 characters per frame (grid font, pixel-correct), against
//   laying the same texts out alone. Items are texts.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMeshGenerator.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
// Times a GUILayer drawing textures and texts, with a floor for each that does the bare vertex or
// layout work. GUIWorld sets up the null device, managers, a camera with its GUILayer, and a grid
// font; the benchmarks add elements through NewGameObject and AddComponentTo, then activate them.
// Whatever is added goes into one objects list, which the destructor deletes backwards, so the
// order of insertion decides the order of deletion. The floors build the same world, though they
// need just its device or its font.
const char kGUIBenchShader[] = "Shader \"Hidden/Internal-GUITexture\" {\n"
                               "Properties { _MainTex (\"Texture\", 2D) = \"white\" {} }\n"
                               "SubShader { Pass { SetTexture [_MainTex] { combine texture } } }\n}\n";

bool IsSmoke()
{
    // Set to any value, even an empty one, the variable cuts the counts to 10 textures or 4 texts.
    return std::getenv("QUARN_BENCH_SMOKE") != nullptr;
}

struct GUIWorld
{
    NullGfxDevice device;
    RenderManager* manager = nullptr;
    ScriptMapper* mapper = nullptr;
    Camera* camera = nullptr;
    GUILayer* layer = nullptr;
    Material* material = nullptr;
    Font* font = nullptr;
    // Owns what it lists. Something that others refer to must be added before them, so that it is
    // deleted after them.
    std::vector<Object*> objects;

    GUIWorld()
    {
        SetCurrentThreadAsMainThread();
        InstallShaderLayerServices();
        SetGfxDevice(&device);
        ResetClassRegistryForTests();
        ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr);
        ProvideGraphicsClasses();
        ProvideShaderClasses();
        ProvideMaterialClasses();
        ProvideSceneClasses();
        ProvideCameraClasses();
        ProvideMeshClasses();
        ProvideFontClass();
        ProvideGUILayerClasses();
        RegisterEngineClasses();
        Object::BuildClassRegistry();
        MessageHandler& handler = GetMessageHandler();
        handler.Cleanup();
        handler.InitializeMessageIdentifiers();
        // Runs the initializers of the registered classes, between the message identifiers and the
        // tables; RunClassCleanups in the destructor is its counterpart.
        Object::RunClassInitializers();
        handler.BuildMessageTables();
        InitShaderGlobals();

        manager = static_cast<RenderManager*>(CreateObjectOfClass(ClassID::RenderManager));
        GetGameManagerTable().managers[kRenderManagerSlot] = manager;
        // Sets the pixel size that the elements' 0 to 1 positions are spread over: with a camera
        // filling the window, x = 0.025 is 25.6 pixels.
        manager->SetWindowRect(Rectf(0, 0, 1024, 768));
        material = Material::CreateMaterialFromText(kGUIBenchShader, 0);
        mapper = static_cast<ScriptMapper*>(CreateObjectOfClass(ClassID::ScriptMapper));
        GetGameManagerTable().managers[kScriptMapperSlot] = mapper;
        // The name repeats the one inside the shader text. The mapper offers the shader by this
        // name, so the two should change together.
        mapper->AddShader(material->GetShader(), "Hidden/Internal-GUITexture");

        GameObject& cameraObject = NewGameObject(0, 0);
        camera = static_cast<Camera*>(AddComponentTo(cameraObject, ClassID::Camera));
        layer = static_cast<GUILayer*>(AddComponentTo(cameraObject, ClassID::GUILayer));
        // Activated once both the camera and its layer are attached, and made the current camera
        // after that.
        cameraObject.Activate();
        manager->SetCurrentCamera(camera);

        font = static_cast<Font*>(CreateObjectOfClass(ClassID::Font));
        font->ResetToDefaults();
        // 16 by 16 cells over a 256 by 256 texture make each cell 16 pixels square.
        font->m_FontCountX = 16;
        font->m_FontCountY = 16;
        font->m_LineSpacing = 1;
        Texture2D* fontTexture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
        fontTexture->InitTexture(256, 256, kTexFormatAlpha8, 0, 1);
        font->m_Texture.SetInstanceID(fontTexture->GetInstanceID());
        font->m_DefaultMaterial.SetInstanceID(material->GetInstanceID());
        // Comes last because the fields above are written directly; waking the font is what lets
        // it act on them.
        font->AwakeAfterLoad(kAwakeCreatedAtRunTime);
        // The texture is listed before the font, so the font is deleted first and does not outlast
        // the texture it names.
        objects.insert(objects.end(), {fontTexture, font});
    }

    // Makes an object with just a transform at the given position. It is left inactive: the caller
    // adds components, sets them up and then calls Activate. The reference stays valid while the
    // world lives.
    GameObject& NewGameObject(float x, float y)
    {
        GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
        Transform* transform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
        transform->ResetToDefaults();
        gameObject->AddComponentInternal(transform);
        transform->SetLocalPosition(Vector3f(x, y, 0));
        objects.insert(objects.end(), {transform, gameObject});
        return *gameObject;
    }

    // Creates a component by class ID, resets it and attaches it. It is listed after its game
    // object and so deleted before it. The caller's cast has to match the class ID.
    Component* AddComponentTo(GameObject& gameObject, int32_t classID)
    {
        Component* component = static_cast<Component*>(CreateObjectOfClass(classID));
        component->ResetToDefaults();
        gameObject.AddComponentInternal(component);
        objects.push_back(component);
        return component;
    }

    ~GUIWorld()
    {
        // Components first, then their game objects, as they were made.
        for (auto it = objects.rbegin(); it != objects.rend(); ++it)
            DeleteObject(*it);
        // Catches what was made outside the objects list, such as the material and shader built
        // from text. The list is collected afresh for each class, so it leaves out objects that
        // went with an earlier class.
        for (int32_t classID : {ClassID::Material, ClassID::Shader, ClassID::Texture})
        {
            std::vector<Object*> leftovers;
            Object::CollectObjectsOfClass(classID, &leftovers);
            for (Object* object : leftovers)
                DeleteObject(object);
        }
        GetGameManagerTable().managers[kScriptMapperSlot] = nullptr;
        DeleteObject(mapper);
        GetGameManagerTable().managers[kRenderManagerSlot] = nullptr;
        DeleteObject(manager);
        CleanupDefaultShader();
        Object::RunClassCleanups();
        // Clears a static setting of MeshFilter, which would otherwise outlast this world.
        MeshFilter::SetMeshUserAccess(ClassID::MeshRenderer, nullptr, nullptr);
        ResetClassRegistryForTests();
        SetGfxDevice(nullptr);
        RemoveShaderLayerServices();
    }
};

void BM_GUILayerTextures(benchmark::State& state)
{
    GUIWorld world;
    const int count = IsSmoke() ? 10 : static_cast<int>(state.range(0));
    Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
    texture->InitTexture(64, 32, kTexFormatARGB32, 0, 1);
    // Added before the elements that use it, so the backwards delete reaches it after them.
    world.objects.push_back(texture);
    for (int i = 0; i < count; ++i)
    {
        // Forty columns by 25 rows: element 41 lands at (0.025, 0.04). In a 1024 by 768 view the
        // steps are 25.6 and 30.72 pixels, so the 20-pixel elements do not overlap.
        GameObject& gameObject = world.NewGameObject(float(i % 40) / 40.0f, float(i / 40) / 25.0f);
        GUITexture* element = static_cast<GUITexture*>(world.AddComponentTo(gameObject, ClassID::GUITexture));
        element->SetTexture(texture);
        element->SetPixelInset(Rectf(0, 0, 20, 20));
        // Borders of 4 on a 20-pixel element split each side into 4, 12 and 4. That makes a grid
        // of 4 by 4 = 16 vertices and 9 quads, or 54 indices.
        element->SetBorders(4, 4, 4, 4);
        gameObject.Activate();
    }
    for (auto _ : state)
        world.layer->RenderAfterScene();
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_GUILayerTextures)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The floor: the same vertices and indices written into one chunk, nothing else.
void BM_WriteGUITextureVerticesIntoAChunk(benchmark::State& state)
{
    GUIWorld world;
    const int count = IsSmoke() ? 10 : static_cast<int>(state.range(0));
    // 12 bytes of position, 4 of colour and 8 of texture coordinates make 24 without padding. The
    // fields must keep matching the channels in the mask below, since the chunk is written through
    // this type.
    struct Vertex
    {
        float x, y, z;
        uint8_t color[4];
        float u, v;
    };
    const uint32_t mask = kVertexChannelMaskVertex | kVertexChannelMaskColor | kVertexChannelMaskTexCoord0;
    DynamicVBO& buffer = world.device.GetDynamicVBO();
    for (auto _ : state)
    {
        void* memory = nullptr;
        uint16_t* indices = nullptr;
        // When no chunk is given there is nothing to fill or release, so the iteration ends here.
        if (!buffer.GetChunk(mask, 16 * count, 54 * count, DynamicVBO::kDrawIndexedTriangles, &memory, &indices))
            continue;
        Vertex* vertices = static_cast<Vertex*>(memory);
        // Cheap values that vary a little: vertex 6 gets x = 2, y = 1.
        for (int i = 0; i < 16 * count; ++i)
            vertices[i] = Vertex{float(i & 3), float(i >> 2), 0, {128, 128, 128, 128}, 0.5f, 0.5f};
        // The indices repeat 0 to 15, so they stay within the first element's vertices whatever
        // the count. Nothing is drawn from them.
        for (int i = 0; i < 54 * count; ++i)
            indices[i] = static_cast<uint16_t>(i & 15);
        // Reports the same counts as were asked for, as the chunk has been filled completely.
        buffer.ReleaseChunk(16 * count, 54 * count);
        benchmark::DoNotOptimize(memory);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_WriteGUITextureVerticesIntoAChunk)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Makes 100 capital letters, running on from Z to A, with the start shifted by i: text 0 runs from
// A to a final V, and text 27 equals text 1. There are no line breaks, so each text is a single
// line.
std::string BenchText(int i)
{
    std::string text;
    for (int c = 0; c < 100; ++c)
        text.push_back(static_cast<char>('A' + (i + c) % 26));
    return text;
}

void BM_GUILayerTexts(benchmark::State& state)
{
    GUIWorld world;
    const int count = IsSmoke() ? 4 : static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i)
    {
        // Spreads the texts evenly up the screen: text 25 of 100 sits at y = 0.25.
        GameObject& gameObject = world.NewGameObject(0.1f, float(i) / float(count));
        GUIText* text = static_cast<GUIText*>(world.AddComponentTo(gameObject, ClassID::GUIText));
        text->SetFont(world.font);
        text->SetText(BenchText(i));
        gameObject.Activate();
    }
    for (auto _ : state)
        world.layer->RenderAfterScene();
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_GUILayerTexts)->Arg(100)->Unit(benchmark::kMicrosecond);

// The floor: the same texts laid out into scratch arrays, nothing drawn.
void BM_GUITextLayoutsAlone(benchmark::State& state)
{
    GUIWorld world;
    const int count = IsSmoke() ? 4 : static_cast<int>(state.range(0));
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i)
        texts.push_back(BenchText(i));
    // Four vertices and six indices for each of 100 characters. Generate gets bare pointers
    // without sizes, so longer texts from BenchText need larger arrays here.
    std::vector<TextVertex> vertices(400);
    std::vector<uint16_t> indices(600);
    for (auto _ : state)
    {
        for (const std::string& text : texts)
        {
            // A new generator per text, so its set-up is part of the floor. Each text overwrites
            // the arrays from the start.
            TextMeshGenerator generator;
            generator.SetFont(world.font);
            generator.SetText(text);
            // Spacing 1 and pixel-correct layout are meant to match what the drawn texts use;
            // otherwise the two timings would cover different work.
            generator.lineSpacing = 1;
            generator.pixelCorrect = true;
            int vertexCount = 0, indexCount = 0;
            AABB box;
            generator.Generate(vertices.data(), indices.data(), vertexCount, indexCount, box);
            benchmark::DoNotOptimize(vertexCount);
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_GUITextLayoutsAlone)->Arg(100)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
