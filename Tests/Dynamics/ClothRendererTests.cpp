// The cloth renderer on the recording device over a live free cloth: which channels each draw
// uploads, when the cloth's new data is pulled, a lost buffer, the pause reason it holds while
// invisible, its scene slot, and its stored form.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BehaviourUpdateList.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/Dynamics/ClothRenderer.h"
#include "Runtime/Dynamics/InteractiveCloth.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Dynamics/ClothTestSupport.h"
#include "Tests/Dynamics/DynamicsTestSupport.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace clothtest;
using namespace dynamicstest;

namespace
{
// A recording buffer whose uploads are counted and whose contents the test can declare lost.
class LosableVBO : public RecordingVBO
{
public:
    explicit LosableVBO(RecordingGfxDevice& device) : RecordingVBO(device) {}
    void UpdateVertexData(const VertexStreamData& data) override
    {
        ++vertexUploads;
        lost = false;
        RecordingVBO::UpdateVertexData(data);
    }
    bool IsVertexBufferLost() const override { return lost; }

    int vertexUploads = 0;
    bool lost = false;
};

class LosableVBODevice : public RecordingGfxDevice
{
public:
    VBO* CreateVBO() override
    {
        VBO* vbo = new LosableVBO(*this);
        Record(GfxCall::CreateVBO).pointer = vbo;
        return vbo;
    }
};

const uint32_t kPositionUV = kVertexChannelMaskVertex | kVertexChannelMaskTexCoord0;

// Bindings that read each channel of the mask through its own target.
ChannelBindings BindingsFor(uint32_t channels)
{
    static const int kTargets[kVertexChannelCount] = {kDrawTargetVertex,        kDrawTargetNormal,
                                                      kDrawTargetColor,         kDrawTargetTexCoord0,
                                                      kDrawTargetTexCoord0 + 1, kDrawTargetTexCoord0 + 2};
    ChannelBindings bindings;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
        if (channels & (1u << channel))
            bindings.Bind(channel, kTargets[channel]);
    return bindings;
}

class ClothRendererTest : public DynamicsTest
{
protected:
    // A 2 × 2 sheet of squares of 1 unit in the XZ plane with one UV set, no second set and no
    // colours; its first row is pinned by a bar so that the cloth keeps moving but stays.
    Mesh& MakeSheetMesh()
    {
        SheetMeshOptions options;
        options.uv = true;
        Mesh& mesh = *static_cast<Mesh*>(Create(ClassID::Mesh));
        FillSheetMesh(mesh, SheetMesh(options));
        return mesh;
    }

    // A cloth and its renderer on a game object placed 2 units up.
    void MakeClothAndRenderer(bool withCloth = true)
    {
        GameObject& object = MakeGameObject("cloth", Vector3f(0.0f, 2.0f, 0.0f));
        if (withCloth)
        {
            m_Cloth = &Add<InteractiveCloth>(object);
            m_Cloth->SetMesh(MakeSheetMesh().GetInstanceID());
        }
        m_Renderer = &Add<ClothRenderer>(object);
        object.Activate();
        m_VBO = static_cast<LosableVBO*>(m_Renderer->GetVBO());
        ASSERT_NE(m_VBO, nullptr);
        if (withCloth)
        {
            ASSERT_NE(m_Cloth->GetSDKCloth(), nullptr);
        }
    }

    void Draw(uint32_t channels) { m_Renderer->Render(0, BindingsFor(channels)); }

    void FixedStep()
    {
        GetFixedUpdateBehaviourList().Run();
        m_Manager->FixedStep();
    }

    LosableVBODevice m_Device;
    ScopedCurrentGfxDevice m_CurrentDevice{m_Device};
    InteractiveCloth* m_Cloth = nullptr;
    ClothRenderer* m_Renderer = nullptr;
    LosableVBO* m_VBO = nullptr;
};
} // namespace

TEST_F(ClothRendererTest, EachChannelSwitchUploadsExactlyTheChannelsOfThatPass)
{
    MakeClothAndRenderer();
    struct Case
    {
        uint32_t channels;
        int uploadsAfter;
    };
    // The same set twice uploads once; a switch back uploads again, since the buffer holds only
    // the last pass's channels.
    const Case cases[] = {
        {kPositionNormal, 1}, {kPositionNormal, 1}, {kPositionUV, 2}, {kPositionNormal, 3}, {kPositionUV, 4}};
    int draws = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.channels);
        Draw(c.channels);
        ++draws;
        EXPECT_EQ(m_VBO->vertexUploads, c.uploadsAfter);
        EXPECT_EQ(m_Renderer->GetChannelsInVBO(), c.channels);
        EXPECT_EQ(m_VBO->GetVertexData().GetChannelMask(), c.channels);
        EXPECT_EQ(m_Device.Count(GfxCall::DrawVBO), draws);
        EXPECT_EQ(uint32_t(m_Device.Last(GfxCall::DrawVBO).ints[7]), c.channels);
    }
    // The whole sheet: 8 triangles over its 9 vertices.
    const RecordedGfxCall& draw = m_Device.Last(GfxCall::DrawVBO);
    EXPECT_EQ(draw.ints[1], 24);
    EXPECT_EQ(draw.ints[3], 8);
    EXPECT_EQ(draw.ints[5], 9);
}

TEST_F(ClothRendererTest, MissingChannelsAreReportedAndColoursAreAlwaysWhite)
{
    MakeClothAndRenderer();
    ASSERT_TRUE(m_Cloth->GetRenderColors().empty());
    const uint32_t all = kVertexChannelMaskVertex | kVertexChannelMaskNormal | kVertexChannelMaskColor |
                         kVertexChannelMaskTexCoord0 | kVertexChannelMaskTexCoord1;
    Draw(all);
    EXPECT_EQ(m_Renderer->GetMissingChannels(), uint32_t(kVertexChannelMaskTexCoord1));
    EXPECT_EQ(uint32_t(m_Device.Last(GfxCall::DrawVBO).ints[6]), uint32_t(kVertexChannelMaskTexCoord1));

    const std::vector<ColorRGBA32>& colors = m_Cloth->GetRenderColors();
    ASSERT_EQ(colors.size(), m_Cloth->GetOutPositions().size());
    for (const ColorRGBA32& color : colors)
        EXPECT_EQ(color, ColorRGBA32(255, 255, 255, 255));
    const VertexStreamData& uploaded = m_VBO->GetVertexData();
    EXPECT_EQ(uploaded.channels[kVertexChannelColor], reinterpret_cast<const uint8_t*>(colors.data()));
    EXPECT_EQ(uploaded.channels[kVertexChannelTexCoord1], nullptr);

    // The next upload (new data from a step) for what the cloth has reports nothing missing.
    FixedStep();
    Draw(kPositionUV);
    EXPECT_EQ(m_Renderer->GetChannelsInVBO(), kPositionUV);
    EXPECT_EQ(m_Renderer->GetMissingChannels(), 0u);
    EXPECT_EQ(m_Device.Last(GfxCall::DrawVBO).ints[6], 0);
}

TEST_F(ClothRendererTest, NewDataIsPulledOncePerStepAndALostBufferIsFilledAgain)
{
    MakeClothAndRenderer();
    // A fresh cloth counts its particles as written: the first draw shows the mesh in place.
    ASSERT_EQ(m_Cloth->GetNumParticlesWritten(), 9u);
    Draw(kPositionNormal);
    EXPECT_EQ(m_Cloth->GetNumParticlesWritten(), 0u);
    EXPECT_EQ(m_VBO->vertexUploads, 1);

    // A second camera of the same step draws the same buffer.
    Draw(kPositionNormal);
    EXPECT_EQ(m_VBO->vertexUploads, 1);
    EXPECT_EQ(m_Device.Count(GfxCall::DrawVBO), 2);
    EXPECT_EQ(m_Device.Last(GfxCall::DrawVBO).pointer, m_VBO);

    // A step writes: the next draw refreshes and uploads the moved particles.
    FixedStep();
    ASSERT_GT(m_Cloth->GetNumParticlesWritten(), 0u);
    Draw(kPositionNormal);
    EXPECT_EQ(m_Cloth->GetNumParticlesWritten(), 0u);
    EXPECT_EQ(m_VBO->vertexUploads, 2);
    const Vector3f* uploaded = reinterpret_cast<const Vector3f*>(m_VBO->GetVertexData().channels[kVertexChannelVertex]);
    EXPECT_EQ(uploaded, m_Cloth->GetOutPositions().data());
    EXPECT_EQ(uploaded[8].y, m_Cloth->GetParticlePositions()[8].y);
    EXPECT_LT(uploaded[8].y, 2.0f) << "the cloth fell";

    m_VBO->lost = true;
    Draw(kPositionNormal);
    EXPECT_EQ(m_VBO->vertexUploads, 3);
    EXPECT_EQ(m_Device.Count(GfxCall::DrawVBO), 4);
}

TEST_F(ClothRendererTest, InvisibleThenVisibleLeavesThePauseCountAsItWas)
{
    struct Case
    {
        const char* name;
        bool pauseWhenNotVisible;
        bool clearedWhileInvisible;
        int countWhileInvisible;
    };
    const Case cases[] = {
        {"pauses", true, false, 1},
        {"never pauses", false, false, 0},
        {"setting cleared while invisible", true, true, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeClothAndRenderer();
        // A disabled cloth already holds a reason; the renderer's must come and go on top of it.
        m_Cloth->SetEnabled(false);
        ASSERT_EQ(m_Cloth->GetPauseCount(), 1);
        m_Renderer->SetPauseWhenNotVisible(c.pauseWhenNotVisible);
        m_Renderer->BecameInvisible();
        EXPECT_EQ(m_Cloth->GetPauseCount(), 1 + c.countWhileInvisible);
        if (c.clearedWhileInvisible)
            m_Renderer->SetPauseWhenNotVisible(false);
        m_Renderer->BecameVisible();
        EXPECT_EQ(m_Cloth->GetPauseCount(), 1);
        m_Cloth->SetEnabled(true);
        EXPECT_EQ(m_Cloth->GetPauseCount(), 0);
        EXPECT_FALSE(m_Cloth->IsPaused());
    }
}

TEST_F(ClothRendererTest, DestroyingAnInvisibleRendererWakesItsCloth)
{
    MakeClothAndRenderer();
    m_Renderer->BecameInvisible();
    ASSERT_EQ(m_Cloth->GetPauseCount(), 1);
    ASSERT_TRUE(m_Cloth->IsPaused());
    DestroyObjectImmediate(m_Renderer);
    EXPECT_EQ(m_Cloth->GetPauseCount(), 0);
    EXPECT_FALSE(m_Cloth->IsPaused());
}

TEST_F(ClothRendererTest, WithoutAClothNothingIsDrawnAndVisibilityCountsNothing)
{
    MakeClothAndRenderer(false);
    Draw(kPositionNormal);
    EXPECT_EQ(m_Device.Count(GfxCall::DrawVBO), 0);
    AABB box;
    m_Renderer->GetWorldAABB(box);
    EXPECT_EQ(box.m_Extent.x, 0.0f);

    // Invisible without a cloth holds no reason, so a cloth added meanwhile is not woken below 0.
    m_Renderer->BecameInvisible();
    InteractiveCloth& cloth = Add<InteractiveCloth>(*m_Renderer->GetGameObjectPtr());
    cloth.SetMesh(MakeSheetMesh().GetInstanceID());
    m_Renderer->BecameVisible();
    EXPECT_EQ(cloth.GetPauseCount(), 0);
}

TEST_F(ClothRendererTest, TheSceneSlotHoldsTheWorldBoxUnderAnIdentityMatrix)
{
    MakeClothAndRenderer();
    AABB world;
    m_Renderer->GetWorldAABB(world);
    EXPECT_NEAR(world.m_Center.y, 2.0f, 1e-5f);
    EXPECT_NEAR(world.m_Extent.x, 0.5f, 1e-5f);
    AABB local;
    m_Renderer->GetLocalAABB(local);
    EXPECT_NEAR(local.m_Center.y, 0.0f, 1e-5f);

    SceneSlot slot;
    slot.worldMatrix.SetTranslate(Vector3f(5.0f, 5.0f, 5.0f));
    slot.transformType = 0;
    m_Renderer->UpdateSceneSlot(slot, kSceneSlotNeedsUpdate);
    Matrix4x4f identity;
    identity.SetIdentity();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(slot.worldMatrix.m_Data[i], identity.m_Data[i]) << i;
    EXPECT_EQ(slot.transformType, 1);
    // Lights and shadow casters test the slot's box in the frame of its matrix: the world.
    EXPECT_NEAR(slot.bounds.m_Center.y, world.m_Center.y, 1e-5f);
    EXPECT_NEAR(slot.bounds.m_Extent.x, world.m_Extent.x, 1e-5f);
}

TEST_F(ClothRendererTest, TheStoredFormIsTheRendererPartThenOneUnalignedFlag)
{
    MakeClothAndRenderer(false);
    EXPECT_TRUE(m_Renderer->GetPauseWhenNotVisible());
    const std::vector<uint8_t> pausing = managertransfertest::Write(*m_Renderer);
    m_Renderer->SetPauseWhenNotVisible(false);
    const std::vector<uint8_t> notPausing = managertransfertest::Write(*m_Renderer);
    ASSERT_EQ(pausing.size(), notPausing.size());
    EXPECT_EQ(pausing.back(), 1);
    EXPECT_EQ(notPausing.back(), 0);
    EXPECT_TRUE(std::equal(pausing.begin(), pausing.end() - 1, notPausing.begin()));

    ClothRenderer& read = *static_cast<ClothRenderer*>(Create(ClassID::ClothRenderer));
    EXPECT_TRUE(read.GetPauseWhenNotVisible());
    managertransfertest::Read(read, notPausing);
    EXPECT_FALSE(read.GetPauseWhenNotVisible());
    read.ResetToDefaults();
    EXPECT_TRUE(read.GetPauseWhenNotVisible());

    const TypeTree tree = managertransfertest::TypeTreeOf(read);
    ASSERT_FALSE(tree.m_Children.empty());
    const TypeTree& last = tree.m_Children.back();
    EXPECT_EQ(last.m_Name, "m_PauseWhenNotVisible");
    EXPECT_EQ(last.m_TypeName, "bool");
    EXPECT_EQ(last.m_MetaFlags & kAlignAfterMask, 0u);
}
