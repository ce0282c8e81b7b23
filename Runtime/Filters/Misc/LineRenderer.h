#pragma once

// LineRenderer (class 120): a polyline drawn as a camera-facing strip whose width and colour run
// from a start value at the first point to an end value at the last. The points are world
// positions, or local to the game object's transform. A line is in the scene only while it has at
// least two points.

#include <vector>

#include "Runtime/Camera/Renderer.h"
#include "Runtime/Filters/Misc/CameraFacingStrip.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class LineRenderer : public Renderer
{
    QUARN_DECLARE_OBJECT_CLASS(LineRenderer, Renderer)
    QUARN_DECLARE_TRANSFER()
public:
    LineRenderer(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~LineRenderer() override;

    static void InitializeClass();

    void ResetToDefaults() override;
    void AwakeAfterLoad(int mode) override;
    // The scene registration, then the queued bounds refresh.
    void UpdateSceneRegistration() override;

    void Render(int subsetIndex, const ChannelBindings& channels) override;
    // The points' box grown by half the larger width on every axis, so a wide line is not culled
    // while it still shows.
    void GetWorldAABB(AABB& outBox) override;
    void GetLocalAABB(AABB& outBox) override;

    void SetWidth(float startWidth, float endWidth);
    void SetColors(const ColorRGBAf& startColor, const ColorRGBAf& endColor);
    // A negative count counts as 0; a count whose strip could never be addressed is refused with
    // a logged error and changes nothing.
    void SetVertexCount(int count);
    void SetPosition(int index, const Vector3f& position);
    void SetUseWorldSpace(bool worldSpace);
    bool GetUseWorldSpace() const { return m_UseWorldSpace; }

    int GetVertexCount() const { return static_cast<int>(m_Positions.size()); }
    const std::vector<Vector3f>& GetPositions() const { return m_Positions; }
    const LineParameters& GetParameters() const { return m_Parameters; }

    // The most points a line keeps: twice as many strip vertices must stay addressable.
    static const int kMaxVertexCount;

private:
    void CollectWorldPoints(std::vector<Vector3f>& outPoints) const;
    // Half the larger of the two widths; negative or non-finite widths add nothing.
    float BoundsMargin() const;

    bool m_BoundsChanged;
    bool m_UseWorldSpace;
    LineParameters m_Parameters;
    std::vector<Vector3f> m_Positions;
    std::vector<Vector3f> m_WorldScratch;
};

// Hands LineRenderer and TrailRenderer to the engine class list.
bool ProvideLineAndTrailClasses();
