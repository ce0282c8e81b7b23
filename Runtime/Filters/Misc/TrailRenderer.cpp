/*
 * Turns the recent path of a game object into a strip drawn towards the camera. Transform messages
 * only raise a flag; UpdateSceneRegistration reads it once a frame, drops expired points, may add
 * one at the front, and settles bounds and visibility. Render copies the points, lets
 * BuildCameraFacingStrip write vertices straight into a dynamic buffer chunk, and replaces the
 * bounds with those of the finished strip. m_Points and m_PointTimes run in parallel, newest
 * first, so a push or pop on one must be matched on the other.
 */
#include "Runtime/Filters/Misc/TrailRenderer.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Mesh/MeshSerializeTraits.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/AABBUtility.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"

QUARN_IMPLEMENT_OBJECT_CLASS(TrailRenderer)

// Position, colour, texture coordinate 0.
static const uint32_t kTrailStripChannelMask = 13;
static const char* const kTrailGradientKeyNames[5] = {"m_Color[0]", "m_Color[1]", "m_Color[2]", "m_Color[3]",
                                                      "m_Color[4]"};

template<>
struct SerializeTraits<TrailGradient>
{
    static const char* GetTypeString() { return "Gradient"; }
    template<class TransferFunction>
    static void Transfer(TrailGradient& data, TransferFunction& transfer)
    {
        for (int i = 0; i < 5; ++i)
            transfer.Transfer(data.m_Color[i], kTrailGradientKeyNames[i], 0x2000);
    }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsMemoryImage = false;
    static constexpr size_t kSwapUnitSize = 0;
    static constexpr bool kMayHoldReferences = false;
    // Five keys of four one-byte channels: 5 × 4 = 20 bytes.
    static constexpr size_t kMinimumSerializedSize = 20;
    static constexpr uint32_t kNodeMetaFlags = 0;
};

// White all the way, with alpha falling to 0 only between the last two keys, so an untouched trail
// fades out over its final quarter.
static void DefaultTrailColors(TrailGradient& colors)
{
    for (int i = 0; i < 4; ++i)
        colors.m_Color[i] = ColorRGBA32(255, 255, 255, 255);
    colors.m_Color[4] = ColorRGBA32(255, 255, 255, 0);
}

// The cast holds because InitializeClass registers this callback under the trail's own class ID.
// No point is recorded here: several moves within one frame raise the same flag and yield at most
// one point.
static void HandleTrailTransformChanged(Object* receiver, int, const MessageArgument&)
{
    TrailRenderer* trail = static_cast<TrailRenderer*>(receiver);
    // The renderer's own handling (its scene bounds) still runs for trails.
    trail->OnTransformChanged();
    trail->OnMoved();
}

TrailRenderer::TrailRenderer(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Renderer(kRendererTrail, allocator, mode), m_Moved(false), m_Time(5.0f), m_MinVertexDistance(0.1f),
      m_Autodestruct(kAutodestructOff)
{
    DefaultTrailColors(m_Colors);
    UpdateVisibilityState(false);
}

TrailRenderer::~TrailRenderer() = default;

void TrailRenderer::InitializeClass()
{
    GameObject::RegisterMessageCallback(kClassID, kTransformChanged, &HandleTrailTransformChanged,
                                        MessageArgument::kIntParameter);
}

void TrailRenderer::ResetToDefaults()
{
    Super::ResetToDefaults();
    DefaultTrailColors(m_Colors);
    m_Time = 5.0f;
    m_MinVertexDistance = 0.1f;
    // Makes the next update record a first point even if the object stands still.
    m_Moved = true;
    m_Points.clear();
    m_PointTimes.clear();
}

template<class TransferFunction>
void TrailRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Time, "m_Time", kSimpleEditorMask);
    transfer.Transfer(m_Parameters.startWidth, "m_StartWidth", kSimpleEditorMask);
    transfer.Transfer(m_Parameters.endWidth, "m_EndWidth", kSimpleEditorMask);
    transfer.Transfer(m_Colors, "m_Colors", kSimpleEditorMask);
    transfer.Transfer(m_MinVertexDistance, "m_MinVertexDistance");
    // The file knows only on and off, so an armed trail is written as true. Reading true leaves
    // Armed alone and turns Off into On; reading false clears either state.
    bool autodestruct = m_Autodestruct != kAutodestructOff;
    transfer.Transfer(autodestruct, "m_Autodestruct");
    if (transfer.IsReading())
    {
        if (!autodestruct)
            m_Autodestruct = kAutodestructOff;
        else if (m_Autodestruct != kAutodestructArmed)
            m_Autodestruct = kAutodestructOn;
    }
}

QUARN_IMPLEMENT_TRANSFER(TrailRenderer)

void TrailRenderer::UpdateSceneRegistration()
{
    TimeManager* timeManager = GetTimeManager();
    const float now = timeManager != nullptr ? static_cast<float>(timeManager->GetCurTime()) : 0.0f;
    // A point lives while its time plus m_Time has not passed: one taken at 10 with m_Time 5 is
    // still there at 15.
    while (!m_Points.empty() && m_PointTimes.back() + m_Time < now)
    {
        // The oldest point sits at the back, so the loop can stop at the first one still alive.
        // Time and position leave together to keep the two deques aligned.
        m_Points.pop_back();
        m_PointTimes.pop_back();
    }
    if (m_Moved)
    {
        const Transform* transform = QueryComponent<Transform>();
        const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
        // Compares squares to avoid a root: with a distance of 0.1 the squared move must exceed
        // 0.01, and an exact match adds nothing. An empty trail takes its point at any distance.
        if (m_Points.empty() ||
            SqrMagnitude(m_Points.front() - position) > m_MinVertexDistance * m_MinVertexDistance)
        {
            m_Points.push_front(position);
            m_PointTimes.push_front(now);
        }
        // front() is valid here, since an empty trail has just received a point. This step can
        // only grow the box; it shrinks again when Render rebuilds it from the strip.
        MinMaxBounds bounds;
        bounds.FromAABB(m_WorldBounds);
        bounds.Encapsulate(m_Points.front());
        m_WorldBounds = AABBFromMinMax(bounds);
    }
    BoundsChanged();
    if (m_Points.size() >= 3)
    {
        UpdateVisibilityState(true);
        if (m_Autodestruct != kAutodestructOff)
            m_Autodestruct = kAutodestructArmed;
    }
    else
    {
        // Only an armed trail may destroy its object; one that is merely On may still be waiting
        // for its first three points. Outside play mode the object stays.
        if (m_Autodestruct == kAutodestructArmed && IsPlayModeActive())
            DestroyObjectDelayed(GetGameObjectPtr(), -100.0f);
        UpdateVisibilityState(false);
    }
    // Registered after the validity is known, so the frame in which the trail reaches three points
    // already draws it.
    Super::UpdateSceneRegistration();
    SetInUpdateList(true);
    // The move is used up even if it was too short for a point. Slow motion still adds up, because
    // the distance is measured from the last recorded point.
    m_Moved = false;
}

void TrailRenderer::Render(int, const ChannelBindings& channels)
{
    const size_t count = m_Points.size();
    if (count < 2)
        return;
    RenderManager* renderManager = GetRenderManagerPointer();
    Camera* camera = renderManager != nullptr ? renderManager->GetCurrentCamera() : nullptr;
    if (camera == nullptr)
        return;
    // The strip builder takes a plain array, which a deque cannot offer. The copy also lets the
    // head be moved to the object's present position, closing the gap since the last recorded
    // point, without altering the history.
    m_Scratch.assign(m_Points.begin(), m_Points.end());
    if (const Transform* transform = QueryComponent<Transform>())
        m_Scratch[0] = transform->GetPosition();
    GfxDevice& device = GetGfxDevice();
    DynamicVBO& buffer = device.GetDynamicVBO();
    void* vertices = nullptr;
    // Two vertices per point, one for each edge: 5 points give 10 vertices and, in a strip, 10 − 2
    // = 8 triangles.
    const uint32_t vertexCount = static_cast<uint32_t>(count * 2);
    if (!buffer.GetChunk(kTrailStripChannelMask, vertexCount, 0, DynamicVBO::kDrawTriangleStrip, &vertices, nullptr))
        return;
    MinMaxBounds bounds;
    m_Parameters.outVertices = static_cast<StripVertex*>(vertices);
    m_Parameters.outBounds = &bounds;
    m_Parameters.colorTable = m_Colors.m_Color;
    m_Parameters.viewMatrix = camera->GetWorldToCameraMatrix();
    BuildCameraFacingStrip(m_Parameters, m_Scratch.data(), static_cast<int>(count), gGraphicsCaps.usesBGRAVertexColors);
    // m_Parameters outlives this call, but the chunk and the local bounds do not, so no pointer to
    // them is left behind.
    m_Parameters.outVertices = nullptr;
    m_Parameters.outBounds = nullptr;
    m_Parameters.colorTable = nullptr;
    buffer.ReleaseChunk(vertexCount, 0);

    // The larger width on every axis: generous, since the strip's own extent is half that.
    const float width = std::max(m_Parameters.startWidth, m_Parameters.endWidth);
    // A negative, infinite or NaN width adds no margin, which keeps it from spoiling the box used
    // as the renderer's bounds.
    const float margin = std::isfinite(width) && width > 0.0f ? width : 0.0f;
    m_WorldBounds = AABBFromMinMax(bounds);
    m_WorldBounds.m_Extent += Vector3f(margin, margin, margin);

    // The strip was already built with the camera's matrix, so the view is set to identity for the
    // draw; otherwise it would be applied twice. The saved view is put back for whatever draws
    // next.
    const Matrix4x4f savedView = device.GetViewMatrix();
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetViewMatrix(identity);
    buffer.DrawChunk(channels, vertexCount - 2);
    device.SetViewMatrix(savedView);
}

void TrailRenderer::GetWorldAABB(AABB& outBox)
{
    outBox = m_WorldBounds;
}

// Undoes rotation and position only, so the object's scale stays in the box. Without a transform
// the world box is returned as it is.
void TrailRenderer::GetLocalAABB(AABB& outBox)
{
    const Transform* transform = QueryComponent<Transform>();
    if (transform == nullptr)
    {
        outBox = m_WorldBounds;
        return;
    }
    outBox = InverseTransformAABBByRotationTranslation(m_WorldBounds, transform->GetRotation(), transform->GetPosition());
}

bool ProvideTrailRendererClass()
{
    return ProvideEngineClassImplementation(ClassID::TrailRenderer, &TrailRenderer::RegisterClass,
                                            &TrailRenderer::InitializeClass, nullptr);
}
