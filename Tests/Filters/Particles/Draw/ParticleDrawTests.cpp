// ParticleRenderer::Render on the recording device: one quad chunk of the particles, drawn with an
// identity view and the camera's view put back afterwards, colours in the device's byte order,
// nothing drawn (and the device untouched) without particles or without a chunk, and the sorted
// mode drawing back to front from the emitter's own array, its reserve kept.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleClasses.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Camera/CameraTestFixture.h"

namespace
{
class ParticleDrawTest : public cameratest::CameraTestBase
{
protected:
    void ProvideMoreClasses() override { ASSERT_TRUE(ProvideParticleClasses()); }

    void TearDown() override
    {
        gGraphicsCaps.usesBGRAVertexColors = false;
        CameraTestBase::TearDown();
    }

    ParticleRenderer& MakeSystem(int mode, const std::vector<ScriptParticle>& particles)
    {
        GameObject& object = MakeGameObject("system", {"Transform", "EllipsoidParticleEmitter", "ParticleRenderer"});
        m_Emitter = object.QueryComponent<EllipsoidParticleEmitter>();
        m_Emitter->SetEmit(false);
        m_Emitter->WriteParticles(particles.data(), static_cast<int>(particles.size()));
        ParticleRenderer* renderer = object.QueryComponent<ParticleRenderer>();
        renderer->m_StretchParticles = mode;
        return *renderer;
    }

    static ScriptParticle Red(float z)
    {
        ScriptParticle particle = {};
        particle.position = Vector3f(0.0f, 0.0f, z);
        particle.size = 1.0f;
        particle.energy = particle.startEnergy = 1.0f;
        particle.color[0] = particle.color[3] = 1.0f;
        return particle;
    }

    RecordingDynamicVBO& Chunks() { return static_cast<RecordingDynamicVBO&>(m_Device.GetDynamicVBO()); }

    EllipsoidParticleEmitter* m_Emitter = nullptr;
};
} // namespace

TEST_F(ParticleDrawTest, OneQuadChunkUnderAnIdentityViewInTheDevicesColourOrder)
{
    Camera& camera = MakeCamera();
    Manager().SetCurrentCamera(&camera);
    ParticleRenderer& renderer = MakeSystem(kParticleBillboard, {Red(5.0f), Red(6.0f), Red(7.0f)});
    // A camera at (1, 2, 0) looking along +z: view z is negative in front of it.
    Matrix4x4f view;
    view.SetIdentity();
    view.Get(2, 2) = -1.0f;
    view.SetPosition(Vector3f(-1.0f, -2.0f, 0.0f));
    m_Device.SetViewMatrix(view);
    for (bool bgra : {false, true})
    {
        gGraphicsCaps.usesBGRAVertexColors = bgra;
        m_Device.ClearCalls();
        renderer.Render(0, ChannelBindings());
        ASSERT_EQ(1, m_Device.Count(GfxCall::DrawChunk));
        const RecordedGfxCall& draw = m_Device.Last(GfxCall::DrawChunk);
        EXPECT_EQ(DynamicVBO::kDrawQuads, draw.ints[0]);
        EXPECT_EQ(12, draw.ints[1]);
        EXPECT_EQ(0, draw.ints[2]);
        EXPECT_EQ(0xF, draw.ints[3]);
        EXPECT_EQ(6, draw.ints[4]);
        // The identity view for the draw, then the camera's again.
        const std::vector<RecordedGfxCall>& calls = m_Device.GetCalls();
        std::vector<Matrix4x4f> views;
        for (const RecordedGfxCall& call : calls)
            if (call.call == GfxCall::SetViewMatrix)
                views.push_back(call.matrix);
        ASSERT_EQ(2u, views.size());
        EXPECT_TRUE(views[0].IsIdentity());
        EXPECT_EQ(0, std::memcmp(views[1].GetPtr(), view.GetPtr(), sizeof(float) * 16));
        const ParticleQuadVertex* vertices = reinterpret_cast<const ParticleQuadVertex*>(Chunks().GetChunkVertices());
        const uint8_t red[4] = {255, 0, 0, 255};
        const uint8_t blueFirst[4] = {0, 0, 255, 255};
        EXPECT_EQ(0, std::memcmp(&vertices[11].color, bgra ? blueFirst : red, 4)) << bgra;
        // The corners in view space: the particle's view position ± half its size.
        Vector3f centre = view.MultiplyPoint3(Vector3f(0.0f, 0.0f, 6.0f));
        EXPECT_NEAR(centre.x - 0.5f, vertices[4].position.x, 1e-4f);
        EXPECT_NEAR(centre.y + 0.5f, vertices[4].position.y, 1e-4f);
        EXPECT_NEAR(centre.z, vertices[4].position.z, 1e-4f);
    }
}

TEST_F(ParticleDrawTest, NothingIsDrawnWithoutParticlesOrAChunk)
{
    Camera& camera = MakeCamera();
    Manager().SetCurrentCamera(&camera);
    ParticleRenderer& empty = MakeSystem(kParticleBillboard, {});
    m_Device.ClearCalls();
    empty.Render(0, ChannelBindings());
    EXPECT_TRUE(m_Device.GetCalls().empty());

    // A refused chunk: no draw and the view untouched, but the sort already done stays done.
    ParticleRenderer& sorted = MakeSystem(kParticleSortedBillboard, {Red(5.0f), Red(9.0f), Red(7.0f)});
    Matrix4x4f view;
    view.SetIdentity();
    view.Get(2, 2) = -1.0f; // looking along +z: farther particles have smaller keys
    m_Device.SetViewMatrix(view);
    m_Device.ClearCalls();
    Chunks().SetCanLend(false);
    sorted.Render(0, ChannelBindings());
    EXPECT_EQ(0, m_Device.Count(GfxCall::DrawChunk));
    EXPECT_EQ(0, m_Device.Count(GfxCall::SetViewMatrix));
    const ParticleArray& order = m_Emitter->GetParticles();
    EXPECT_EQ(9.0f, order[0].position.z);
    EXPECT_EQ(7.0f, order[1].position.z);
    EXPECT_EQ(5.0f, order[2].position.z);
    Chunks().SetCanLend(true);
}

// The sorted mode sorts the emitter's own array where it lies, drawing each frame back to front
// whichever way the camera turns: the array keeps its block and its reserve, so the emitter's next
// update has the room it set aside.
TEST_F(ParticleDrawTest, SortedDrawsKeepTheEmittersArrayAndReserve)
{
    Camera& camera = MakeCamera();
    Manager().SetCurrentCamera(&camera);
    ParticleRenderer& sorted = MakeSystem(kParticleSortedBillboard, {Red(5.0f), Red(9.0f), Red(7.0f), Red(6.0f)});
    ParticleArray& particles = m_Emitter->GetParticles();
    particles.reserve(64);
    const Particle* block = particles.data();
    Matrix4x4f lookingForward;
    lookingForward.SetIdentity();
    lookingForward.Get(2, 2) = -1.0f; // along +z: the farthest particle has the smallest key
    Matrix4x4f lookingBack;
    lookingBack.SetIdentity();
    for (int frame = 0; frame < 4; ++frame)
    {
        const bool forward = frame % 2 == 0;
        m_Device.SetViewMatrix(forward ? lookingForward : lookingBack);
        m_Device.ClearCalls();
        sorted.Render(0, ChannelBindings());
        ASSERT_EQ(1, m_Device.Count(GfxCall::DrawChunk)) << frame;
        const std::vector<float> expected = forward ? std::vector<float>{9, 7, 6, 5} : std::vector<float>{5, 6, 7, 9};
        std::vector<float> drawn;
        const ParticleQuadVertex* vertices = reinterpret_cast<const ParticleQuadVertex*>(Chunks().GetChunkVertices());
        for (int i = 0; i < 4; ++i)
            drawn.push_back(forward ? -vertices[i * 4].position.z : vertices[i * 4].position.z);
        EXPECT_EQ(expected, drawn) << frame;
        EXPECT_EQ(block, particles.data()) << frame;
        EXPECT_EQ(64u, particles.capacity()) << frame;
    }
}
