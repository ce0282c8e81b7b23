/*
 * Draws an emitter's particles as quads built anew for each draw. UpdateSceneRegistration looks up
 * the emitter on the same game object and turns its particle count into visibility. Render then
 * gathers the mode, matrices, size limit and texture frames into one ParticleQuadSettings, sorts
 * if the mode asks for it, has the quads written straight into a dynamic buffer chunk and draws
 * them. The frame list comes from BuildUVTiles or SetUVTiles, whichever ran last, and an empty
 * list means the whole texture. The bounds are worked out apart from drawing, from the emitter's
 * ParticleInfo.
 */
#include "Runtime/Filters/Particles/ParticleRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/AABBUtility.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

QUARN_IMPLEMENT_OBJECT_CLASS(ParticleRenderer)

namespace
{
// Has to agree with the layout of ParticleQuadVertex, because Render casts the chunk's memory to
// that type.
const uint32_t kParticleChannelMask = 0xF;
}

ParticleRenderer::ParticleRenderer(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Renderer(kRendererParticle, allocator, mode), m_StretchParticles(kParticleBillboard), m_LengthScale(2.0f),
      m_VelocityScale(0.0f), m_MaxParticleSize(0.25f), m_CameraVelocityScale(0.0f)
{
    // Starts out not visible; UpdateSceneRegistration turns it on once the emitter has particles.
    UpdateVisibilityState(false);
}

ParticleRenderer::~ParticleRenderer() = default;

void ParticleRenderer::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_StretchParticles = kParticleBillboard;
    m_LengthScale = 2.0f;
    m_VelocityScale = 0.0f;
    m_MaxParticleSize = 0.25f;
    m_UVAnimation = UVAnimation();
    m_CameraVelocityScale = 0.0f;
}

template<class TransferFunction>
void ParticleRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Set before IsCurrentVersion is asked below, since that answer picks which texture frame
    // fields are read.
    transfer.SetFieldVersion(2);
    transfer.Transfer(m_CameraVelocityScale, "m_CameraVelocityScale");
    transfer.Transfer(m_StretchParticles, "m_StretchParticles", kSimpleEditorMask);
    transfer.Transfer(m_LengthScale, "m_LengthScale", kSimpleEditorMask);
    transfer.Transfer(m_VelocityScale, "m_VelocityScale");
    transfer.Transfer(m_MaxParticleSize, "m_MaxParticleSize");
    // Version 1 stored a single row of frames.
    if (transfer.IsCurrentVersion())
        transfer.Transfer(m_UVAnimation, "UV Animation");
    else
        transfer.Transfer(m_UVAnimation.xTile, "m_AnimatedTextureCount");
}

QUARN_IMPLEMENT_TRANSFER(ParticleRenderer)

void ParticleRenderer::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    // The rectangles are not serialized, just the tile counts and cycles, so they are rebuilt
    // after loading.
    BuildUVTiles();
}

void ParticleRenderer::CheckConsistency()
{
    Super::CheckConsistency();
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // up as 0. The cycles test below works the same way.
    if (!(m_MaxParticleSize > 0.0f))
        m_MaxParticleSize = 0.0f;
    if (!(m_UVAnimation.xTile > 1))
        m_UVAnimation.xTile = 1;
    if (!(m_UVAnimation.yTile > 1))
        m_UVAnimation.yTile = 1;
    if (!(m_UVAnimation.cycles > 0.0f))
        m_UVAnimation.cycles = 0.0f;
}

void ParticleRenderer::BuildUVTiles()
{
    // Clamped here as well, so the divisions below cannot meet a zero even if CheckConsistency has
    // not run.
    m_UVAnimation.xTile = std::max<int32_t>(m_UVAnimation.xTile, 1);
    m_UVAnimation.yTile = std::max<int32_t>(m_UVAnimation.yTile, 1);
    // Multiplied in 64 bits: 65536 x 65536 tiles would overflow an int and could slip past the
    // limit below.
    const int64_t count = static_cast<int64_t>(m_UVAnimation.xTile) * m_UVAnimation.yTile;
    m_UVTiles.clear();
    m_UVTiles.shrink_to_fit();
    if (count == 1)
        return;
    // The side limit is needed besides the count: 65536 x 1 tiles passes the count but fails along
    // x.
    if (m_UVAnimation.xTile > kMaxUVTilesAlongASide || m_UVAnimation.yTile > kMaxUVTilesAlongASide ||
        count > kMaxUVTileCount)
    {
        ErrorStringObject(FormatString("UV Animation of %d x %d tiles is more than a texture holds (at most %d frames, "
                                       "%d along a side); the particles show the whole texture",
                                       m_UVAnimation.xTile, m_UVAnimation.yTile, kMaxUVTileCount, kMaxUVTilesAlongASide),
                          GetInstanceID());
        return;
    }
    const int x = m_UVAnimation.xTile;
    const float fx = 1.0f / static_cast<float>(m_UVAnimation.xTile);
    const float fy = 1.0f / static_cast<float>(m_UVAnimation.yTile);
    m_UVTiles.resize(static_cast<size_t>(count));
    for (int i = 0; i < static_cast<int>(count); ++i)
    {
        // Frames run left to right, then down, while v grows upwards, so row 0 has the highest y.
        // With 4 x 2 tiles, frame 5 is column 1, row 1 and gives x = 0.25, y = 0.5 - 0.5 = 0,
        // width 0.25, height 0.5.
        const int column = i % x, row = i / x;
        m_UVTiles[static_cast<size_t>(i)] =
            Rectf(static_cast<float>(column) * fx, (1.0f - fy) - static_cast<float>(row) * fy, fx, fy);
    }
}

// The old list is dropped before tiles is read, so tiles must not point into the list GetUVTiles
// returns. With a count of 0 or less tiles is not read at all. m_UVAnimation stays as it is, and a
// later BuildUVTiles replaces these rectangles.
void ParticleRenderer::SetUVTiles(const Rectf* tiles, int count)
{
    m_UVTiles.clear();
    m_UVTiles.shrink_to_fit();
    if (count <= 0)
        return;
    if (count > kMaxUVTileCount)
    {
        ErrorStringObject(FormatString("%d UV tiles are more than a texture holds (at most %d); the particles show "
                                       "the whole texture",
                                       count, kMaxUVTileCount),
                          GetInstanceID());
        return;
    }
    m_UVTiles.assign(tiles, tiles + count);
}

// Looked up on each call rather than cached, so callers have to handle null whenever the game
// object or its emitter is absent.
ParticleEmitter* ParticleRenderer::FindEmitter() const
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? static_cast<ParticleEmitter*>(gameObject->FindComponentOfClass(ClassID::ParticleEmitter))
                                 : nullptr;
}

void ParticleRenderer::UpdateSceneRegistration()
{
    if (ParticleEmitter* emitter = FindEmitter())
    {
        bool valid = emitter->GetParticleCount() > 0;
        UpdateVisibilityState(valid);
        // With no particles there is no box worth refreshing, so the bounds are left alone.
        if (valid)
            BoundsChanged();
    }
    else
    {
        // Leaves the update list when there is no emitter; ParticlesChanged puts the renderer back
        // on it.
        SetInUpdateList(false);
    }
    Super::UpdateSceneRegistration();
}

// Returns false without an emitter and leaves both outputs untouched. The box starts as the
// emitter's box of particle positions, so tails and quad corners have to be added here.
bool ParticleRenderer::GetParticleSpaceBounds(MinMaxBounds& outBounds, bool& outWorldSpace) const
{
    ParticleEmitter* emitter = FindEmitter();
    if (emitter == nullptr)
        return false;
    const ParticleInfo& info = emitter->GetInfo();
    outBounds = info.bounds;
    outWorldSpace = info.useWorldSpace;
    if (m_StretchParticles == kParticleStretched)
    {
        for (const Particle& particle : emitter->GetParticles())
        {
            float sqrSpeed = SqrMagnitude(particle.velocity);
            // A nearly still particle has no usable direction and would make the division below
            // blow up; NaN speeds are skipped too.
            if (!(sqrSpeed > 0.00001f))
                continue;
            // The tail is m_LengthScale x size + m_VelocityScale x speed long, pointing against
            // the velocity. With size 1, speed 4 and scales 2 and 0.5 the factor is 2 / 4 + 0.5 =
            // 1, so the tail end lies 4 units behind.
            float factor = m_LengthScale * particle.size / std::sqrt(sqrSpeed) + m_VelocityScale;
            outBounds.Encapsulate(particle.position - particle.velocity * factor);
        }
    }
    // Half the diagonal of a unit square: a corner of a square of size 2 is 1.414 from its centre
    // however the square is turned.
    float grow = 0.70710677f * info.maxParticleSize;
    outBounds.m_Min -= Vector3f(grow, grow, grow);
    outBounds.m_Max += Vector3f(grow, grow, grow);
    return true;
}

void ParticleRenderer::GetAABBInSpace(AABB& outBox, bool inWorldSpace)
{
    MinMaxBounds bounds;
    bool worldSpace = true;
    if (!GetParticleSpaceBounds(bounds, worldSpace))
    {
        // Without an emitter the box is a point at the origin, in either space.
        outBox = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        return;
    }
    outBox = AABBFromMinMax(bounds);
    Transform* transform = QueryComponent<Transform>();
    if (transform == nullptr || worldSpace == inWorldSpace)
        return;
    // Rotation and translation alone, in line with Render, which places local particles with the
    // matrix without scale.
    if (inWorldSpace)
        outBox = TransformAABBByRotationTranslation(outBox, transform->GetRotation(), transform->GetPosition());
    else
        outBox = InverseTransformAABBByRotationTranslation(outBox, transform->GetRotation(), transform->GetPosition());
}

void ParticleRenderer::GetWorldAABB(AABB& outBox)
{
    GetAABBInSpace(outBox, true);
}

void ParticleRenderer::GetLocalAABB(AABB& outBox)
{
    GetAABBInSpace(outBox, false);
}

void ParticleRenderer::Render(int, const ChannelBindings& channels)
{
    ParticleEmitter* emitter = FindEmitter();
    if (emitter == nullptr || emitter->GetParticleCount() == 0)
        return;
    RenderManager* renderManager = GetRenderManagerPointer();
    Camera* camera = renderManager != nullptr ? renderManager->GetCurrentCamera() : nullptr;
    if (camera == nullptr)
        return;
    ParticleArray& particles = emitter->GetParticles();
    const bool worldSpace = emitter->GetInfo().useWorldSpace;
    Transform* transform = QueryComponent<Transform>();

    ParticleQuadSettings settings;
    settings.mode = m_StretchParticles;
    if (m_StretchParticles == kParticleVerticalBillboard)
    {
        Transform* cameraTransform = camera->QueryComponent<Transform>();
        Vector3f forward = cameraTransform != nullptr
                               ? RotateVectorByQuaternion(cameraTransform->GetRotation(), Vector3f(0, 0, 1))
                               : Vector3f(0, 0, 1);
        settings.axisB = Vector3f(0, 1, 0);
        // Up x forward gives a horizontal axis across the view: forward (0, 0, 1) yields (1, 0,
        // 0). Looking straight up or down the product is zero, hence the normalize with a default.
        settings.axisA = NormalizeOrDefault(Cross(Vector3f(0, 1, 0), forward));
    }
    GfxDevice& device = GetGfxDevice();
    const Matrix4x4f view = device.GetViewMatrix();
    settings.toView = view;
    settings.cameraVelocity = camera->GetVelocity();
    if (!worldSpace && transform != nullptr)
    {
        // Local particles go through the Transform first and then the view. The camera velocity is
        // turned the other way, into particle space, where the particle velocities are.
        settings.toView.MultiplyInPlace(transform->GetLocalToWorldMatrixNoScale());
        settings.cameraVelocity = transform->InverseTransformDirection(settings.cameraVelocity);
    }
    ParticleSizeLimitConstants(camera->GetOrthographic(), camera->GetFarPlaneWorldWidth(), camera->GetFar(),
                               m_MaxParticleSize, settings.sizeLimitBase, settings.sizeLimitSlope);
    // Needs the finished toView for its depths. It reorders the emitter's own array, so particle
    // indices taken earlier no longer hold.
    if (m_StretchParticles == kParticleSortedBillboard)
        SortParticlesByDepth(particles, settings.toView, m_SortScratch);
    settings.lengthScale = m_LengthScale;
    settings.velocityScale = m_VelocityScale;
    settings.cameraVelocityScale = m_CameraVelocityScale;
    // Borrowed, not copied: m_UVTiles must stay unchanged until GenerateParticleQuads returns.
    settings.uvTiles = m_UVTiles.data();
    settings.uvTileCount = static_cast<int>(m_UVTiles.size());
    settings.cycles = m_UVAnimation.cycles;
    settings.bgraColors = gGraphicsCaps.usesBGRAVertexColors;

    const uint32_t count = static_cast<uint32_t>(particles.size());
    DynamicVBO& buffer = device.GetDynamicVBO();
    void* vertices = nullptr;
    // Leaving here is harmless to later draws because the view matrix has not been changed yet.
    if (!buffer.GetChunk(kParticleChannelMask, count * 4, 0, DynamicVBO::kDrawQuads, &vertices, nullptr))
        return;
    GenerateParticleQuads(settings, particles, static_cast<ParticleQuadVertex*>(vertices));
    buffer.ReleaseChunk(count * 4, 0);
    // The corners are already in view space, so the view matrix must be identity or it would be
    // applied twice.
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetViewMatrix(identity);
    // Two triangles per quad: 10 particles make 40 vertices and 20 triangles.
    buffer.DrawChunk(channels, count * 2);
    // Puts the camera's view back for whatever draws next.
    device.SetViewMatrix(view);
}

bool ProvideParticleRendererClass()
{
    return ProvideEngineClassImplementation(ClassID::ParticleRenderer, &ParticleRenderer::RegisterClass, nullptr,
                                            nullptr);
}
