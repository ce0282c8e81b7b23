// The seed corpora of FuzzSerializedFile and FuzzLevelLoad are made by the serialized-file writer:
// these tests build each seed and check it against the file in Fuzz/corpus/<target>. Run with
// QUARN_WRITE_FUZZ_SEEDS=1 to (re)write the files after changing the writer or the fuzzed classes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Fuzz/FuzzSerializedFileClasses.h"
#include "Runtime/Animation/Playback/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/Halo.h"
#include "Runtime/Camera/LensFlare.h"
#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/OcclusionArea.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Filters/Misc/TrailRenderer.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TextAsset.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Serialize/TransferFunctions/MemoryCacher.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/Tree.h"
#include "Runtime/Terrain/WindZone.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/Camera/PVSStreamWriter.h"
#include "Tests/TestSupport/CraftedHierarchies.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

using namespace fuzzserializedfile;

namespace
{
using fuzzseedcorpus::SeedList;

// Builds the seeds and checks them. A Make...File method creates live objects through Make, gives
// them local ids in a SerializedFileWriter and returns the written bytes; MakeSeeds and
// MakeLevelSeeds pair those bytes with names. Two tests hand the lists to the corpus check and the
// third reads each seed back. The source objects stay alive in m_Objects until TearDown, so they
// exist beside the copies that the third test loads.
class SerializedFileFuzzSeeds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetCurrentThreadAsMainThread();
        RegisterFuzzSerializedFileClasses();
        // Clears hooks that an earlier test may have installed, so the seeds do not depend on the
        // order in which tests run.
        SetPersistentManagerHooks(nullptr);
        // Counted after the registration, so that objects which registering may create belong to
        // the baseline and are not reported as leaks.
        m_LiveAtStart = GetInstanceIDMap().GetLiveCount();
    }
    void TearDown() override
    {
        // Deletes whatever Make returned, in the order of creation. A seed builder must not delete
        // such an object itself: its pointer would still be in the list and would be used again
        // here.
        for (Object* object : m_Objects)
            DeleteObject(object);
        EXPECT_EQ(m_LiveAtStart, GetInstanceIDMap().GetLiveCount());
    }

    template<class T>
    T* Make()
    {
        // The cast is unchecked, so T's kClassID has to be registered for T itself or for a class
        // derived from it. No instance id is passed; the builders read the id from the object
        // where they need it.
        T* object = static_cast<T*>(CreateObjectOfClass(T::kClassID));
        m_Objects.push_back(object);
        return object;
    }

    // A file of two assets and a text asset that reference each other and an object of another
    // file, in the given version and byte order.
    std::vector<uint8_t> MakeFile(uint32_t version, bool bigEndian, bool longIDs = false, bool typeTrees = true)
    {
        FuzzAsset* first = Make<FuzzAsset>();
        first->SetName("first");
        first->m_Flag = true;
        first->m_Byte = 7;
        first->m_Number = -100;
        // Two to the 32nd: the low half is zero and the high half is 1. A reader that kept 32 bits
        // would give 0 and one that exchanged the halves would give 1, and the read-back test
        // would notice both.
        first->m_Wide = 0x100000000ull;
        first->m_Precise = 0.5;
        first->m_Numbers = {1, 2, 3};
        first->m_Names = {"x", "yz"};
        first->m_Table = {{"k", 1}};
        first->m_Position = Vector3f(1, 2, 3);
        first->m_Blob = {9, 8, 7};
        FuzzAsset* second = Make<FuzzAsset>();
        second->SetName("second");
        // A reference inside the file: it is stored as local id 1, under which the first asset is
        // added below. The part's target leads to the text asset, local id 3, in the same way.
        second->m_Next = PPtr<FuzzAsset>(first);
        TextAsset* text = Make<TextAsset>();
        text->SetName("text");
        text->SetScriptText("seed");
        FuzzPart part;
        part.small = 4;
        part.label = "e";
        part.weights = {0.25f};
        part.target = PPtr<Object>(text);
        // A filled part followed by a default one, so the array has elements of different stored
        // lengths and the second starts where the first one's label and weights happen to end.
        first->m_Parts = {part, FuzzPart()};
        // The id of no object in this file. It serves as a key: MapExternalObject below must be
        // given the same number, which makes this reference point into the external file.
        first->m_Next.SetInstanceID(-777);

        SerializedFileWriter writer;
        writer.SetFormatVersion(version);
        writer.SetBigEndian(bigEndian);
        writer.SetLongLocalIDs(longIDs);
        writer.SetWriteTypeTrees(typeTrees);
        FileIdentifier shared;
        shared.pathName = "sharedassets0.assets";
        // Four different bytes, so the word looks different in the two byte orders (11 22 33 44
        // against 44 33 22 11).
        shared.guid.data[1] = 0x11223344;
        // The inner call adds the external file and returns its index, which the mapping needs.
        // Afterwards a reference to -777 is written as object 5 of sharedassets0.assets.
        writer.MapExternalObject(-777, writer.AddExternalRef(shared), 5);
        // The local ids matter to the read-back test, which expects the asset called first under
        // id 1 in the seeds made here.
        writer.AddObject(*first, 1);
        writer.AddObject(*second, 2);
        writer.AddObject(*text, 3);
        std::vector<uint8_t> bytes;
        // EXPECT and not ASSERT, because an ASSERT returns without a value and so cannot stand in
        // a function that returns the bytes. After a failed write the test is marked as failed and
        // goes on with whatever bytes there are. The other builders do the same.
        EXPECT_TRUE(writer.WriteToVector(bytes));
        return bytes;
    }

    // Hierarchies no editor writes (CraftedHierarchies.h), a chain of 64 among them.
    std::vector<uint8_t> MakeCraftedHierarchiesFile()
    {
        // The shapes' objects are not made through Make and so are not in m_Objects. They have to
        // go away with this local, or TearDown would find the live count too high. It is declared
        // before the writer and therefore outlives it.
        craftedhierarchy::CraftedHierarchies crafted;
        SerializedFileWriter writer;
        EXPECT_TRUE(crafted.AddTo(writer, 1, 64));
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToVector(bytes));
        return bytes;
    }

    // One crafted shape alone: a child transform of no game object under one that has one, or a
    // child listed 300 times.
    std::vector<uint8_t> MakeCraftedShapeFile(bool orphan)
    {
        craftedhierarchy::CraftedHierarchies crafted;
        SerializedFileWriter writer;
        // The flag picks one shape: true adds the orphaned child, false the child that is listed
        // 300 times. Each gets a file to itself, so a fuzzer can mutate it without the other
        // hierarchies around it.
        EXPECT_TRUE(orphan ? crafted.AddOrphanedChildTo(writer, 1) : crafted.AddRepeatedChildTo(writer, 1, 300));
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToVector(bytes));
        return bytes;
    }

    // An asset whose stored layout claims that an element of its parts takes no bytes, and whose
    // data claims three million of them (in fact one is stored).
    std::vector<uint8_t> MakeZeroSizeElementsFile()
    {
        FuzzAsset* asset = Make<FuzzAsset>();
        asset->SetName("zero");
        // Found in the data: the parts' count follows the numbers' and the names' (both empty).
        asset->m_Precise = 12345.678901234567;
        // One real part is stored, so the count to be overwritten below is 1 and the element that
        // the layout describes does have bytes in the data.
        FuzzPart part;
        part.label = "p";
        asset->m_Parts = {part};
        TypeTree tree;
        GenerateTypeTree(*asset, tree);
        // The search returns a pointer to const, but the tree is a local that is not const, so
        // writing through the cast pointer is allowed. The edit changes this copy of the layout
        // and leaves the class as it is.
        TypeTree* element = const_cast<TypeTree*>(FindTypeTreeNode(tree, "m_Parts.Array.data"));
        EXPECT_NE(nullptr, element);
        element->m_ByteSize = 0;
        // The size alone would not be enough: with this flag left on, the node would still say
        // that something inside an element aligns the stream.
        element->m_MetaFlags &= ~kAnyChildAlignsMask;

        SerializedFileWriter writer;
        // The edited tree is stored as the class's layout while the object's own fields supply the
        // data, so the two disagree in the finished file.
        writer.SetTypeTree(FuzzAsset::kClassID, tree);
        writer.AddObject(*asset, 1);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToVector(bytes));
        uint8_t marker[8];
        // The bytes are taken in the host's order, so the search works if the file is written in
        // that order too; SetBigEndian is not called here. The value is unusual enough not to turn
        // up elsewhere in the file.
        std::memcpy(marker, &asset->m_Precise, 8);
        const auto found = std::search(bytes.begin(), bytes.end(), marker, marker + 8);
        EXPECT_NE(bytes.end(), found);
        // Without this test a missing marker would lead to a write past the end of the vector. The
        // EXPECT above reports the failure but does not stop the function.
        if (found != bytes.end())
        {
            // Eight bytes of m_Precise, four of the numbers' count and four of the names' count
            // make the offset 16. The count must be a 32-bit integer, since exactly four bytes are
            // replaced.
            const int32_t count = 3000000;
            std::memcpy(&*(found + 16), &count, 4);
        }
        return bytes;
    }

    // The first string of each pair names the seed in the corpus and also selects checks in the
    // read-back test. A name that starts with "v" or "old", and the exact names light-v2-big,
    // zero-size-elements and odd-texture-shapes, carry expectations of their own, so renaming a
    // seed can drop a check or apply a wrong one.
    SeedList MakeSeeds()
    {
        SeedList seeds;
        // Versions 8 down to 2 of the same objects. Version 8 comes in both byte orders and the
        // older ones in one order each, which between them still cover both.
        seeds.emplace_back("v8-little", MakeFile(8, false));
        seeds.emplace_back("v8-big", MakeFile(8, true));
        // The third argument turns on long local ids, so the object table has wider entries than
        // in the other seeds of this group.
        seeds.emplace_back("v7-little-long-ids", MakeFile(7, false, true));
        seeds.emplace_back("v6-big", MakeFile(6, true));
        seeds.emplace_back("v5-little", MakeFile(5, false));
        seeds.emplace_back("v4-big", MakeFile(4, true));
        seeds.emplace_back("v3-little-unaligned", MakeFile(3, false));
        seeds.emplace_back("v2-big", MakeFile(2, true));
        // No type trees are stored here, so a reader has no layout from the file to compare with
        // and has to take the data as the current class lays it out.
        seeds.emplace_back("v8-no-type-trees", MakeFile(8, false, false, false));

        // Both byte orders of an asset in an older layout. Its fields differ from FuzzAsset's, so
        // the reader has to match them by the stored layout instead of reading the data straight
        // through.
        for (bool bigEndian : {false, true})
        {
            FuzzOldAsset* old = Make<FuzzOldAsset>();
            old->SetName("old");
            old->m_Names = {"a", "bc"};
            old->m_Removed = 1.0f;
            old->m_Number = -3;
            SerializedFileWriter writer;
            writer.SetBigEndian(bigEndian);
            // Writes a FuzzOldAsset under FuzzAsset's class id, so loading creates a FuzzAsset
            // from the old fields. The read-back test expects m_Number to be -3 and m_Names to be
            // a and bc afterwards.
            writer.AddObjectAs(*old, 1, FuzzAsset::kClassID, FuzzAsset::kClassID);
            std::vector<uint8_t> bytes;
            EXPECT_TRUE(writer.WriteToVector(bytes));
            seeds.emplace_back(bigEndian ? "old-layout-big" : "old-layout-little", bytes);
        }

        // Rows no engine object makes: destroyed, an unknown class, an abstract class, a type
        // without a stored tree.
        SerializedFileWriter writer;
        // An ordinary asset comes first, so the file also has a row that loads in the usual way
        // beside the odd ones.
        writer.AddObject(*Make<FuzzAsset>(), 1);
        writer.AddDestroyedObject(2, FuzzAsset::kClassID);
        // Rows 3 and 4 pass the same id twice; row 5 passes FuzzAsset's id and 4321, so its two
        // ids disagree. The data are eight bytes of 1, none at all and twelve zero bytes, so an
        // object without any data is covered as well.
        writer.AddRawObject(3, 199, 199, std::vector<uint8_t>(8, 1));
        writer.AddRawObject(4, ClassID::NamedObject, ClassID::NamedObject, {});
        writer.AddRawObject(5, FuzzAsset::kClassID, 4321, std::vector<uint8_t>(12, 0));
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToVector(bytes));
        seeds.emplace_back("odd-rows", bytes);

        seeds.emplace_back("scene-hierarchy", MakeScene(false));
        seeds.emplace_back("scene-foreign-owner", MakeScene(true));
        seeds.emplace_back("texture2d-little", MakeTextureFile(false));
        seeds.emplace_back("texture2d-big", MakeTextureFile(true));
        seeds.emplace_back("cubemap-volume-little", MakeCubemapVolumeFile(false));
        seeds.emplace_back("cubemap-volume-big", MakeCubemapVolumeFile(true));
        seeds.emplace_back("odd-texture-shapes", MakeOddTextureShapesFile());
        seeds.emplace_back("material-little", MakeMaterialFile(false));
        seeds.emplace_back("material-big", MakeMaterialFile(true));
        seeds.emplace_back("renderer-scene-little", MakeRendererSceneFile(false));
        seeds.emplace_back("renderer-scene-big", MakeRendererSceneFile(true));
        seeds.emplace_back("camera-little", MakeCameraFile(false, false));
        seeds.emplace_back("camera-big", MakeCameraFile(true, false));
        seeds.emplace_back("camera-v1-little", MakeCameraFile(false, true));
        seeds.emplace_back("camera-v1-big", MakeCameraFile(true, true));
        seeds.emplace_back("light-little", MakeLightFile(false, false));
        // The old layout is stored big-endian alone and the current one little-endian alone, and
        // so it is for the level settings below. One seed of each pair thus covers a layout and a
        // byte order together.
        seeds.emplace_back("light-v2-big", MakeLightFile(true, true));
        seeds.emplace_back("level-settings-little", MakeLevelSettingsFile(false, false));
        seeds.emplace_back("level-settings-old-ambient-big", MakeLevelSettingsFile(true, true));
        seeds.emplace_back("mesh-little", MakeMeshFile(false));
        seeds.emplace_back("mesh-big", MakeMeshFile(true));
        seeds.emplace_back("flares-little", MakeFlaresFile(false));
        seeds.emplace_back("flares-big", MakeFlaresFile(true));
        seeds.emplace_back("gui-little", MakeGUIFile(false));
        seeds.emplace_back("gui-big", MakeGUIFile(true));
        seeds.emplace_back("animation-little", MakeAnimationFile(false));
        seeds.emplace_back("animation-big", MakeAnimationFile(true));
        seeds.emplace_back("lines-trails-little", MakeLinesTrailsFile(false));
        seeds.emplace_back("lines-trails-big", MakeLinesTrailsFile(true));
        seeds.emplace_back("terrain-little", MakeTerrainFile(false));
        seeds.emplace_back("terrain-big", MakeTerrainFile(true));
        seeds.emplace_back("terrain-splats", MakeTerrainSplatsFile());
        seeds.emplace_back("grass-wind-little", MakeGrassAndWindFile(false));
        seeds.emplace_back("grass-wind-big", MakeGrassAndWindFile(true));
        seeds.emplace_back("trees", MakeTreesFile());
        seeds.emplace_back("crafted-hierarchies", MakeCraftedHierarchiesFile());
        seeds.emplace_back("orphaned-child-transform", MakeCraftedShapeFile(true));
        seeds.emplace_back("repeated-child", MakeCraftedShapeFile(false));
        seeds.emplace_back("zero-size-elements", MakeZeroSizeElementsFile());
        return seeds;
    }

    // A shader, a material on it with saved values of every kind (its texture in another file)
    // and the name-to-shader map naming the shader twice.
    std::vector<uint8_t> MakeMaterialFile(bool bigEndian)
    {
        Shader* shader = Make<Shader>();
        // The pass takes its colour from the declared property, and the fallback is the shader's
        // own name, so whoever follows fallbacks from here comes back to the same shader.
        shader->SetScriptText("Shader \"Seed\" { Properties { _Color (\"c\", Color) = (1, 1, 1, 1) } "
                              "SubShader { Pass { Color [_Color] } } Fallback \"Seed\" }");
        Material* material = Make<Material>();
        material->SetName("seed");
        material->SetShader(shader);
        QuarnPropertySheet& saved = material->GetSavedProperties();
        // The shader declares _Color but neither _Shininess nor _MainTex, so the saved sheet also
        // carries values that have no property to go with.
        saved.GetFloats()[FastPropertyName("_Shininess")] = 0.5f;
        saved.GetColors()[FastPropertyName("_Color")] = ColorRGBAf(0, 1, 0, 1);
        QuarnTexEnv env;
        env.m_Scale = Vector2f(2, 2);
        // The key that is mapped to object 5 of the external file below, so the texture is a
        // reference out of this file and not an object in it.
        env.m_Texture.SetInstanceID(-777);
        saved.GetTexEnvs()[FastPropertyName("_MainTex")] = env;
        ScriptMapper* mapper = Make<ScriptMapper>();
        mapper->AddShader(shader, "Seed");
        mapper->AddShader(shader, "Seed Again");

        SerializedFileWriter writer;
        writer.SetBigEndian(bigEndian);
        FileIdentifier shared;
        shared.pathName = "sharedassets0.assets";
        writer.MapExternalObject(-777, writer.AddExternalRef(shared), 5);
        writer.AddObject(*shader, 1);
        writer.AddObject(*material, 2);
        writer.AddObject(*mapper, 3);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToVector(bytes));
        return bytes;
    }

    // A renderer on a game object with every stored field set (a material in another file, subsets,
    // a static-batch root, a lightmap) and the level's scene whose potentially-visible set names it.
    std::vector<uint8_t> MakeRendererSceneFile(bool bigEndian)
    {
        GameObject* gameObject = Make<GameObject>();
        gameObject->SetName("Visible");
        gameObject->SetActiveFlagAsLoaded(true);
        Transform* transform = Make<Transform>();
        transform->ResetToDefaults();
        gameObject->AddComponentInternal(transform);
        FuzzRenderer* renderer = Make<FuzzRenderer>();
        gameObject->AddComponentInternal(renderer);
        // Enabled and cast-shadows are turned off while receive-shadows is left alone. The
        // read-back test expects false, false and true, so flags exchanged with each other would
        // be noticed.
        renderer->SetEnabled(false);
        renderer->SetCastShadows(false);
        renderer->SetLightmapIndexInt(3);
        // Powers of two (1/2, 1/4, 1/8, 1/16) are exact as floats, so the read-back test can
        // compare the last one with == and needs no tolerance.
        renderer->SetLightmapTilingOffset(Vector4f(0.5f, 0.25f, 0.125f, 0.0625f));
        // The count comes first, because slot 1 exists only when there are two. Slot 0 stays
        // empty, which gives the file a null material next to an external one.
        renderer->SetMaterialCount(2);
        renderer->SetMaterialAt(PPtr<Material>(-777), 1);
        renderer->SetSubsetIndex(1, 4);
        renderer->SetStaticBatchRoot(PPtr<Transform>(transform));

        cameratest::PVSDescription pvs;
        // A matrix of two columns and one row, with the bit at column 1 and row 0 set. Object 0
        // uses column 1 and cell 0 uses row 0, so the single cell sees the single object; column 0
        // is used by nothing.
        pvs.ResizeMatrix(2, 1);
        pvs.SetVisible(1, 0);
        pvs.cellRow = {0};
        pvs.objectColumn = {1};
        pvs.objectRenderer = {0};
        pvs.boundsMin = Vector3f(-5, -5, -5);
        pvs.boundsMax = Vector3f(5, 5, 5);
        pvs.cellTree = {cameratest::KDLeaf(0)};
        pvs.objectTree = {cameratest::KDLeaf(0)};
        const std::vector<uint8_t> stream = cameratest::EncodePVS(pvs);
        Scene* scene = Make<Scene>();
        scene->SetPVSData(stream.data(), stream.size());
        // The stream names renderers by their index in this array: objectRenderer holds 0, so the
        // renderer must be element 0. The read-back test expects exactly one entry.
        scene->GetPVSObjectsArray() = {PPtr<Renderer>(renderer)};

        SerializedFileWriter writer;
        writer.SetBigEndian(bigEndian);
        FileIdentifier shared;
        shared.pathName = "sharedassets0.assets";
        writer.MapExternalObject(-777, writer.AddExternalRef(shared), 5);
        writer.AddObject(*gameObject, 1);
        writer.AddObject(*transform, 2);
        writer.AddObject(*renderer, 3);
        writer.AddObject(*scene, 4);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToVector(bytes));
        return bytes;
    }

    // A plain mesh with colours and 16-bit indices (the bytes a big-endian file keeps per index and
    // per colour), the same mesh compressed, and a game object whose filter and renderer use it.
    std::vector<uint8_t> MakeMeshFile(bool bigEndian)
    {
        const Vector3f vertices[] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 0.5f)};
        const Vector3f normals[] = {Vector3f(0, 0, 1), Vector3f(0, 0, 1), Vector3f(0, 0.6f, 0.8f), Vector3f(0, 0, 1)};
        const Vector2f uv[] = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1), Vector2f(1, 1)};
        // The first colour has four different channels, so a changed channel order shows in the
        // file. The second is the one that the read-back test compares, for the plain and the
        // compressed mesh alike.
        const ColorRGBA32 colors[] = {ColorRGBA32(1, 2, 3, 4), ColorRGBA32(255, 0, 0, 255), ColorRGBA32(0, 255, 0, 128),
                                      ColorRGBA32(0, 0, 255, 0)};
        // Two triangles that share the edge between vertices 1 and 2. The read-back test expects
        // these six indices from each mesh of the seeds, so other meshes have to repeat them.
        const uint16_t indices[] = {0, 1, 2, 2, 1, 3};
        std::vector<Mesh*> meshes;
        // Both meshes get the same input and differ in name and compression, so after loading the
        // same expectations on vertex count, indices and colours hold for both.
        for (uint8_t compression : {0, 2})
        {
            Mesh* mesh = Make<Mesh>();
            mesh->SetName(compression == 0 ? "plain" : "packed");
            EXPECT_TRUE(mesh->SetVertices(vertices, 4));
            EXPECT_TRUE(mesh->SetNormals(normals, 4));
            EXPECT_TRUE(mesh->SetUV(uv, 4));
            EXPECT_TRUE(mesh->SetColorsPacked(colors, 4));
            EXPECT_TRUE(mesh->SetTriangles16(indices, 6, 0, false));
            mesh->SetMeshCompression(compression);
            meshes.push_back(mesh);
        }
        GameObject* gameObject = Make<GameObject>();
        gameObject->SetName("Meshed");
        gameObject->SetActiveFlagAsLoaded(true);
        Transform* transform = Make<Transform>();
        transform->ResetToDefaults();
        gameObject->AddComponentInternal(transform);
        MeshFilter* filter = Make<MeshFilter>();
        gameObject->AddComponentInternal(filter);
        // The filter uses the plain mesh. The packed one is stored without anything in the file
        // that refers to it.
        filter->SetMesh(meshes[0]);
        MeshRenderer* renderer = Make<MeshRenderer>();
        gameObject->AddComponentInternal(renderer);
        // One slot without a material; the read-back test expects one slot on each MeshRenderer,
        // the one of the trees seed included.
        renderer->SetMaterialCount(1);

        SerializedFileWriter writer;
        writer.SetBigEndian(bigEndian);
        writer.AddObject(*meshes[0], 1);
        writer.AddObject(*meshes[1], 2);
        writer.AddObject(*gameObject, 3);
        writer.AddObject(*transform, 4);
        writer.AddObject(*filter, 5);
        writer.AddObject(*renderer, 6);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToVector(bytes));
        return bytes;
    }

    // A camera on its game object: of the current version, or stored in version 1's layout (a file
    // holds one layout per class).
    std::vector<uint8_t> MakeCameraFile(bool bigEndian, bool oldLayout)
    {
        GameObject* gameObject = Make<GameObject>();
        gameObject->SetName("Eye");
        gameObject->SetActiveFlagAsLoaded(true);
        Transform* transform = Make<Transform>();
        transform->ResetToDefaults();
        gameObject->AddComponentInternal(transform);
        Camera* camera = Make<Camera>();
        gameObject->AddComponentInternal(camera);
        camera->SetClearFlags(2);
        // Starts at 0.5 with a width of 0.75, so the right edge lies at 1.25, outside the
        // normalized range. The read-back test expects the width unchanged, which means that
        // loading must not clip it.
        camera->SetNormalizedViewportRect(Rectf(0.5f, 0, 0.75f, 1));
        camera->SetOrthographic(true);
        camera->SetOrthographicSize(7);
        camera->SetDepth(-1);
        // Bits 4 and 5, so layers 4 and 5 are drawn and the rest are masked out.
        camera->SetCullingMask(0x30);
        camera->SetRenderingPath(2);

        // Both cameras are built on each call, but one of them is written. The other stays in
        // m_Objects and is deleted in TearDown like the rest.
        GameObject* oldObject = Make<GameObject>();
        oldObject->SetName("Old Eye");
        oldObject->SetActiveFlagAsLoaded(true);
        FuzzOldCamera* old = Make<FuzzOldCamera>();
        // A link in one direction: the old camera names its game object, but the game object does
        // not list it as a component. This object has no transform either, so the file holds an
        // incomplete owner.
        old->m_GameObject = PPtr<GameObject>(oldObject);
        old->m_Near = 2;
        old->m_FieldOfView = 50;

        SerializedFileWriter writer;
        writer.SetBigEndian(bigEndian);
        // The ids are part of the check: the read-back test takes a camera with local id 3 for the
        // current layout and one with another id, here 5, for version 1.
        if (oldLayout)
        {
            writer.AddObject(*oldObject, 4);
            writer.AddObjectAs(*old, 5, ClassID::Camera, ClassID::Camera);
        }
        else
        {
            writer.AddObject(*gameObject, 1);
            writer.AddObject(*transform, 2);
            writer.AddObject(*camera, 3);
        }
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToVector(bytes));
        return bytes;
    }

    // A spot light on its game object: of the current version, or stored in version 2's layout
    // (no cookie size).
    std::vector<uint8_t> MakeLightFile(bool bigEndian, bool oldLayout)
    {
        GameObject* gameObject = Make<GameObject>();
        gameObject->SetName("Lamp");
        gameObject->SetActiveFlagAsLoaded(true);
        Transform* transform = Make<Transform>();
        transform->ResetToDefaults();
        gameObject->AddComponentInternal(transform);
        SerializedFileWriter writer;
        writer.SetBigEndian(bigEndian);
        writer.AddObject(*gameObject, 1);
        writer.AddObject(*transform, 2);
        if (oldLayout)
        {
            FuzzOldLight* old = Make<FuzzOldLight>();
            // As with the old camera, the light names its owner and the owner does not list it,
            // because FuzzOldLight is not attached with AddComponentInternal.
            old->m_GameObject = PPtr<GameObject>(gameObject);
            // Version 2 has no cookie size, so loading derives it as twice this angle: 40 gives
            // the 80 that the read-back test expects.
            old->m_SpotAngle = 40;
            writer.AddObjectAs(*old, 3, ClassID::Light, ClassID::Light);
        }
        else
        {
            Light* light = Make<Light>();
            gameObject->AddComponentInternal(light);
            light->SetType(kLightTypeSpot);
            light->SetRange(12);
            // Differs from the 80 of the old layout, so the read-back test can tell a stored
            // cookie size from a derived one.
            light->SetCookieSize(3);
            light->GetShadowSettings().m_Type = kShadowTypeSoft;
            light->SetCullingMask(0x11);
            writer.AddObject(*light, 3);
            // A camera's own skybox beside it, without a material.
            Skybox* skybox = Make<Skybox>();
            gameObject->AddComponentInternal(skybox);
            writer.AddObject(*skybox, 4);
        }
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToVector(bytes));
        return bytes;
    }

    // A game object with an Animation whose clip list holds a looping clip with events (its
    // default clip) and a null entry.
    std::vector<uint8_t> MakeAnimationFile(bool bigEndian)
    {
        GameObject* gameObject = Make<GameObject>();
        gameObject->SetName("Mover");
        gameObject->SetActiveFlagAsLoaded(true);
        Transform* transform = Make<Transform>();
        transform->ResetToDefaults();
        gameObject->AddComponentInternal(transform);
        AnimationClip* clip = Make<AnimationClip>();
        clip->SetName("Walk");
        clip->SetWrapMode(kWrapModeLoop);
        // Three events that differ in time alone, from the start to one second. The read-back test
        // counts them and expects 3.
        for (float time : {0.0f, 0.5f, 1.0f})
        {
            AnimationEvent event;
            event.time = time;
            event.functionName = "Step";
            event.data = "left";
            event.intParameter = 2;
            clip->AddEvent(event);
        }
        Animation* animation = Make<Animation>();
        gameObject->AddComponentInternal(animation);
        animation->SetClip(clip);
        // The null entry counts as well: the read-back test expects a clip count of 2, so loading
        // must keep the empty slot instead of dropping it.
        animation->SetClips({PPtr<AnimationClip>(clip), PPtr<AnimationClip>()});
        // Differs from the clip's loop mode, so a reader that confused the two would fail the
        // read-back test. Playing automatically is not set here, and that test expects it to be
        // true as the component's own default.
        animation->SetWrapMode(kWrapModePingPong);
        animation->SetAnimatePhysics(true);

        SerializedFileWriter writer;
        writer.SetBigEndian(bigEndian);
        writer.AddObject(*gameObject, 1);
        writer.AddObject(*transform, 2);
        writer.AddObject(*animation, 3);
        writer.AddObject(*clip, 4);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToVector(bytes));
        return bytes;
    }

    // Grass: a terrain asset of 2 × 2 detail patches holding a billboard and a waving-mesh layer
    // of one textured quad each (the texture in the file), so loading builds patch meshes; a
    // spherical wind zone and a tree on game objects of their own.
    std::vector<uint8_t> MakeGrassAndWindFile(bool bigEndian)
    {
        TerrainData* data = Make<TerrainData>();
        data->SetName("Meadow");
        data->m_Heightmap.SetResolution(33);
        data->m_Heightmap.SetSize(Vector3f(32.0f, 8.0f, 32.0f));
        Texture2D* texture = Make<Texture2D>();
        texture->SetName("Blades");
        EXPECT_TRUE(texture->InitTexture(4, 4, kTexFormatARGB32));
        DetailDatabase& details = data->m_DetailDatabase;
        // Two patches along each side make the four patches resized to below. Eight samples along
        // each side are 64 per layer, and two layers make the 128 counts that each patch holds. If
        // one of these numbers changes, the others have to follow.
        details.m_PatchCount = 2;
        details.m_PatchSamples = 8;
        details.m_Patches.resize(4);
        for (size_t i = 0; i < details.m_Patches.size(); i++)
        {
            // These indices point into the detail prototypes, so there must be at least two of
            // those. The counts are 1 in the first patch and rise to 4 in the last, which keeps
            // the patches distinguishable.
            details.m_Patches[i].layerIndices = {0, 1};
            details.m_Patches[i].numberOfObjects.assign(128, static_cast<uint8_t>(i + 1));
        }
        details.m_DetailPrototypes.resize(2);
        details.m_DetailPrototypes[0].prototypeTexture = texture;
        details.m_DetailPrototypes[0].renderMode = 0;
        details.m_DetailPrototypes[1].prototypeTexture = texture;
        details.m_DetailPrototypes[1].renderMode = 2;

        GameObject* wind = Make<GameObject>();
        wind->SetName("Wind");
        wind->SetActiveFlagAsLoaded(true);
        Transform* windTransform = Make<Transform>();
        windTransform->ResetToDefaults();
        wind->AddComponentInternal(windTransform);
        WindZone* zone = Make<WindZone>();
        zone->ResetToDefaults();
        zone->SetMode(1);
        zone->SetRadius(12.0f);
        wind->AddComponentInternal(zone);
        GameObject* tree = Make<GameObject>();
        tree->SetName("Tree");
        tree->SetActiveFlagAsLoaded(true);
        Transform* treeTransform = Make<Transform>();
        treeTransform->ResetToDefaults();
        tree->AddComponentInternal(treeTransform);
        Tree* component = Make<Tree>();
        component->ResetToDefaults();
        tree->AddComponentInternal(component);

        SerializedFileWriter writer;
        writer.SetBigEndian(bigEndian);
        writer.AddObject(*data, 1);
        // The texture is added to the file as well, so that both prototypes' references lead to an
        // object which loading can find here.
        writer.AddObject(*texture, 2);
        writer.AddObject(*wind, 3);
        writer.AddObject(*windTransform, 4);
        writer.AddObject(*zone, 5);
        writer.AddObject(*tree, 6);
        writer.AddObject(*treeTransform, 7);
        writer.AddObject(*component, 8);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToVector(bytes));
        return bytes;
    }

    // A terrain planted with trees of a prefab that has a mesh and a material, among them
    // instances no editor writes: prototype indices past the list and below 0, non-numbers and
    // infinities in positions and scales, so the tree renderer draws what is left.
    std::vector<uint8_t> MakeTreesFile()
    {
        TerrainData* data = Make<TerrainData>();
        data->SetName("Forest");
        data->m_Heightmap.SetResolution(33);
        data->m_Heightmap.SetSize(Vector3f(64.0f, 20.0f, 48.0f));
        const Vector3f vertices[] = {Vector3f(-1, 0, 0), Vector3f(1, 0, 0), Vector3f(-1, 3, 0), Vector3f(1, 3, 0)};
        const uint16_t indices[] = {0, 1, 2, 2, 1, 3};
        Mesh* mesh = Make<Mesh>();
        mesh->SetName("trunk");
        // Four vertices, and below the same six indices as in the mesh seeds: the read-back test
        // makes the same demands on each Mesh it meets, whichever seed the mesh comes from.
        EXPECT_TRUE(mesh->SetVertices(vertices, 4));
        EXPECT_TRUE(mesh->SetTriangles16(indices, 6, 0, false));
        // Vertex 1 is red on an otherwise brown trunk because the read-back test expects exactly
        // that colour at index 1 of each mesh.
        const ColorRGBA32 colors[] = {ColorRGBA32(90, 60, 30, 255), ColorRGBA32(255, 0, 0, 255),
                                      ColorRGBA32(90, 60, 30, 255), ColorRGBA32(90, 60, 30, 255)};
        EXPECT_TRUE(mesh->SetColorsPacked(colors, 4));
        mesh->RecalculateBounds();
        Shader* shader = Make<Shader>();
        // The BillboardShader tag gives the shader's own name, so a look-up of the billboard
        // shader leads back to this shader and no second one is needed in the file.
        shader->SetScriptText("Shader \"SeedTree\" { Properties { _Color (\"c\", Color) = (1, 1, 1, 1) "
                              "_Cutoff (\"a\", Float) = 0.25 } SubShader { Tags { \"BillboardShader\" = \"SeedTree\" } "
                              "Pass { Color [_Color] } } }");
        Material* material = Make<Material>();
        material->SetName("bark");
        material->SetShader(shader);
        GameObject* tree = Make<GameObject>();
        tree->SetName("Pine");
        Transform* treeTransform = Make<Transform>();
        treeTransform->ResetToDefaults();
        tree->AddComponentInternal(treeTransform);
        MeshFilter* filter = Make<MeshFilter>();
        tree->AddComponentInternal(filter);
        filter->SetMesh(mesh);
        MeshRenderer* renderer = Make<MeshRenderer>();
        tree->AddComponentInternal(renderer);
        renderer->SetMaterialCount(1);
        renderer->SetMaterialAt(PPtr<Material>(material), 0);
        TreePrototype prototype;
        prototype.prefab = tree;
        // One prototype, so 0 is the single valid index for the instances below.
        data->m_TreeDatabase.m_TreePrototypes = {prototype};
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        // Twelve trees, of which numbers 1 to 8 are spoiled below in one way each. Trees 0, 9, 10
        // and 11 stay good, so there is something left to draw after the bad ones are dealt with.
        std::vector<TreeInstance> trees(12);
        // The undisturbed positions stay between 0 and 1: the last tree, number 11, stands at x =
        // 0.88 and z = 0.05 + 0.77 = 0.82.
        for (size_t i = 0; i < trees.size(); ++i)
            trees[i].position = Vector3f(0.08f * i, 0.1f, 0.05f + 0.07f * i);
        trees[1].index = 3;
        trees[2].index = -2;
        trees[3].position.x = nan;
        trees[4].widthScale = inf;
        trees[5].heightScale = nan;
        // Finite values far outside the terrain, so a test for non-numbers and infinities alone
        // does not catch this tree.
        trees[6].position = Vector3f(-4.0f, 9.0f, 1e30f);
        // A negative width and, on the next tree, a huge height are finite too. The height's
        // square would be 1e40, more than a float can hold, so a length computed from it becomes
        // infinite.
        trees[7].widthScale = -2.0f;
        trees[8].heightScale = 1e20f;
        data->m_TreeDatabase.m_Instances = trees;

        SerializedFileWriter writer;
        writer.AddObject(*data, 1);
        writer.AddObject(*mesh, 2);
        writer.AddObject(*shader, 3);
        writer.AddObject(*material, 4);
        writer.AddObject(*tree, 5);
        writer.AddObject(*treeTransform, 6);
        writer.AddObject(*filter, 7);
        writer.AddObject(*renderer, 8);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToVector(bytes));
        return bytes;
    }

    // A terrain asset with every part (a 33² sloped heightmap, splat layers, detail patches and
    // prototypes, trees of a prefab with a capsule and one of a missing prototype) and an active
    // game object with a terrain collider on it.
    std::vector<uint8_t> MakeTerrainFile(bool bigEndian)
    {
        TerrainData* data = Make<TerrainData>();
        data->SetName("Hills");
        data->m_Heightmap.SetResolution(33);
        data->m_Heightmap.SetSize(Vector3f(64.0f, 20.0f, 48.0f));
        std::vector<float> heights(33 * 33);
        // A slope along both axes: i % 33 is the place in the row and i / 33 the row. The heights
        // run from 0.2 to 0.2 + 0.32 + 0.064 = 0.584, so they stay below 1.
        for (int i = 0; i < 33 * 33; i++)
            heights[i] = 0.2f + 0.01f * (i % 33) + 0.002f * (i / 33);
        data->m_Heightmap.SetHeights(0, 0, 33, 33, heights.data(), false);
        // A default layer without a texture, so the terrain has a splat entry that refers to
        // nothing.
        SplatPrototype splat;
        data->m_SplatDatabase.m_Splats = {splat};
        data->m_DetailDatabase.m_PatchCount = 1;
        data->m_DetailDatabase.m_Patches.resize(1);
        data->m_DetailDatabase.m_Patches[0].layerIndices = {0};
        // 64 counts of 3 for the patch's one layer, whose index 0 is the one detail prototype
        // created on the next line.
        data->m_DetailDatabase.m_Patches[0].numberOfObjects.assign(64, 3);
        data->m_DetailDatabase.m_DetailPrototypes.resize(1);

        GameObject* tree = Make<GameObject>();
        tree->SetName("Tree");
        Transform* treeTransform = Make<Transform>();
        treeTransform->ResetToDefaults();
        tree->AddComponentInternal(treeTransform);
        CapsuleCollider* capsule = Make<CapsuleCollider>();
        capsule->ResetToDefaults();
        tree->AddComponentInternal(capsule);
        TreePrototype prototype;
        prototype.prefab = tree;
        data->m_TreeDatabase.m_TreePrototypes = {prototype};
        // Instance 0 keeps the defaults and instance 1 is moved to the middle. Instance 2 asks for
        // prototype 1, while the list holds prototype 0 alone, so it is the tree without a
        // prototype.
        data->m_TreeDatabase.m_Instances.resize(3);
        data->m_TreeDatabase.m_Instances[1].position = Vector3f(0.5f, 0.3f, 0.5f);
        data->m_TreeDatabase.m_Instances[2].index = 1;

        GameObject* terrain = Make<GameObject>();
        terrain->SetName("Terrain");
        terrain->SetActiveFlagAsLoaded(true);
        Transform* transform = Make<Transform>();
        transform->ResetToDefaults();
        terrain->AddComponentInternal(transform);
        TerrainCollider* collider = Make<TerrainCollider>();
        collider->ResetToDefaults();
        terrain->AddComponentInternal(collider);
        // The collider refers to the terrain data, which is stored as object 1 of this same file.
        // Loading the pair therefore reaches the collider with its heights and trees at hand.
        collider->SetTerrainData(data);

        SerializedFileWriter writer;
        writer.SetBigEndian(bigEndian);
        writer.AddObject(*data, 1);
        writer.AddObject(*terrain, 2);
        writer.AddObject(*transform, 3);
        writer.AddObject(*collider, 4);
        writer.AddObject(*tree, 5);
        writer.AddObject(*treeTransform, 6);
        writer.AddObject(*capsule, 7);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToVector(bytes));
        return bytes;
    }

    // A terrain's layers as no editor writes them: six layers over one alphamap of odd size (the
    // second is missing), a layer texture of odd size, a tile size of 0, a missing texture, and
    // small resolutions so the base map is recomputed quickly at every run.
    std::vector<uint8_t> MakeTerrainSplatsFile()
    {
        TerrainData* data = Make<TerrainData>();
        data->SetName("Splats");
        data->m_Heightmap.SetResolution(33);
        Texture2D* layer = Make<Texture2D>();
        layer->SetName("layer");
        EXPECT_TRUE(layer->InitTexture(3, 5, kTexFormatRGBA32, 0, 1));
        // InitTexture has to come first, since it sets up the pixels that are filled here. A fixed
        // fill makes the bytes the same at each run, which the comparison with the corpus file
        // needs; the other texture seeds are filled for the same reason.
        std::memset(layer->GetRawImageData(0), 0x7b, layer->GetImageDataBytes());
        Texture2D* alphamap = Make<Texture2D>();
        alphamap->SetName("SplatAlpha 0");
        // Seven by nine pixels, although the alphamap resolution given below is 17: the stored
        // picture and the stored number contradict each other.
        EXPECT_TRUE(alphamap->InitTexture(7, 9, kTexFormatARGB32, 0, 1));
        std::memset(alphamap->GetRawImageData(0), 0x40, alphamap->GetImageDataBytes());
        SplatPrototype splat;
        splat.texture = layer;
        splat.tileOffset = Vector2f(3.5f, -1.25f);
        // Six copies of one layer, then changes to two of them: layer 1 gets a tile width of 0,
        // which must not end up as a divisor, and layer 2 loses its texture. Layers 0, 3, 4 and 5
        // stay as they are.
        std::vector<SplatPrototype> splats(6, splat);
        splats[1].tileSize = Vector2f(0.0f, 15.0f);
        splats[2].texture = PPtr<Texture2D>();
        data->m_SplatDatabase.m_Splats = splats;
        // An alphamap of four channels weighs four layers, so six layers need two maps. With one
        // map stored, layers 4 and 5 have no weights to read.
        data->m_SplatDatabase.m_AlphaTextures = {PPtr<Texture2D>(alphamap)};
        data->m_SplatDatabase.m_AlphamapResolution = 17;
        data->m_SplatDatabase.m_BaseMapResolution = 16;

        SerializedFileWriter writer;
        writer.AddObject(*data, 1);
        writer.AddObject(*layer, 2);
        writer.AddObject(*alphamap, 3);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToVector(bytes));
        return bytes;
    }

    // A flare asset whose elements name images past its layout, and a game object with a lens
    // flare on it, a halo, a projector and an occlusion area.
    std::vector<uint8_t> MakeFlaresFile(bool bigEndian)
    {
        Flare* flare = Make<Flare>();
        flare->SetName("flare");
        // Element 0 keeps its defaults, element 1 gets an image index past the layout and a
        // position beyond 1, and element 2 rotates, so good and bad elements stand in one list.
        std::vector<FlareElement> elements(3);
        elements[1].m_ImageIndex = 17;
        elements[1].m_Position = 2.0f;
        elements[2].m_Rotate = true;
        flare->SetElements(elements);
        flare->SetTextureLayout(5);
        GameObject* gameObject = Make<GameObject>();
        gameObject->SetName("Lamp");
        gameObject->SetActiveFlagAsLoaded(true);
        Transform* transform = Make<Transform>();
        transform->ResetToDefaults();
        gameObject->AddComponentInternal(transform);
        LensFlare* lensFlare = Make<LensFlare>();
        gameObject->AddComponentInternal(lensFlare);
        lensFlare->SetFlare(flare);
        Halo* halo = Make<Halo>();
        gameObject->AddComponentInternal(halo);
        Projector* projector = Make<Projector>();
        gameObject->AddComponentInternal(projector);
        // Bit 4, which is a mask of 16: the projector ignores layer 4 and no other.
        projector->SetIgnoreLayers(1u << 4);
        OcclusionArea* area = Make<OcclusionArea>();
        gameObject->AddComponentInternal(area);
        area->SetSize(Vector3f(2, 3, 4));
        SerializedFileWriter writer;
        writer.SetBigEndian(bigEndian);
        writer.AddObject(*flare, 1);
        writer.AddObject(*gameObject, 2);
        writer.AddObject(*transform, 3);
        writer.AddObject(*lensFlare, 4);
        writer.AddObject(*halo, 5);
        writer.AddObject(*projector, 6);
        writer.AddObject(*area, 7);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToVector(bytes));
        return bytes;
    }

    // A game object with a local-space line whose points are not all finite and whose widths are
    // negative, and a trail with an odd gradient, a negative time and autodestruct on.
    std::vector<uint8_t> MakeLinesTrailsFile(bool bigEndian)
    {
        GameObject* gameObject = Make<GameObject>();
        gameObject->SetName("Streak");
        gameObject->SetActiveFlagAsLoaded(true);
        Transform* transform = Make<Transform>();
        transform->ResetToDefaults();
        gameObject->AddComponentInternal(transform);
        LineRenderer* line = Make<LineRenderer>();
        line->ResetToDefaults();
        gameObject->AddComponentInternal(line);
        // The count comes before the positions, because points 1 and 2 exist only after it. Point
        // 0 is left as the count made it.
        line->SetVertexCount(3);
        // 1e30 is finite, but its square is past the range of a float, so lengths computed from
        // this point overflow even where the non-number beside it is dealt with.
        line->SetPosition(1, Vector3f(std::numeric_limits<float>::quiet_NaN(), 1e30f, -2));
        line->SetPosition(2, Vector3f(std::numeric_limits<float>::infinity(), 0, 1));
        // Only the first of the two widths is below zero. Going evenly from -1 to 3, the width
        // passes through 0 a quarter of the way along, so the line also has a place without any
        // width.
        line->SetWidth(-1.0f, 3.0f);
        line->SetUseWorldSpace(false);
        TrailRenderer* trail = Make<TrailRenderer>();
        trail->ResetToDefaults();
        gameObject->AddComponentInternal(trail);
        trail->SetTime(-5.0f);
        trail->SetAutodestruct(true);
        // One colour of the gradient is replaced and the others keep their defaults, which gives
        // an abrupt change in the middle of the trail.
        trail->GetColors().m_Color[2] = ColorRGBA32(1, 2, 3, 4);
        SerializedFileWriter writer;
        writer.SetBigEndian(bigEndian);
        writer.AddObject(*gameObject, 1);
        writer.AddObject(*transform, 2);
        writer.AddObject(*line, 3);
        writer.AddObject(*trail, 4);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToVector(bytes));
        return bytes;
    }

    // A game object with a GUI layer, a GUITexture whose inset and borders are out of all reason
    // and a GUIText with an anchor past 8 and a non-finite pixel offset.
    std::vector<uint8_t> MakeGUIFile(bool bigEndian)
    {
        GameObject* gameObject = Make<GameObject>();
        gameObject->SetName("Overlay");
        gameObject->SetActiveFlagAsLoaded(true);
        Transform* transform = Make<Transform>();
        transform->ResetToDefaults();
        gameObject->AddComponentInternal(transform);
        GUILayer* layer = Make<GUILayer>();
        gameObject->AddComponentInternal(layer);
        GUITexture* picture = Make<GUITexture>();
        gameObject->AddComponentInternal(picture);
        // A non-number, a huge offset, a negative width and a height just below the largest float
        // (about 3.4e38). Doubling that height already gives infinity, so plain arithmetic on the
        // rectangle leaves the finite range.
        picture->SetPixelInset(Rectf(std::numeric_limits<float>::quiet_NaN(), 1e30f, -5, 3e38f));
        // Borders far larger than a small picture, two of them negative. 70000 also does not fit
        // into 16 bits.
        picture->SetBorders(1000, -20, 70000, -1);
        GUIText* text = Make<GUIText>();
        gameObject->AddComponentInternal(text);
        // The tab makes the text need more than plain glyph advances when it is laid out.
        text->SetText("Hi\tthere");
        text->SetAnchor(42);
        text->SetPixelOffset(Vector2f(std::numeric_limits<float>::infinity(), 1e30f));
        SerializedFileWriter writer;
        writer.SetBigEndian(bigEndian);
        writer.AddObject(*gameObject, 1);
        writer.AddObject(*transform, 2);
        writer.AddObject(*layer, 3);
        writer.AddObject(*picture, 4);
        writer.AddObject(*text, 5);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToVector(bytes));
        return bytes;
    }

    // A level's render settings (current, or with the ambient colour under its old name) and its
    // lightmap settings with two entries, one of them naming a texture of the file.
    std::vector<uint8_t> MakeLevelSettingsFile(bool bigEndian, bool oldAmbient)
    {
        Texture2D* lightmap = Make<Texture2D>();
        lightmap->SetName("lightmap");
        EXPECT_TRUE(lightmap->InitTexture(4, 4, kTexFormatARGB32));
        std::memset(lightmap->GetRawImageData(0), 0x40, lightmap->GetImageDataBytes());
        LightmapSettings* lightmaps = Make<LightmapSettings>();
        // The second entry stays empty and still counts: the read-back test expects two lightmaps.
        std::vector<LightmapData> entries(2);
        entries[0].m_Lightmap = lightmap;
        lightmaps->SetLightmaps(entries);
        SerializedFileWriter writer;
        writer.SetBigEndian(bigEndian);
        writer.AddObject(*lightmap, 1);
        writer.AddObject(*lightmaps, 2);
        if (oldAmbient)
        {
            // Written with the defaults of FuzzOldRenderSettings. The read-back test expects the
            // same ambient light from both layouts, so those defaults must match the colour set in
            // the other branch.
            FuzzOldRenderSettings* old = Make<FuzzOldRenderSettings>();
            writer.AddObjectAs(*old, 3, ClassID::RenderSettings, ClassID::RenderSettings);
        }
        else
        {
            RenderSettings* settings = Make<RenderSettings>();
            settings->SetUseFog(true);
            settings->SetFogMode(1);
            // The read-back test compares this colour with ==. That works because the same float
            // literals are stored and compared, without any arithmetic between.
            settings->SetAmbientLight(ColorRGBAf(0.3f, 0.2f, 0.1f, 1));
            writer.AddObject(*settings, 3);
        }
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToVector(bytes));
        return bytes;
    }

    // Textures whose pixel data the reader swaps (16-bit units) and one that needs both device
    // copies of a non-power-of-two size, with mip maps.
    std::vector<uint8_t> MakeTextureFile(bool bigEndian)
    {
        Texture2D* packed = Make<Texture2D>();
        packed->SetName("packed");
        EXPECT_TRUE(packed->InitTexture(3, 2, kTexFormatRGB565, kTexture2DInitMipMap, 1));
        // Both bytes of each 16-bit pixel are equal, so swapping 0x5a5a gives 0x5a5a again and the
        // pixels mean the same in either byte order.
        std::memset(packed->GetRawImageData(0), 0x5a, packed->GetImageDataBytes());
        Texture2D* faces = Make<Texture2D>();
        faces->SetName("faces");
        // The last argument asks for two images in one texture. Each is 4 x 4 pixels, which is a
        // single DXT1 block.
        EXPECT_TRUE(faces->InitTexture(4, 4, kTexFormatDXT1, 0, 2));
        std::memset(faces->GetRawImageData(0), 0x33, faces->GetImageDataBytes());

        SerializedFileWriter writer;
        writer.SetBigEndian(bigEndian);
        writer.AddObject(*packed, 1);
        writer.AddObject(*faces, 2);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToVector(bytes));
        return bytes;
    }

    // A mip-mapped cube map whose faces the reader swaps, a mip-mapped volume texture whose
    // levels the upload repacks slice by slice, and a render texture.
    std::vector<uint8_t> MakeCubemapVolumeFile(bool bigEndian)
    {
        Cubemap* cube = Make<Cubemap>();
        cube->SetName("cube");
        // Six faces of 4 x 4 pixels with levels of 4, 2 and 1. The two bytes of each pixel are
        // equal again, so the swap in a big-endian file leaves the colours as they were.
        EXPECT_TRUE(cube->InitTexture(4, 4, kTexFormatRGB565, kTexture2DInitMipMap, 6));
        std::memset(cube->GetRawImageData(0), 0x6b, cube->GetImageDataBytes());
        Texture3D* volume = Make<Texture3D>();
        volume->SetName("volume");
        // The last argument is the depth here: a volume of 4 x 4 x 2 pixels.
        EXPECT_TRUE(volume->InitTexture(4, 4, kTexFormatRGBA32, kTexture2DInitMipMap, 2));
        std::memset(volume->GetRawImageData(0), 0x21, volume->GetImageDataBytes());
        // Unlike the two textures above, the render texture is given a size and a mip-map flag but
        // no pixels.
        RenderTexture* target = Make<RenderTexture>();
        target->SetName("target");
        target->SetWidth(64);
        target->SetHeight(32);
        target->SetMipMap(true);

        SerializedFileWriter writer;
        writer.SetBigEndian(bigEndian);
        writer.AddObject(*cube, 1);
        writer.AddObject(*volume, 2);
        writer.AddObject(*target, 3);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToVector(bytes));
        return bytes;
    }

    // Stored shapes the uploads must take or refuse: a volume and a cube map whose sizes the
    // device cannot take as they are (refused at load), a 5 x 5 ETC chain (whole blocks) and a
    // 9 x 3 DXT5 chain that goes up scaled and padded.
    std::vector<uint8_t> MakeOddTextureShapesFile()
    {
        Texture3D* volume = Make<Texture3D>();
        volume->SetName("odd volume");
        // The qualified name calls Texture2D's own InitTexture and passes over one that Texture3D
        // may have, so a 3 x 3 x 2 volume can be built and stored here and the refusal is left to
        // loading.
        EXPECT_TRUE(volume->Texture2D::InitTexture(3, 3, kTexFormatAlpha8, kTexture2DInitMipMap, 2));
        Cubemap* cube = Make<Cubemap>();
        cube->SetName("odd cube");
        // Six square faces, but with a side of 6, which is not a power of two. The qualified call
        // lets the shape through here as well. The size and the name return in the error text that
        // the read-back test expects.
        EXPECT_TRUE(cube->Texture2D::InitTexture(6, 6, kTexFormatRGB24, 0, 6));
        Texture2D* etc = Make<Texture2D>();
        etc->SetName("etc");
        // The levels are 5, 2 and 1 pixels wide. In blocks of 4 x 4 that makes 2 x 2 blocks for
        // the first and one whole block for each of the others, so the data are larger than the
        // pixels alone would need.
        EXPECT_TRUE(etc->InitTexture(5, 5, kTexFormatETC_RGB4, kTexture2DInitMipMap, 1));
        Texture2D* dxt = Make<Texture2D>();
        dxt->SetName("dxt");
        // The levels are 9 x 3, 4 x 1, 2 x 1 and 1 x 1 pixels: three blocks for the first and one
        // block for each level after it.
        EXPECT_TRUE(dxt->InitTexture(9, 3, kTexFormatDXT5, kTexture2DInitMipMap, 1));
        // The casts are needed because a braced list in a range loop must have elements of one
        // type, and volume and cube are pointers to derived classes.
        for (Texture2D* texture : {static_cast<Texture2D*>(volume), static_cast<Texture2D*>(cube), etc, dxt})
            std::memset(texture->GetRawImageData(0), 0x4e, texture->GetImageDataBytes());

        SerializedFileWriter writer;
        writer.AddObject(*volume, 1);
        writer.AddObject(*cube, 2);
        writer.AddObject(*etc, 3);
        writer.AddObject(*dxt, 4);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToVector(bytes));
        return bytes;
    }

    // The seeds of FuzzLevelLoad: the scenes above as level files, and one whose two transforms
    // are each other's parent.
    SeedList MakeLevelSeeds()
    {
        // The builders are shared with MakeSeeds, so a change to MakeScene or MakeTerrainFile
        // alters the corpora of both fuzz targets. The parent loop is the one kind that appears in
        // this list alone.
        SeedList seeds;
        seeds.emplace_back("level-hierarchy", MakeScene(false));
        seeds.emplace_back("level-foreign-owner", MakeScene(true));
        seeds.emplace_back("level-parent-loop", MakeScene(false, true));
        seeds.emplace_back("level-terrain-little", MakeTerrainFile(false));
        seeds.emplace_back("level-terrain-big", MakeTerrainFile(true));
        return seeds;
    }

    // Two game objects with transforms, the second's the first's child: data that reaches the
    // repairs and wake-ups of a scene. With a foreign owner, the child's transform names a text
    // asset as its game object; with a loop, the root's transform names the child's as its parent.
    std::vector<uint8_t> MakeScene(bool foreignOwner, bool parentLoop = false)
    {
        GameObject* root = Make<GameObject>();
        root->SetName("Root");
        root->SetActiveFlagAsLoaded(true);
        Transform* rootTransform = Make<Transform>();
        rootTransform->ResetToDefaults();
        root->AddComponentInternal(rootTransform);
        GameObject* child = Make<GameObject>();
        child->SetName("Child");
        child->SetActiveFlagAsLoaded(true);
        Transform* childTransform = Make<Transform>();
        childTransform->ResetToDefaults();
        child->AddComponentInternal(childTransform);
        // Makes the proper parent link first; the two variants below then spoil one reference each
        // in an otherwise sound hierarchy.
        childTransform->SetParent(rootTransform, false);
        childTransform->SetLocalPosition(Vector3f(1, 2, 3));
        // Made and stored in each variant, also where nothing refers to it. The files therefore
        // hold the same objects under the same ids and differ in the spoiled reference.
        TextAsset* text = Make<TextAsset>();
        text->SetName("text");
        // The child's game object still lists this transform as its component, while the transform
        // now names the text asset as its owner. The two directions of the link disagree, which is
        // what the loader has to repair.
        if (foreignOwner)
            childTransform->SetGameObjectInstanceIDAsLoaded(text->GetInstanceID());
        // Sets the father's id directly instead of calling SetParent. The child already has the
        // root as its parent, so following fathers goes from root to child to root without an end.
        if (parentLoop)
            rootTransform->SetFatherInstanceID(childTransform->GetInstanceID());

        SerializedFileWriter writer;
        writer.AddObject(*root, 1);
        writer.AddObject(*rootTransform, 2);
        writer.AddObject(*child, 3);
        writer.AddObject(*childTransform, 4);
        writer.AddObject(*text, 5);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToVector(bytes));
        return bytes;
    }

    // What Make created in the course of a test, in order of creation. Objects loaded from a seed
    // are not in it; the test that reads them deletes them itself.
    std::vector<Object*> m_Objects;
    uint32_t m_LiveAtStart = 0;
};

TEST_F(SerializedFileFuzzSeeds, SeedsAreWhatTheWriterMakes)
{
    // The first argument names the corpus and must agree with the fuzz target whose seeds these
    // are.
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzSerializedFile", MakeSeeds());
}

TEST_F(SerializedFileFuzzSeeds, LevelSeedsAreWhatTheWriterMakes)
{
    // A change to a builder that both lists use needs both corpora written again, so both of these
    // tests would report it.
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzLevelLoad", MakeLevelSeeds());
}

// Every seed is a file the reader accepts, and its assets read back as written, so the fuzzer
// starts from inputs that reach the object reads.
TEST_F(SerializedFileFuzzSeeds, EverySeedOpensAndReadsItsObjects)
{
    SeedList seeds = MakeSeeds();
    // The level seeds go through the same checks. The scene and terrain builders thus run twice,
    // and their objects pile up in m_Objects until TearDown.
    for (auto& seed : MakeLevelSeeds())
        seeds.push_back(seed);
    for (const auto& seed : seeds)
    {
        SCOPED_TRACE(seed.first);
        // A new capture for each seed, so the messages compared at the end of the pass belong to
        // this seed alone.
        LogCapture log;
        // The file is given pointers into the seed's bytes as one single block. The seeds vector
        // outlives the file object, so the pointers stay valid for the whole pass.
        std::vector<const uint8_t*> blocks = {seed.second.data()};
        SerializedFile file;
        ASSERT_TRUE(file.InitializeMemory(blocks, seed.second.size(), 0, 0));
        std::vector<int32_t> ids;
        file.GetAllObjectIDs(ids);
        ASSERT_FALSE(ids.empty());
        for (int32_t localID : ids)
        {
            Object* object = nullptr;
            // Gives each local id an instance id of its own: 1 becomes 10002 and 5 becomes 10010.
            // The next seed uses the same numbers again, which is why the object is deleted at the
            // end of this pass.
            file.ReadObject(localID, 2 * localID + 10000, kCreateObjectDefault, true, nullptr, nullptr, object);
            ASSERT_NE(nullptr, object);
            FuzzAsset* asset = DynamicObjectCast<FuzzAsset>(object);
            // Object 1 is the asset called first only in MakeFile's seeds. In odd-rows and
            // zero-size-elements it is another FuzzAsset, and the test for the leading "v" keeps
            // those out.
            if (asset != nullptr && localID == 1 && seed.first.compare(0, 1, "v") == 0)
            {
                EXPECT_STREQ("first", asset->GetName());
                EXPECT_EQ(0x100000000ull, asset->m_Wide);
                EXPECT_EQ(std::vector<uint8_t>({9, 8, 7}), asset->m_Blob);
                // ASSERT, because the next line uses element 0 and must not run on an empty list.
                ASSERT_EQ(2u, asset->m_Parts.size());
                EXPECT_EQ(std::vector<float>({0.25f}), asset->m_Parts[0].weights);
            }
            // Three letters are compared, so old-layout-little and old-layout-big match while
            // odd-rows and odd-texture-shapes do not.
            if (asset != nullptr && seed.first.compare(0, 3, "old") == 0)
            {
                EXPECT_EQ(-3, asset->m_Number);
                EXPECT_EQ(std::vector<std::string>({"a", "bc"}), asset->m_Names);
            }
            if (FuzzRenderer* renderer = DynamicObjectCast<FuzzRenderer>(object))
            {
                EXPECT_FALSE(renderer->GetEnabled());
                EXPECT_FALSE(renderer->GetCastShadows());
                EXPECT_TRUE(renderer->GetReceiveShadows());
                EXPECT_EQ(3, renderer->GetLightmapIndexInt());
                EXPECT_EQ(0.0625f, renderer->GetLightmapTilingOffset().w);
                ASSERT_EQ(2, renderer->GetMaterialCount());
                EXPECT_EQ(4, renderer->GetSubsetIndex(1));
            }
            if (Camera* camera = DynamicObjectCast<Camera>(object))
            {
                // MakeCameraFile stores the current layout under id 3 and version 1 under id 5, so
                // the id tells which expectations apply.
                if (localID == 3)
                {
                    EXPECT_EQ(2, camera->GetClearFlags());
                    EXPECT_EQ(0.75f, camera->GetNormalizedViewportRect().width);
                    EXPECT_TRUE(camera->GetOrthographic());
                    EXPECT_EQ(0x30u, camera->GetCullingMask());
                    EXPECT_EQ(2, camera->GetRenderingPath());
                }
                else
                {
                    // Version 1: the old clear bits, the "Viewport" record and the old mask.
                    EXPECT_EQ(kCameraClearSolidColor, camera->GetClearFlags());
                    EXPECT_EQ(2.0f, camera->GetNear());
                    EXPECT_EQ(50.0f, camera->GetFieldOfView());
                    EXPECT_EQ(0xFFFF0021u, camera->GetCullingMask());
                }
            }
            if (Scene* scene = DynamicObjectCast<Scene>(object))
            {
                EXPECT_EQ(1u, scene->GetPVSObjectsArray().size());
            }
            if (Light* light = DynamicObjectCast<Light>(object))
            {
                EXPECT_EQ(kLightTypeSpot, light->GetType());
                // Version 2 stored no cookie size: twice the spot angle.
                EXPECT_EQ(seed.first == "light-v2-big" ? 80.0f : 3.0f, light->GetCookieSize());
            }
            if (Animation* animation = DynamicObjectCast<Animation>(object))
            {
                EXPECT_EQ(2, animation->GetClipCount());
                EXPECT_EQ(kWrapModePingPong, animation->GetWrapMode());
                EXPECT_TRUE(animation->GetAnimatePhysics());
                EXPECT_TRUE(animation->GetPlayAutomatically());
            }
            if (AnimationClip* clip = DynamicObjectCast<AnimationClip>(object))
            {
                EXPECT_EQ(3u, clip->GetEvents().size());
            }
            if (RenderSettings* settings = DynamicObjectCast<RenderSettings>(object))
            {
                EXPECT_EQ(ColorRGBAf(0.3f, 0.2f, 0.1f, 1), settings->GetAmbientLight());
            }
            if (LightmapSettings* lightmaps = DynamicObjectCast<LightmapSettings>(object))
            {
                EXPECT_EQ(2, lightmaps->GetLightmapCount());
            }
            // Applies to each mesh of each seed: plain, packed and the trunk of the trees. A new
            // seed with a mesh has to keep to these values or needs a condition here.
            if (Mesh* mesh = DynamicObjectCast<Mesh>(object))
            {
                ASSERT_EQ(4, mesh->GetVertexCount());
                std::vector<int32_t> triangles;
                mesh->GetTriangles(triangles);
                EXPECT_EQ(std::vector<int32_t>({0, 1, 2, 2, 1, 3}), triangles);
                // ASSERT again, since the following line reads the second colour.
                ASSERT_EQ(4u, mesh->GetColors().size());
                EXPECT_EQ(ColorRGBA32(255, 0, 0, 255), mesh->GetColors()[1]);
            }
            if (MeshRenderer* renderer = DynamicObjectCast<MeshRenderer>(object))
            {
                EXPECT_EQ(1, renderer->GetMaterialCount());
            }
            if (asset != nullptr && seed.first == "zero-size-elements")
            {
                // Refused before anything is allocated: its parts weigh what the class reads.
                EXPECT_TRUE(asset->m_Parts.empty());
                // The refusal logs one message. It is checked and cleared here, because the
                // comparison after the loop expects an empty log from this seed.
                EXPECT_EQ(1u, log.GetMessages().size());
                log.Clear();
            }
            // Loaded objects are not in m_Objects, so they are deleted here. Otherwise TearDown
            // would count them as leaks and the next seed would ask for instance ids still in use.
            DeleteObject(object);
        }
        // The odd shapes' volume and cube map are refused at load, each with one error naming it.
        const std::vector<std::string> expected =
            seed.first != "odd-texture-shapes"
                ? std::vector<std::string>()
                : std::vector<std::string>{"Texture3D 'odd volume' has a size that is not a power of two: 3x3x2",
                                           "Cubemap 'odd cube' needs six square faces whose side is a power of "
                                           "two, not 6 of 6x6"};
        // Compares the whole list, so an unexpected message from any seed fails the test. The
        // order counts too: the volume is object 1 and the cube map object 2, and their errors are
        // expected in that order.
        EXPECT_EQ(expected, log.GetMessages());
    }
}
} // namespace
