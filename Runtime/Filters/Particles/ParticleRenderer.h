#pragma once

// ParticleRenderer (class 26): draws the particles of the emitter on its game object, one
// camera-facing (or fixed-axis, or stretched) quad each, built in view space every draw. It owns
// no particles; the emitter tells it each frame that they changed, and it stays in the scene
// exactly while the emitter has particles. Texture-sheet animation picks each particle's frame
// from its remaining life.

#include <vector>

#include "Runtime/Camera/Renderer.h"
#include "Runtime/Filters/Particles/ParticleQuads.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class ParticleEmitter;

struct UVAnimation
{
    QUARN_DECLARE_SERIALIZE(UVAnimation)
    int32_t xTile = 1;
    int32_t yTile = 1;
    float cycles = 1.0f;
};

template<class TransferFunction>
void UVAnimation::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(xTile, "x Tile", kSimpleEditorMask);
    transfer.Transfer(yTile, "y Tile", kSimpleEditorMask);
    transfer.Transfer(cycles, "cycles", kSimpleEditorMask);
}

class ParticleRenderer : public Renderer
{
    QUARN_DECLARE_OBJECT_CLASS(ParticleRenderer, Renderer)
    QUARN_DECLARE_TRANSFER()
public:
    ParticleRenderer(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~ParticleRenderer() override;

    void ResetToDefaults() override;
    void AwakeAfterLoad(int mode) override;
    void CheckConsistency() override;
    // Validity from the emitter's particles, then the scene registration.
    void UpdateSceneRegistration() override;

    void Render(int subsetIndex, const ChannelBindings& channels) override;
    void GetWorldAABB(AABB& outBox) override;
    void GetLocalAABB(AABB& outBox) override;

    // Queues the validity and bounds refresh before the next render.
    void ParticlesChanged() { SetInUpdateList(true); }
    // Frames from "UV Animation": none for a single tile, else x × y cells from the top left.
    void BuildUVTiles();
    // A copy of count rectangles; a count whose byte size overflows leaves an empty list.
    void SetUVTiles(const Rectf* tiles, int count);
    const std::vector<Rectf>& GetUVTiles() const { return m_UVTiles; }

    int32_t m_StretchParticles;
    float m_LengthScale;
    float m_VelocityScale;
    float m_MaxParticleSize;
    UVAnimation m_UVAnimation;
    float m_CameraVelocityScale;

private:
    ParticleEmitter* FindEmitter() const;
    // The particle box grown for stretched tails and the largest particle, in particle space.
    bool GetParticleSpaceBounds(MinMaxBounds& outBounds, bool& outWorldSpace) const;
    // That box moved into world space or into the Transform's (empty when there are no particles).
    void GetAABBInSpace(AABB& outBox, bool inWorldSpace);

    std::vector<Rectf> m_UVTiles;
    std::vector<float> m_SortKeys;
};

// Hands ParticleRenderer to the engine class list (with the other particle classes).
bool ProvideParticleRendererClass();
