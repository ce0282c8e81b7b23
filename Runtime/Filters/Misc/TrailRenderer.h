#pragma once

// TrailRenderer (class 96): a fading ribbon behind its moving game object. It records the object's
// world position whenever it has moved farther than m_MinVertexDistance, forgets each point m_Time
// seconds after it was taken, and draws the points as a camera-facing strip from the object back
// to the oldest point, coloured by a five-key gradient. With autodestruct it destroys its game
// object once a trail that was alive (three or more points) has died out.

#include <deque>
#include <vector>

#include "Runtime/Camera/Renderer.h"
#include "Runtime/Filters/Misc/CameraFacingStrip.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

// Five colours along a trail, from the object (key 0) to its end (key 4).
struct TrailGradient
{
    ColorRGBA32 m_Color[5];
};

class TrailRenderer : public Renderer
{
    QUARN_DECLARE_OBJECT_CLASS(TrailRenderer, Renderer)
    QUARN_DECLARE_TRANSFER()
public:
    enum AutodestructState
    {
        kAutodestructOff = 0,
        kAutodestructOn = 1,
        // On, and the trail has had three or more points.
        kAutodestructArmed = 2
    };

    TrailRenderer(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~TrailRenderer() override;

    static void InitializeClass();

    void ResetToDefaults() override;
    // Every frame: expires old points, records a new one after a move, refreshes the bounds and
    // the validity, and joins the update list again for the next frame.
    void UpdateSceneRegistration() override;

    void Render(int subsetIndex, const ChannelBindings& channels) override;
    void GetWorldAABB(AABB& outBox) override;
    void GetLocalAABB(AABB& outBox) override;

    void OnMoved() { m_Moved = true; }

    float GetTime() const { return m_Time; }
    void SetTime(float time) { m_Time = time; }
    float GetStartWidth() const { return m_Parameters.startWidth; }
    void SetStartWidth(float width) { m_Parameters.startWidth = width; }
    float GetEndWidth() const { return m_Parameters.endWidth; }
    void SetEndWidth(float width) { m_Parameters.endWidth = width; }
    float GetMinVertexDistance() const { return m_MinVertexDistance; }
    void SetMinVertexDistance(float distance) { m_MinVertexDistance = distance; }
    bool GetAutodestruct() const { return m_Autodestruct != kAutodestructOff; }
    // An armed trail set on again goes back to plain on until it next holds three points.
    void SetAutodestruct(bool on) { m_Autodestruct = on ? kAutodestructOn : kAutodestructOff; }
    int GetAutodestructState() const { return m_Autodestruct; }
    TrailGradient& GetColors() { return m_Colors; }

    // Newest first, with the game time each was recorded at.
    const std::deque<Vector3f>& GetPoints() const { return m_Points; }
    const std::deque<float>& GetPointTimes() const { return m_PointTimes; }

private:
    bool m_Moved;
    LineParameters m_Parameters;
    std::deque<Vector3f> m_Points;
    std::deque<float> m_PointTimes;
    float m_Time;
    float m_MinVertexDistance;
    TrailGradient m_Colors;
    AABB m_WorldBounds;
    int32_t m_Autodestruct;
    std::vector<Vector3f> m_Scratch;
};

bool ProvideTrailRendererClass();
