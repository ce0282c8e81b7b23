// A terrain written by the project's file writer (the asset and a game object with a terrain
// collider, little- and big-endian) and loaded through the persistent manager: rays cast down over
// a grid hit at the interpolated height, and dropped spheres come to rest on it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "External/PhysicsSDK/PhysicsQueries.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Tests/Terrain/TerrainTestSupport.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"

using namespace terraintest;

// Sends terrain assets through a write and a load, then checks what comes back. Both tests build
// objects in memory, write them to a data folder of their own under a temporary root, and delete
// them. They then point the base folder at that data and fetch one object by the local ID it was
// written under. One test follows the loaded collider into the physics scene, the other follows
// the loaded asset into its alphamaps and base map. The base folder is shared state, so it has to
// be set before the manager looks a file up.
class TerrainFileTest : public TerrainTest
{
};

TEST_F(TerrainFileTest, AWrittenTerrainLoadsSolidInEitherByteOrder)
{
    const Vector3f size(128.0f, 30.0f, 96.0f);
    const Vector3f position(-40.0f, 2.0f, -30.0f);
    const std::string root = testfolder::MakeTemporaryFolder("quarn-terrain");
    ASSERT_FALSE(root.empty());
    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        const std::string dataFolder = root + (bigEndian ? "/Big_Data" : "/Little_Data");
        // Declared outside the writing block because the samples must outlive the asset they are
        // copied from; the loaded heightmap is compared with them.
        std::vector<int16_t> written;
        {
            TerrainData& data = MakeTerrainData("Hills");
            written = data.m_Heightmap.GetSamples();
            GameObject& object = MakeGameObject("Terrain", position);
            TerrainCollider& collider = Add<TerrainCollider>(object);
            collider.SetTerrainData(&data);
            // Stored active, without waking it in the writing world.
            object.SetActiveFlagAsLoaded(true);
            DataFolderWriter writer;
            SerializedFileWriter& file = writer.AddFile(GetSharedAssetsFileName(0));
            file.SetBigEndian(bigEndian);
            // The second argument is the object's local ID in the file. The collider's 4 is the
            // one the loading half asks for, so the two must change together.
            ASSERT_TRUE(file.AddObject(data, 1));
            ASSERT_TRUE(file.AddObject(object, 2));
            ASSERT_TRUE(file.AddObject(*object.QueryComponent<Transform>(), 3));
            ASSERT_TRUE(file.AddObject(collider, 4));
            ASSERT_TRUE(writer.Write(dataFolder));
            // The writing world's objects go before anything is loaded, so the checks below can
            // only be met by what the file holds.
            DestroyNow(object);
            DeleteObject(&data);
        }

        SetBaseFolder(dataFolder);
        {
            PathTablePersistentManager manager(2);
            const std::string path = GetSharedAssetsFileName(0);
            // Only the collider is asked for by ID. The terrain data and the game object are
            // reached through it, so the references stored between the objects are tested as well.
            TerrainCollider* collider = PPtr<TerrainCollider>(manager.GetInstanceIDForLocalID(path, 4));
            ASSERT_NE(collider, nullptr);
            TerrainData* data = collider->GetTerrainData();
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(std::string(data->GetName()), "Hills");
            EXPECT_EQ(data->m_Heightmap.GetSamples(), written);
            GameObject* object = collider->GetGameObjectPtr();
            ASSERT_NE(object, nullptr);
            if (!object->IsActive())
                object->Activate();
            ASSERT_NE(collider->GetShapeIfExists(), nullptr) << m_Log.Dump();

            // u and v are fractions of the terrain's sides. The steps end at 0.93 on both axes,
            // giving 11 by 9 rays that all stay inside the border.
            for (float u = 0.03f; u < 1.0f; u += 0.09f)
            {
                for (float v = 0.05f; v < 1.0f; v += 0.11f)
                {
                    PhysicsRaycastHit hit;
                    // For u = 0.03 and v = 0.05 the ray starts at x = -40 + 3.84 = -36.16 and z =
                    // -30 + 4.8 = -25.2. The size above must match the loaded heightmap's, or the
                    // ray and the height lookup would refer to different points.
                    const Vector3f from(position.x + u * size.x, 100.0f, position.z + v * size.z);
                    ASSERT_NE(GetPhysicsScene()->RaycastClosestShape(PhysicsRay(from, Vector3f(0, -1, 0)),
                                                                     kPhysicsAllShapes, hit),
                              nullptr);
                    // The interpolated height is relative to the terrain, so the object's y of 2
                    // is added to compare it with a world-space hit.
                    EXPECT_NEAR(hit.worldImpact.y, position.y + data->m_Heightmap.GetInterpolatedHeight(u, v), 2e-3f)
                        << u << "," << v;
                }
            }

            GameObject& ball = MakeGameObject("ball", Vector3f(position.x + 0.4f * size.x, 40.0f, position.z + 0.6f * size.z));
            Add<SphereCollider>(ball).SetRadius(0.5f);
            Rigidbody& body = Add<Rigidbody>(ball);
            body.SetConstraints(0x2 | 0x8 | 0x10 | 0x20 | 0x40);
            ball.Activate();
            Step(250);
            // The centre of a resting sphere lies one radius above level ground. On a slope it
            // lies radius / cos(angle) above the point below it, so a tolerance of 0.05 on a
            // radius of 0.5 leaves room for about 24 degrees.
            EXPECT_NEAR(body.GetPosition().y, position.y + data->m_Heightmap.GetInterpolatedHeight(0.4f, 0.6f) + 0.5f,
                        0.05f);
            DestroyNow(ball);
            DestroyNow(*object);
            // The asset goes last, after the object whose collider refers to it.
            DeleteObject(data);
        }
        SetBaseFolder(std::string());
    }
    testfolder::RemoveFolder(root);
}

// Stored layer fields a file may carry: resolutions far outside their range, more layers than
// alphamaps, a layer whose texture is missing. Loading keeps the resolutions in range, makes the
// missing alphamaps and computes a base map with the missing layer white.
TEST_F(TerrainFileTest, StoredLayerFieldsOutOfRangeLoadIntoASoundBaseMap)
{
    const std::string root = testfolder::MakeTemporaryFolder("quarn-terrain-layers");
    ASSERT_FALSE(root.empty());
    // The first two fields are stored in the file, the last two are what loading must turn them
    // into.
    struct Case
    {
        int alphamapResolution;
        int baseMapResolution;
        int expectedAlphamap;
        int expectedBaseMap;
    };
    int index = 0;
    // The expected limits are 16 and 2048, and each resolution is tried beyond both: 1000000000
    // and 70000 come down to 2048, -5 and 0 come up to 16. The last case is in range and must stay
    // as it is, so 33 is not rounded to a power of two.
    for (const Case& c : {Case{1000000000, -5, 2048, 16}, Case{0, 70000, 16, 2048}, Case{33, 17, 33, 17}})
    {
        SCOPED_TRACE(c.alphamapResolution);
        const std::string dataFolder = root + "/Case" + std::to_string(index++) + "_Data";
        {
            TerrainData& data = MakeTerrainData("Layers");
            data.m_SplatDatabase.m_Splats.resize(6);
            data.m_SplatDatabase.m_AlphaTextures.clear();
            // Written straight into the fields, so that the out-of-range values reach the file.
            data.m_SplatDatabase.m_AlphamapResolution = c.alphamapResolution;
            data.m_SplatDatabase.m_BaseMapResolution = c.baseMapResolution;
            DataFolderWriter writer;
            SerializedFileWriter& file = writer.AddFile(GetSharedAssetsFileName(0));
            ASSERT_TRUE(file.AddObject(data, 1));
            ASSERT_TRUE(writer.Write(dataFolder));
            DeleteObject(&data);
        }
        SetBaseFolder(dataFolder);
        {
            PathTablePersistentManager manager(2);
            TerrainData* data =
                PPtr<TerrainData>(manager.GetInstanceIDForLocalID(GetSharedAssetsFileName(0), 1));
            ASSERT_NE(data, nullptr);
            SplatDatabase& splats = data->m_SplatDatabase;
            EXPECT_EQ(splats.m_AlphamapResolution, c.expectedAlphamap);
            EXPECT_EQ(splats.m_BaseMapResolution, c.expectedBaseMap);
            // Six layers need a second alphamap although none was stored. This is an ASSERT
            // because index 1 is used below.
            ASSERT_EQ(splats.GetAlphamapCount(), 2);
            EXPECT_EQ(splats.GetAlphamapTexture(1)->GetDataWidth(), c.expectedAlphamap);
            ASSERT_NE(splats.GetBasemap(), nullptr);
            EXPECT_FALSE(splats.IsBasemapDirty());
            EXPECT_EQ(splats.GetBasemap()->GetDataWidth(), c.expectedBaseMap);
            // Layer 0, weighed fully, has no texture: white.
            const uint8_t* texel = splats.GetBasemap()->GetRawImageData(0);
            EXPECT_EQ(texel[0], 254);
            EXPECT_EQ(texel[2], 254);
            // Alphamaps made on load are held by no file: they go with the asset.
            const int32_t made = splats.m_AlphaTextures[1].GetInstanceID();
            // The instance ID was taken beforehand because the layer database goes with the asset.
            // Looking it up afterwards shows the texture is gone without touching a dead pointer.
            DeleteObject(data);
            EXPECT_EQ(FindObjectByInstanceID(made), nullptr);
        }
        SetBaseFolder(std::string());
    }
    testfolder::RemoveFolder(root);
}
