/*
 * Checks how a ParticleRenderer loads its settings, cuts a texture into frame rectangles, computes
 * its world box and enters or leaves the scene. Each test builds a live object with an emitter and
 * a renderer, turns emission off and puts particles or settings in by hand, so the expected
 * numbers depend on nothing random. Stored data comes either from a struct that imitates the file
 * layout or from the renderer's own write. Errors are checked through the fixture's log, which is
 * cleared before a case where leftovers would count against it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Utilities/TextUtility.h"
#include "Tests/Filters/Particles/ParticleTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace particletest;
using namespace managertransfertest;

namespace
{
class ParticleRendererTest : public ParticleTest
{
protected:
    // Each call points m_Object and m_Emitter at the new system. A test that makes several can
    // reach the earlier ones only through the returned references.
    ParticleRenderer& MakeRenderedSystem(const Vector3f& position = Vector3f(0, 0, 0))
    {
        m_Emitter = &MakeEllipsoidSystem(m_Object, position);
        m_Emitter->SetEmit(false);
        return Add<ParticleRenderer>(*m_Object);
    }
    GameObject* m_Object = nullptr;
    EllipsoidParticleEmitter* m_Emitter = nullptr;
};

// What the converting reader meets: the particle renderer's own fields by name, version 1 or 2.
struct StoredRendererFields
{
    static const char* GetTypeString() { return "ParticleRenderer"; }
    // Selects the last field written: 2 stores the whole animation, 1 only animatedTextureCount.
    int version = 2;
    float cameraVelocityScale = 0.5f;
    int32_t mode = 3;
    // The negative maxParticleSize is there for CheckConsistency to repair.
    float lengthScale = 4.0f, velocityScale = 0.25f, maxParticleSize = -1.0f;
    UVAnimation animation;
    int32_t animatedTextureCount = 4;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetFieldVersion(version);
        transfer.Transfer(cameraVelocityScale, "m_CameraVelocityScale");
        transfer.Transfer(mode, "m_StretchParticles");
        transfer.Transfer(lengthScale, "m_LengthScale");
        transfer.Transfer(velocityScale, "m_VelocityScale");
        transfer.Transfer(maxParticleSize, "m_MaxParticleSize");
        if (version == 2)
            transfer.Transfer(animation, "UV Animation");
        else
            transfer.Transfer(animatedTextureCount, "m_AnimatedTextureCount");
    }
};

// Takes the counts as the test set them. The refused cases all use positive counts, so raising a
// count to 1 never alters the text.
std::string TooManyTiles(int x, int y)
{
    return FormatString("UV Animation of %d x %d tiles is more than a texture holds (at most 65536 frames, 4096 along "
                        "a side); the particles show the whole texture",
                        x, y);
}
} // namespace

TEST_F(ParticleRendererTest, StoredSettingsReadAndAreRepaired)
{
    ParticleRenderer& renderer = MakeRenderedSystem();
    StoredRendererFields stored;
    // A zero count must come out as 1 after the repair, while the valid 3 beside it must stay as
    // it is.
    stored.animation.xTile = 0;
    stored.animation.yTile = 3;
    stored.animation.cycles = 2.0f;
    SafeReadStored(renderer, stored);
    EXPECT_EQ(0.5f, renderer.m_CameraVelocityScale);
    EXPECT_EQ(3, renderer.m_StretchParticles);
    EXPECT_EQ(4.0f, renderer.m_LengthScale);
    EXPECT_EQ(0.25f, renderer.m_VelocityScale);
    renderer.CheckConsistency();
    EXPECT_EQ(0.0f, renderer.m_MaxParticleSize); // −1 becomes 0
    EXPECT_EQ(1, renderer.m_UVAnimation.xTile);
    EXPECT_EQ(3, renderer.m_UVAnimation.yTile);
    // NaN compares false with every number, so a plain "below zero" test would let it through.
    // This case needs the repair to catch it separately.
    renderer.m_MaxParticleSize = std::nanf("");
    renderer.CheckConsistency();
    EXPECT_EQ(0.0f, renderer.m_MaxParticleSize);

    // Version 1 kept one row of frames.
    ParticleRenderer& old = MakeRenderedSystem();
    StoredRendererFields version1;
    version1.version = 1;
    SafeReadStored(old, version1);
    // The old count of 4 has to end up as a 4 x 1 sheet with one cycle, and waking must also have
    // built its four frames.
    old.AwakeAfterLoad(0);
    EXPECT_EQ(4, old.m_UVAnimation.xTile);
    EXPECT_EQ(1, old.m_UVAnimation.yTile);
    EXPECT_EQ(1.0f, old.m_UVAnimation.cycles);
    EXPECT_EQ(4u, old.GetUVTiles().size());

    // The engine's own write reads back through the native and the byte-swapped readers.
    renderer.m_UVAnimation.xTile = 5;
    // The renderer still holds cycles 2 and velocity scale 0.25 from the first stored read, so the
    // copies are compared with those values as well as with the new xTile.
    std::vector<uint8_t> bytes = Write(renderer);
    ParticleRenderer& copy = MakeRenderedSystem();
    Read(copy, bytes);
    EXPECT_EQ(5, copy.m_UVAnimation.xTile);
    EXPECT_EQ(2.0f, copy.m_UVAnimation.cycles);
    ParticleRenderer& swapped = MakeRenderedSystem();
    ReadSwapped(swapped, WriteBigEndian(renderer));
    EXPECT_EQ(5, swapped.m_UVAnimation.xTile);
    EXPECT_EQ(0.25f, swapped.m_VelocityScale);
}

TEST_F(ParticleRendererTest, UVTilesFromTheSheetOrFromScripts)
{
    ParticleRenderer& renderer = MakeRenderedSystem();
    // Up to what a texture holds: 65,536 frames, 4,096 along a side; past it, no frames and one
    // error naming the tile counts.
    struct Case
    {
        int x, y;
        size_t count;
        bool refused;
    };
    // Counts below 1 act as 1, so -5 x 3 gives 3 frames, and a 1 x 1 sheet needs no list. 257 x
    // 256 is 65,792 and breaks only the total; 4097 x 1 breaks only the side limit. The largest
    // pairs guard the multiplication: 2^20 x 2^20 is 2^40, whose low 32 bits are zero, so a
    // product cut to 32 bits would look small enough.
    const Case cases[] = {
        {1, 1, 0, false},         {2, 2, 4, false},        {0, 0, 0, false},         {-5, 3, 3, false},
        {4, 1, 4, false},         {256, 256, 65536, false}, {4096, 16, 65536, false}, {1, 4096, 4096, false},
        {257, 256, 0, true},      {4097, 1, 0, true},      {1, 4097, 0, true},       {4096, 4096, 0, true},
        {16383, 16384, 0, true},  {1 << 20, 1 << 20, 0, true}, {0x7FFFFFFF, 0x7FFFFFFF, 0, true},
    };
    for (const Case& c : cases)
    {
        // One renderer serves all cases, so a refusal must also drop the frames of the case
        // before: 257 x 256 follows 1 x 4096, which left 4,096.
        m_Log.Clear();
        renderer.m_UVAnimation.xTile = c.x;
        renderer.m_UVAnimation.yTile = c.y;
        renderer.BuildUVTiles();
        EXPECT_EQ(c.count, renderer.GetUVTiles().size()) << c.x << "x" << c.y;
        // The capacity must match too: no spare room after a build, and no memory kept after a
        // refusal.
        EXPECT_EQ(c.count, renderer.GetUVTiles().capacity()) << c.x << "x" << c.y;
        EXPECT_GE(renderer.m_UVAnimation.xTile, 1);
        if (c.refused)
        {
            EXPECT_TRUE(m_Log.ContainsError(TooManyTiles(c.x, c.y), renderer.GetInstanceID())) << m_Log.Dump();
        }
        else
        {
            EXPECT_TRUE(m_Log.IsEmpty()) << c.x << "x" << c.y << m_Log.Dump();
        }
    }
    renderer.m_UVAnimation.xTile = renderer.m_UVAnimation.yTile = 2;
    renderer.BuildUVTiles();
    // Frames run left to right, starting with the row of highest y: frame 0 is at (0, 0.5), frame
    // 2 at (0, 0).
    const Rectf expected[4] = {{0, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0.5f, 0.5f}, {0.5f, 0, 0.5f, 0.5f}};
    for (int i = 0; i < 4; ++i)
    {
        const Rectf& tile = renderer.GetUVTiles()[static_cast<size_t>(i)];
        EXPECT_TRUE(tile.x == expected[i].x && tile.y == expected[i].y && tile.width == 0.5f && tile.height == 0.5f) << i;
    }

    // Scripts' rectangles: one stays a one-entry list; more than a texture holds leave none, with
    // an error, before anything is copied.
    m_Log.Clear();
    const Rectf one = {0.25f, 0.25f, 0.5f, 0.5f};
    renderer.SetUVTiles(&one, 1);
    EXPECT_EQ(1u, renderer.GetUVTiles().size());
    std::vector<Rectf> many(65536, one);
    renderer.SetUVTiles(many.data(), static_cast<int>(many.size()));
    EXPECT_EQ(65536u, renderer.GetUVTiles().size());
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
    // Only one rectangle stands behind this pointer, so the count has to be refused before the
    // data is read. The 65,536 entries set just before must go as well.
    renderer.SetUVTiles(&one, 0x7FFFFFFF);
    EXPECT_TRUE(renderer.GetUVTiles().empty());
    EXPECT_TRUE(m_Log.ContainsError("2147483647 UV tiles are more than a texture holds (at most 65536); the "
                                    "particles show the whole texture",
                                    renderer.GetInstanceID()))
        << m_Log.Dump();
}

// Tile counts read from a file are bounded when the renderer wakes, whichever reader read them: a
// sheet of 16,383 x 16,384 tiles (4.29 GB of frames) gives no frames and one error.
TEST_F(ParticleRendererTest, StoredTileCountsPastWhatATextureHoldsAreRefusedWhenWoken)
{
    ParticleRenderer& source = MakeRenderedSystem();
    source.m_UVAnimation.xTile = 16383;
    source.m_UVAnimation.yTile = 16384;
    StoredRendererFields stored;
    stored.animation = source.m_UVAnimation;
    for (StoredReader reader : kAllReaders)
    {
        ParticleRenderer& renderer = MakeRenderedSystem();
        // Cleared after the system is made, so the single error expected below belongs to this
        // reader's load.
        m_Log.Clear();
        if (reader == kNativeRead)
            Read(renderer, Write(source));
        else if (reader == kSwappedRead)
            ReadSwapped(renderer, WriteBigEndian(source));
        else
            SafeReadStored(renderer, stored);
        // Reading alone keeps the oversized count; the refusal is left to the steps that follow.
        EXPECT_EQ(16384, renderer.m_UVAnimation.yTile) << ReaderName(reader);
        renderer.CheckConsistency();
        renderer.AwakeAfterLoad(0);
        EXPECT_TRUE(renderer.GetUVTiles().empty()) << ReaderName(reader);
        EXPECT_EQ(1, m_Log.CountOf(TooManyTiles(16383, 16384)))
            << ReaderName(reader) << m_Log.Dump();
    }
}

// Bounds: the particle box grown by half the largest particle's diagonal, stretched tails
// included in the stretched mode; world-space particles keep their own box.
TEST_F(ParticleRendererTest, BoundsCoverTheDrawnParticles)
{
    ParticleRenderer& renderer = MakeRenderedSystem(Vector3f(5, 0, 0));
    AABB box;
    renderer.GetWorldAABB(box);
    m_Object->QueryComponent<Transform>()->SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.7f));
    Particle fast = MakeParticle(Vector3f(1, 0, 0), Vector3f(10, 0, 0), 5.0f);
    m_Emitter->GetParticles() = {fast};
    // No emitter update runs in this test, so the bounds are filled in by hand. They are a single
    // point, which makes the whole extent come from the particle's size: half of the square root
    // of 2 for size 1.
    m_Emitter->GetInfo().bounds = MinMaxBounds(Vector3f(1, 0, 0), Vector3f(1, 0, 0));
    m_Emitter->GetInfo().maxParticleSize = 1.0f;
    renderer.GetWorldAABB(box);
    EXPECT_NEAR(1.0f, box.m_Center.x, 1e-5f); // not rotated with the object
    EXPECT_NEAR(0.70710677f, box.m_Extent.x, 1e-5f);

    renderer.m_StretchParticles = kParticleStretched;
    renderer.GetWorldAABB(box);
    // Without the tail the box would end near x = 0.293, so containing -1 shows that the stretch
    // was added.
    EXPECT_TRUE(box.Contains(Vector3f(1.0f - 2.0f, 0, 0))); // tail: back by lengthScale × size
    renderer.m_StretchParticles = kParticleStretchedForward;
    renderer.GetWorldAABB(box);
    // The forward mode adds no such reach: x = 3 lies beyond the 1.707 that the size alone gives.
    EXPECT_FALSE(box.Contains(Vector3f(1.0f + 2.0f, 0, 0)));

    // Local space: the box is taken to the world by position and rotation.
    m_Emitter->useWorldSpace = false;
    m_Emitter->GetInfo().useWorldSpace = false;
    // With the rotation gone only the object's position counts: local x 1 plus 5 gives 6.
    m_Object->QueryComponent<Transform>()->SetRotation(Quaternionf::identity());
    renderer.GetWorldAABB(box);
    EXPECT_NEAR(6.0f, box.m_Center.x, 1e-5f);
}

// The renderer is in the scene exactly while the emitter has particles.
TEST_F(ParticleRendererTest, ValidWhileTheEmitterHasParticles)
{
    ParticleRenderer& renderer = MakeRenderedSystem();
    // An update with no particles still puts the renderer in the update list. Whether it is
    // renderable is settled only by UpdateSceneRegistration.
    m_Emitter->UpdateEmitter(0.1f);
    EXPECT_TRUE(renderer.IsInUpdateList());
    renderer.UpdateSceneRegistration();
    EXPECT_FALSE(renderer.IsRenderable());
    m_Emitter->GetParticles() = {MakeParticle(Vector3f(0, 0, 0), Vector3f(0, 0, 0), 5.0f)};
    m_Emitter->UpdateEmitter(0.1f);
    renderer.UpdateSceneRegistration();
    EXPECT_TRUE(renderer.IsRenderable());

    // Without an emitter: out of the update list, an empty box at the origin.
    GameObject& lonely = MakeGameObject("lonely", Vector3f(3, 3, 3));
    ParticleRenderer& alone = Add<ParticleRenderer>(lonely);
    lonely.Activate();
    // There is no emitter here to ask for the update, so the test enters the renderer in the list
    // itself and expects the registration step to take it out.
    alone.SetInUpdateList(true);
    alone.UpdateSceneRegistration();
    EXPECT_FALSE(alone.IsInUpdateList());
    AABB box;
    alone.GetWorldAABB(box);
    // The object stands at (3, 3, 3), so a centre at the origin shows that the empty box ignores
    // its position.
    EXPECT_EQ(Vector3f(0, 0, 0), box.m_Center);
    EXPECT_EQ(Vector3f(0, 0, 0), box.m_Extent);
}
