#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "Runtime/Filters/Particles/ParticleQuads.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Filters/Particles/ParticleTestSupport.h"

using namespace particletest;

namespace
{
ParticleQuadSettings IdentitySettings(int mode)
{
    ParticleQuadSettings settings;
    settings.toView.SetIdentity();
    settings.mode = mode;
    settings.sizeLimitBase = 1000.0f;
    return settings;
}

std::vector<ParticleQuadVertex> Quads(const ParticleQuadSettings& settings, const ParticleArray& particles)
{
    std::vector<ParticleQuadVertex> vertices(particles.size() * 4);
    GenerateParticleQuads(settings, particles, vertices.data());
    return vertices;
}

float QuadWidth(const std::vector<ParticleQuadVertex>& v, size_t quad)
{
    return v[quad * 4 + 1].position.x - v[quad * 4].position.x;
}

Particle At(float x, float y, float z, float size = 1.0f)
{
    Particle particle = MakeParticle(Vector3f(x, y, z), Vector3f(0, 0, 0), 1.0f);
    particle.size = size;
    return particle;
}
} // namespace

// The size limit: a share of the viewport width at the particle's depth (perspective) or
// everywhere (orthographic).
TEST(ParticleQuadsTest, SizeIsLimitedToAShareOfTheViewport)
{
    struct Case
    {
        bool orthographic;
        float maxShare, depth, size, expectedWidth;
    };
    const Case cases[] = {
        {false, 0.25f, -10.0f, 1.0f, 0.5f},  // W 20 at far 100: 2 units wide at depth 10, a quarter of it
        {false, 0.25f, -100.0f, 1.0f, 1.0f}, // far away the size itself is smaller than the limit
        {true, 0.25f, -10.0f, 10.0f, 5.0f},  // orthographic: 20 × 0.25 at any depth
        {true, 0.25f, -90.0f, 10.0f, 5.0f},
        {false, 0.0f, -10.0f, 1.0f, 0.0f},   // a share of 0 draws nothing
    };
    for (const Case& c : cases)
    {
        ParticleQuadSettings settings = IdentitySettings(kParticleBillboard);
        ParticleSizeLimitConstants(c.orthographic, 20.0f, 100.0f, c.maxShare, settings.sizeLimitBase,
                                   settings.sizeLimitSlope);
        std::vector<ParticleQuadVertex> v = Quads(settings, {At(3.0f, 4.0f, c.depth, c.size)});
        EXPECT_NEAR(c.expectedWidth, QuadWidth(v, 0), 1e-5f) << c.depth << " " << c.orthographic;
        EXPECT_NEAR(c.expectedWidth, v[0].position.y - v[3].position.y, 1e-5f);
        EXPECT_EQ(c.depth, v[2].position.z);
        EXPECT_EQ(Vector3f(0, 0, 1), v[0].normal);
    }
}

// Corners and texture coordinates of each mode; modes outside 0..5 draw as billboards.
TEST(ParticleQuadsTest, ModesShapeTheQuad)
{
    Particle moving = At(0, 0, -5);
    moving.velocity = Vector3f(1, 0, 0);
    const ParticleArray one = {moving};

    std::vector<ParticleQuadVertex> billboard = Quads(IdentitySettings(kParticleBillboard), one);
    const float corners[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}};
    const float uvs[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(corners[i][0], billboard[i].position.x) << i;
        EXPECT_EQ(corners[i][1], billboard[i].position.y) << i;
        EXPECT_EQ(uvs[i][0], billboard[i].u) << i;
        EXPECT_EQ(uvs[i][1], billboard[i].v) << i;
    }
    for (int mode : {-1, 6, 1000})
    {
        std::vector<ParticleQuadVertex> other = Quads(IdentitySettings(mode), one);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(billboard[i].position, other[i].position) << mode;
    }

    // Stretched: from the head back along the velocity by lengthScale × size; side across it.
    std::vector<ParticleQuadVertex> stretched = Quads(IdentitySettings(kParticleStretched), one);
    EXPECT_NEAR(0.0f, stretched[0].position.x, 1e-5f);
    EXPECT_NEAR(-2.0f, stretched[1].position.x, 1e-5f);
    EXPECT_NEAR(1.0f, std::fabs(stretched[0].position.y - stretched[3].position.y), 1e-5f);
    // Forward: from the head forward.
    std::vector<ParticleQuadVertex> forward = Quads(IdentitySettings(kParticleStretchedForward), one);
    EXPECT_NEAR(2.0f, forward[1].position.x, 1e-5f);
    // The camera moving along with the particle removes the stretch.
    ParticleQuadSettings along = IdentitySettings(kParticleStretched);
    along.cameraVelocity = Vector3f(1, 0, 0);
    along.cameraVelocityScale = 1.0f;
    std::vector<ParticleQuadVertex> still = Quads(along, one);
    EXPECT_EQ(still[0].position, still[1].position);
    // At rest, forward mode falls back to the x direction: a vertical segment.
    std::vector<ParticleQuadVertex> rest = Quads(IdentitySettings(kParticleStretchedForward), {At(0, 0, -5)});
    EXPECT_EQ(rest[0].position, rest[1].position);
    EXPECT_NEAR(1.0f, rest[0].position.y - rest[3].position.y, 1e-5f);
    EXPECT_EQ(rest[0].position.x, rest[3].position.x);

    // Horizontal: on the particle space's x and z axes.
    std::vector<ParticleQuadVertex> flat = Quads(IdentitySettings(kParticleHorizontalBillboard), one);
    EXPECT_EQ(Vector3f(-0.5f, 0.0f, -4.5f), flat[0].position);
    EXPECT_EQ(Vector3f(0.5f, 0.0f, -5.5f), flat[2].position);
    // Vertical with a zero first axis (camera straight down): zero-width quads.
    ParticleQuadSettings down = IdentitySettings(kParticleVerticalBillboard);
    down.axisA = Vector3f(0, 0, 0);
    down.axisB = Vector3f(0, 1, 0);
    std::vector<ParticleQuadVertex> edge = Quads(down, one);
    EXPECT_EQ(edge[0].position, edge[1].position);
}

// The first rotated particle switches the rest of the draw to the rotated corners.
TEST(ParticleQuadsTest, RotationTurnsTheCorners)
{
    Particle turned = At(0, 0, -5);
    turned.rotation = 1.5707964f;
    std::vector<ParticleQuadVertex> v = Quads(IdentitySettings(kParticleBillboard), {At(2, 0, -5), turned, At(4, 0, -5)});
    // A quarter turn: the top-left corner goes to the top-right.
    EXPECT_NEAR(0.5f, v[4].position.x, 1e-5f);
    EXPECT_NEAR(0.5f, v[4].position.y, 1e-5f);
    // A later particle with rotation 0 in the rotated variant: the same corners as unrotated.
    EXPECT_NEAR(3.5f, v[8].position.x, 1e-5f);
    EXPECT_NEAR(0.5f, v[8].position.y, 1e-5f);
}

TEST(ParticleQuadsTest, FramesFollowTheRemainingLife)
{
    const Rectf four[4] = {{0, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0.5f, 0.5f}, {0.5f, 0, 0.5f, 0.5f}};
    struct Case
    {
        int tiles;
        float cycles, lifeShare;
        int frame;
    };
    const Case cases[] = {
        {4, 1.0f, 1.0f, 0},  {4, 1.0f, 0.751f, 0}, {4, 1.0f, 0.7495f, 1}, {4, 1.0f, 0.5f, 2},
        {4, 1.0f, 0.2504f, 2}, {4, 1.0f, 0.2501f, 3}, {4, 1.0f, 0.01f, 3},  {4, 2.0f, 0.6f, 3}, {4, 2.0f, 0.45f, 0},
        {4, 2.0f, 0.1f, 3},  {2, 0.25f, 1.0f, 1}, {2, 0.25f, 0.1f, 1},
    };
    for (const Case& c : cases)
    {
        ParticleQuadSettings settings = IdentitySettings(kParticleBillboard);
        settings.uvTiles = four;
        settings.uvTileCount = c.tiles;
        settings.cycles = c.cycles;
        Particle particle = At(0, 0, -5);
        particle.startEnergy = 10.0f;
        particle.energy = 10.0f * c.lifeShare;
        std::vector<ParticleQuadVertex> v = Quads(settings, {particle});
        const Rectf& expected = four[c.frame];
        EXPECT_EQ(expected.x, v[3].u) << c.cycles << " " << c.lifeShare;
        EXPECT_EQ(expected.y, v[3].v) << c.cycles << " " << c.lifeShare;
        EXPECT_EQ(expected.y + expected.height, v[0].v);
    }
    // A start energy of 0 shows the last frame of the sequence (k = 0).
    ParticleQuadSettings settings = IdentitySettings(kParticleBillboard);
    settings.uvTiles = four;
    settings.uvTileCount = 4;
    Particle ageless = At(0, 0, -5);
    ageless.startEnergy = 0.0f;
    EXPECT_EQ(four[3].x, Quads(settings, {ageless})[3].u);
}

TEST(ParticleQuadsTest, ColoursGoOutInTheDevicesOrder)
{
    ParticleQuadSettings settings = IdentitySettings(kParticleBillboard);
    Particle red = At(0, 0, -5);
    red.color = ColorRGBA32(255, 0, 0, 255);
    EXPECT_EQ(ColorRGBA32(255, 0, 0, 255), Quads(settings, {red})[2].color);
    settings.bgraColors = true;
    EXPECT_EQ(ColorRGBA32(0, 0, 255, 255), Quads(settings, {red})[2].color);
}

// Back to front (ascending view depth key), stable, a key that is not a number after the others;
// each row's particles carry their array index in x.
TEST(ParticleQuadsTest, SortedModeOrdersTheArrayBackToFront)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        std::vector<float> depths;
        std::vector<int> order;
    };
    const Case cases[] = {
        {"three", {-1, -5, -3}, {1, 2, 0}},
        {"already in order", {-5, -3, -1}, {0, 1, 2}},
        {"equal keys keep their order", {-2, -7, -2, -7}, {1, 3, 0, 2}},
        {"minus zero equals zero", {0.0f, -0.0f, 0.0f}, {0, 1, 2}},
        {"infinities", {inf, -1, -inf}, {2, 1, 0}},
        {"not a number last", {-1, nan, -5, nan}, {2, 0, 1, 3}},
        {"one", {4}, {0}},
    };
    Matrix4x4f identity;
    identity.SetIdentity();
    std::vector<uint64_t> scratch;
    for (const Case& c : cases)
    {
        ParticleArray particles;
        for (size_t i = 0; i < c.depths.size(); ++i)
            particles.push_back(At(static_cast<float>(i), 0, c.depths[i]));
        SortParticlesByDepth(particles, identity, scratch);
        std::vector<int> order;
        for (const Particle& particle : particles)
            order.push_back(static_cast<int>(particle.position.x));
        EXPECT_EQ(c.order, order) << c.name;
    }
}

// The emitter's array is sorted where it lies: a full array, reversed or shuffled, comes out as a
// stable sort of its keys would leave it, in the same block and with the same reserve; a second
// sort of as many particles grows no scratch.
TEST(ParticleQuadsTest, SortedModeSortsInPlaceKeepingTheReserve)
{
    Matrix4x4f view;
    view.SetTRInverse(Vector3f(3.0f, 1.0f, 20.0f), AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.3f));
    std::vector<uint64_t> scratch;
    uint32_t random = 12345u;
    for (int pass = 0; pass < 3; ++pass)
    {
        ParticleArray particles;
        particles.reserve(static_cast<size_t>(kMaxParticleCount) + 100);
        for (int i = 0; i < kMaxParticleCount; ++i)
        {
            random = random * 1664525u + 1013904223u;
            // Reversed, then shuffled with many equal depths, then shuffled freely.
            const float z = pass == 0 ? -static_cast<float>(i / 2)
                                      : pass == 1 ? -static_cast<float>(random >> 28) : -static_cast<float>(random >> 12);
            particles.push_back(At(static_cast<float>(i), 0, z));
        }
        std::vector<Particle> expected(particles.begin(), particles.end());
        std::stable_sort(expected.begin(), expected.end(), [&view](const Particle& a, const Particle& b) {
            auto key = [&view](const Particle& p) {
                return view.Get(2, 0) * p.position.x + view.Get(2, 1) * p.position.y + view.Get(2, 2) * p.position.z;
            };
            return key(a) < key(b);
        });
        const Particle* block = particles.data();
        const size_t reserve = particles.capacity();
        const size_t scratchReserve = scratch.capacity();
        SortParticlesByDepth(particles, view, scratch);
        EXPECT_EQ(block, particles.data()) << pass;
        EXPECT_EQ(reserve, particles.capacity()) << pass;
        if (pass > 0)
        {
            EXPECT_EQ(scratchReserve, scratch.capacity()) << pass;
        }
        ASSERT_EQ(expected.size(), particles.size());
        for (size_t i = 0; i < particles.size(); ++i)
            ASSERT_EQ(expected[i].position.x, particles[i].position.x) << pass << " at " << i;
    }
}
