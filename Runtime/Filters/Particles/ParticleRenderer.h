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
    // What a texture sheet holds: frames of at least 16 × 16 texels on the largest sheet a device
    // takes (4096 × 4096 texels), and no frame narrower than a texel. More frames than that show
    // nothing a player could see, and the list would only take memory (16 bytes a frame).
    static constexpr int kMaxUVTileCount = 65536;
    static constexpr int kMaxUVTilesAlongASide = 4096;
    // Frames from "UV Animation": none for a single tile, else x × y cells from the top left.
    // More than a texture holds logs an error and leaves no frames (the whole texture shows).
    void BuildUVTiles();
    // A copy of count rectangles; more than a texture holds logs an error and leaves no frames.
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
    // The sorted mode's keys and order, kept between draws so a steady system sorts without allocating.
    std::vector<uint64_t> m_SortScratch;
};

// Hands ParticleRenderer to the engine class list (with the other particle classes).
bool ProvideParticleRendererClass();
