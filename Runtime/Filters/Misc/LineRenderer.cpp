/*
 * Keeps a list of points and draws them as one camera-facing triangle strip. The setters change
 * points or parameters; those that affect the line's extent flag its bounds as stale, and
 * UpdateSceneRegistration later answers the flag with a single BoundsChanged call, however many
 * setters ran. Render turns the points into world positions, has BuildCameraFacingStrip write two
 * vertices per point straight into the dynamic vertex buffer, and draws them under an identity
 * view matrix. The box queries walk the same points and grow the result by half the line's width.
 */
#include "Runtime/Filters/Misc/LineRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Mesh/MeshSerializeTraits.h"
#include "Runtime/Filters/Misc/TrailRenderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/MathUtility.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

QUARN_IMPLEMENT_OBJECT_CLASS(LineRenderer)

// Position, colour, texture coordinate 0.
static const uint32_t kLineStripChannelMask = 13;

// Each point becomes two strip vertices, so this limit keeps the byte size of the whole strip
// within a signed 32-bit integer. With a 24-byte vertex, for example, it would be 2147483647 / 48
// = 44739242 points.
const int LineRenderer::kMaxVertexCount =
    static_cast<int>(std::numeric_limits<int32_t>::max() / (2 * static_cast<int64_t>(sizeof(StripVertex))));

// The stored parameter block: widths and the two colours, the run-time entries are not stored.
template<>
struct SerializeTraits<LineParameters>
{
    static const char* GetTypeString() { return "LineParameters"; }
    template<class TransferFunction>
    static void Transfer(LineParameters& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.startWidth, "startWidth", kSimpleEditorMask);
        transfer.Transfer(data.endWidth, "endWidth", kSimpleEditorMask);
        transfer.Transfer(data.startColor, "m_StartColor", kSimpleEditorMask);
        transfer.Transfer(data.endColor, "m_EndColor", kSimpleEditorMask);
    }
    static constexpr bool kIsBasicType = false;
    // The struct also carries run-time pointers and a matrix, so it cannot be stored as one raw
    // block; the four fields go one by one.
    static constexpr bool kIsMemoryImage = false;
    static constexpr size_t kSwapUnitSize = 0;
    static constexpr bool kMayHoldReferences = false;
    // Two 4-byte widths and two 4-byte packed colours make 16 bytes.
    static constexpr size_t kMinimumSerializedSize = 16;
    static constexpr uint32_t kNodeMetaFlags = 0;
};

LineRenderer::LineRenderer(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Renderer(kRendererLine, allocator, mode), m_BoundsChanged(false), m_UseWorldSpace(true)
{
    // There are no points yet, so the line starts outside the scene.
    UpdateVisibilityState(false);
}

LineRenderer::~LineRenderer() = default;

void LineRenderer::InitializeClass()
{
    // Lets data that names the field m_WorldSpace load into the one Transfer calls
    // m_UseWorldSpace.
    SafeBinaryRead::RegisterFieldRename("LineRenderer", "m_WorldSpace", "m_UseWorldSpace");
}

void LineRenderer::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_UseWorldSpace = true;
    // Two points one unit apart along z meet the two-point minimum, so the line can be made
    // visible below.
    m_Positions.assign({Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 1.0f)});
    m_Parameters.startColor = ColorRGBA32(255, 255, 255, 255);
    m_Parameters.endColor = ColorRGBA32(255, 255, 255, 255);
    UpdateVisibilityState(true);
}

template<class TransferFunction>
void LineRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Positions, "m_Positions", kSimpleEditorMask);
    transfer.Transfer(m_Parameters, "m_Parameters", kSimpleEditorMask);
    transfer.Transfer(m_UseWorldSpace, "m_UseWorldSpace");
}

QUARN_IMPLEMENT_TRANSFER(LineRenderer)

void LineRenderer::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    // Loading fills m_Positions directly, without SetVertexCount, so visibility has to be worked
    // out again from the loaded points.
    UpdateVisibilityState(m_Positions.size() >= 2);
    // When the main-thread bit is clear, the bounds are only flagged here and refreshed later in
    // UpdateSceneRegistration.
    if ((mode & kAwakeLoadedOnMainThread) == 0)
        m_BoundsChanged = true;
}

void LineRenderer::UpdateSceneRegistration()
{
    Super::UpdateSceneRegistration();
    if (m_BoundsChanged)
    {
        BoundsChanged();
        m_BoundsChanged = false;
    }
}

void LineRenderer::SetWidth(float startWidth, float endWidth)
{
    m_Parameters.startWidth = startWidth;
    m_Parameters.endWidth = endWidth;
    m_BoundsChanged = true;
}

void LineRenderer::SetColors(const ColorRGBAf& startColor, const ColorRGBAf& endColor)
{
    auto pack = [](const ColorRGBAf& c) {
        return ColorRGBA32(NormalizedFloatToByte(c.r), NormalizedFloatToByte(c.g), NormalizedFloatToByte(c.b),
                           NormalizedFloatToByte(c.a));
    };
    // Colours do not change the line's extent, so unlike the other setters this one leaves the
    // bounds flag alone.
    m_Parameters.startColor = pack(startColor);
    m_Parameters.endColor = pack(endColor);
}

void LineRenderer::SetVertexCount(int count)
{
    if (count < 0)
        count = 0;
    // The check comes before any member is touched, so a refused count leaves points, bounds flag
    // and visibility as they were.
    if (count > kMaxVertexCount)
    {
        ErrorStringObject(FormatString("LineRenderer.SetVertexCount: %d points are too many for a line", count),
                          GetInstanceID());
        return;
    }
    m_BoundsChanged = true;
    SetInUpdateList(true);
    // Growing keeps the existing points and adds new ones at the origin; shrinking drops points
    // from the end.
    m_Positions.resize(static_cast<size_t>(count), Vector3f(0.0f, 0.0f, 0.0f));
    UpdateVisibilityState(count >= 2);
}

void LineRenderer::SetPosition(int index, const Vector3f& position)
{
    m_BoundsChanged = true;
    SetInUpdateList(true);
    // The list never grows here: valid indices run from 0 to the size minus 1, so SetVertexCount
    // has to come first.
    if (index < 0 || index >= static_cast<int>(m_Positions.size()))
    {
        ErrorStringObject("LineRenderer.SetPosition index out of bounds!", GetInstanceID());
        return;
    }
    m_Positions[static_cast<size_t>(index)] = position;
}

void LineRenderer::SetUseWorldSpace(bool worldSpace)
{
    m_UseWorldSpace = worldSpace;
    m_BoundsChanged = true;
    SetInUpdateList(true);
}

void LineRenderer::CollectWorldPoints(std::vector<Vector3f>& outPoints) const
{
    outPoints.clear();
    // The transform is looked up only for local points. If the game object has none, the points
    // are taken as world positions.
    const Transform* transform = m_UseWorldSpace ? nullptr : QueryComponent<Transform>();
    if (transform == nullptr)
    {
        outPoints.assign(m_Positions.begin(), m_Positions.end());
        return;
    }
    outPoints.reserve(m_Positions.size());
    for (const Vector3f& point : m_Positions)
        outPoints.push_back(transform->TransformPoint(point));
}

void LineRenderer::Render(int, const ChannelBindings& channels)
{
    if (m_Positions.size() < 2)
        return;
    RenderManager* renderManager = GetRenderManagerPointer();
    Camera* camera = renderManager != nullptr ? renderManager->GetCurrentCamera() : nullptr;
    if (camera == nullptr)
        return;
    // The strip is built from world positions in both modes, so the widths count in world units
    // and the transform's scale does not thicken the line.
    CollectWorldPoints(m_WorldScratch);
    const uint32_t count = static_cast<uint32_t>(m_WorldScratch.size());
    GfxDevice& device = GetGfxDevice();
    DynamicVBO& buffer = device.GetDynamicVBO();
    void* vertices = nullptr;
    if (!buffer.GetChunk(kLineStripChannelMask, count * 2, 0, DynamicVBO::kDrawTriangleStrip, &vertices, nullptr))
        return;
    MinMaxBounds unused(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
    m_Parameters.outVertices = static_cast<StripVertex*>(vertices);
    // The strip builder is given a bounds target, but culling uses GetWorldAABB, so the result is
    // dropped.
    m_Parameters.outBounds = &unused;
    m_Parameters.colorTable = nullptr;
    m_Parameters.viewMatrix = camera->GetWorldToCameraMatrix();
    BuildCameraFacingStrip(m_Parameters, m_WorldScratch.data(), static_cast<int>(count),
                           gGraphicsCaps.usesBGRAVertexColors);
    // Both pointers lead to short-lived memory, the buffer's chunk and a local variable, while
    // m_Parameters outlives this call; they are cleared so that nothing can follow them later.
    m_Parameters.outVertices = nullptr;
    m_Parameters.outBounds = nullptr;
    buffer.ReleaseChunk(count * 2, 0);
    const Matrix4x4f savedView = device.GetViewMatrix();
    // The builder was given the view matrix, so its vertices are already in camera space. An
    // identity view keeps the device from applying the camera a second time.
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetViewMatrix(identity);
    // A strip of n vertices holds n - 2 triangles: 3 points give 6 vertices and 4 triangles.
    buffer.DrawChunk(channels, count * 2 - 2);
    // The view matrix is device state shared with later draws, so it must be put back.
    device.SetViewMatrix(savedView);
}

float LineRenderer::BoundsMargin() const
{
    float width = std::max(m_Parameters.startWidth, m_Parameters.endWidth);
    // Widths of 0.2 and 1.0 give 0.5. An infinite width gives 0, which keeps the box finite.
    return std::isfinite(width) && width > 0.0f ? 0.5f * width : 0.0f;
}

static AABB GrownLineBox(const MinMaxBounds& bounds, float margin)
{
    // A line without points gets a default box with no margin added.
    if (!bounds.IsValid())
        return AABB();
    AABB box = AABBFromMinMax(bounds);
    // The extent is half the box's size, so adding the margin once moves both faces outward.
    // Points (0,0,0) and (0,0,1) with margin 0.5 turn the extent (0,0,0.5) into (0.5,0.5,1).
    box.m_Extent += Vector3f(margin, margin, margin);
    return box;
}

void LineRenderer::GetWorldAABB(AABB& outBox)
{
    MinMaxBounds bounds;
    const Transform* transform = m_UseWorldSpace ? nullptr : QueryComponent<Transform>();
    // Transforming each point, rather than a finished local box, keeps the world box tight under
    // rotation.
    const Matrix4x4f toWorld = transform != nullptr ? transform->GetLocalToWorldMatrix() : Matrix4x4f::identity;
    for (const Vector3f& point : m_Positions)
        bounds.Encapsulate(transform != nullptr ? toWorld.MultiplyPoint3(point) : point);
    outBox = GrownLineBox(bounds, BoundsMargin());
}

void LineRenderer::GetLocalAABB(AABB& outBox)
{
    MinMaxBounds bounds;
    // The mirror case of GetWorldAABB: here world-space points need converting, and local ones are
    // used as they are.
    const Transform* transform = m_UseWorldSpace ? QueryComponent<Transform>() : nullptr;
    const Matrix4x4f toLocal = transform != nullptr ? transform->GetWorldToLocalMatrix() : Matrix4x4f::identity;
    for (const Vector3f& point : m_Positions)
        bounds.Encapsulate(transform != nullptr ? toLocal.MultiplyPoint3(point) : point);
    outBox = GrownLineBox(bounds, BoundsMargin());
}

bool ProvideLineAndTrailClasses()
{
    bool provided = ProvideEngineClassImplementation(ClassID::LineRenderer, &LineRenderer::RegisterClass,
                                                     &LineRenderer::InitializeClass, nullptr);
    // The &= does not short-circuit, so the trail class is provided even if the line class failed;
    // the result is true only if both succeeded.
    provided &= ProvideTrailRendererClass();
    return provided;
}
