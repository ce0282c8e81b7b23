#include "Runtime/Dynamics/ClothRenderer.h"

#include <algorithm>
#include <vector>

#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/Dynamics/Cloth.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/AABBUtility.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(ClothRenderer)

namespace
{
// Transform type of a matrix without scale.
const uint16_t kUnitScaleTransformType = 1;

template<class T>
void SetChannelStream(VertexStreamData& data, int channel, const std::vector<T>& list)
{
    data.channels[channel] = reinterpret_cast<uint8_t*>(const_cast<T*>(list.data()));
    data.channelStrides[channel] = static_cast<uint16_t>(sizeof(T));
}
} // namespace

ClothRenderer::ClothRenderer(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Renderer(kRendererCloth, allocator, mode), m_VBO(nullptr), m_ChannelsInVBO(0), m_MissingChannels(0),
      m_PauseWhenNotVisible(true), m_PausedWhileInvisible(false), m_BoundsDirty(true)
{
    // The cloth's lists change after every step it is drawn.
    if (GfxDevice* device = GetGfxDevicePointer())
    {
        m_VBO = device->CreateVBO();
        if (m_VBO != nullptr)
            m_VBO->SetUsageHint(kVBOUsageDynamic);
    }
}

ClothRenderer::~ClothRenderer()
{
    if (m_VBO != nullptr)
    {
        if (GfxDevice* device = GetGfxDevicePointer())
            device->DeleteVBO(m_VBO);
        m_VBO = nullptr;
    }
}

void ClothRenderer::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_PauseWhenNotVisible = true;
}

void ClothRenderer::PrepareDestroy()
{
    Super::PrepareDestroy();
    // A renderer that leaves the scene hears no BecameVisible, so a reason it held would keep its
    // cloth asleep for good.
    if (!m_PausedWhileInvisible)
        return;
    m_PausedWhileInvisible = false;
    if (Cloth* cloth = FindCloth())
        cloth->AdjustPauseCount(false);
}

Cloth* ClothRenderer::FindCloth() const
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? static_cast<Cloth*>(gameObject->FindComponentOfClass(ClassID::Cloth)) : nullptr;
}

// ---- Cloth data ----

void ClothRenderer::RefreshFromCloth()
{
    Cloth* cloth = FindCloth();
    if (cloth == nullptr)
        return;
    cloth->UpdateRenderData();
    cloth->ClearNumParticlesWritten();
    RecomputeBounds(*cloth);
}

void ClothRenderer::RecomputeBounds(const Cloth& cloth)
{
    const std::vector<Vector3f>& positions = cloth.GetOutPositions();
    const size_t count = std::min<size_t>(cloth.GetNumParticles(), positions.size());
    if (count != 0)
    {
        MinMaxBounds box;
        for (size_t i = 0; i < count; ++i)
            box.Encapsulate(positions[i]);
        m_Bounds = AABBFromMinMax(box);
    }
    else
        m_Bounds = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    BoundsChanged();
    m_BoundsDirty = false;
}

// ---- Drawing ----

void ClothRenderer::Render(int, const ChannelBindings& channels)
{
    Cloth* cloth = FindCloth();
    if (cloth == nullptr || m_VBO == nullptr)
        return;
    if (cloth->GetNumParticles() == 0 && cloth->GetNumParticlesWritten() == 0)
        return;
    // The buffer cannot be interleaved without positions, whatever the pass reads.
    const uint32_t needed = channels.GetSourceChannelMask() | kVertexChannelMaskVertex;
    const bool newData = cloth->GetNumParticlesWritten() != 0;
    if ((needed & ~m_ChannelsInVBO) != 0 || newData)
    {
        // New data is consumed by the first draw after a step; later cameras reuse the upload.
        if (newData)
            RefreshFromCloth();
        UploadToVBO(*cloth, needed);
    }
    else if (m_VBO->IsVertexBufferLost())
        UploadToVBO(*cloth, needed);

    // Never more than the lists hold, whatever the counts say.
    const uint32_t vertexCount =
        std::min<uint32_t>(cloth->GetNumRenderVertices(), uint32_t(cloth->GetOutPositions().size()));
    const uint32_t indexCount =
        std::min<uint32_t>(cloth->GetNumRenderIndices(), uint32_t(cloth->GetOutIndices().size()));
    if (vertexCount == 0 || indexCount == 0)
        return;
    m_VBO->DrawVBO(channels, 0, indexCount, false, indexCount / 3, 0, vertexCount, m_MissingChannels,
                   m_ChannelsInVBO);
}

void ClothRenderer::UploadToVBO(Cloth& cloth, uint32_t channels)
{
    m_MissingChannels = 0;
    const std::vector<Vector3f>& positions = cloth.GetOutPositions();
    const size_t length = positions.size();
    const uint32_t vertexCount = std::min<uint32_t>(cloth.GetNumRenderVertices(), uint32_t(length));

    // Colours are always supplied: white where the mesh has none.
    std::vector<ColorRGBA32>& colors = cloth.GetRenderColorsForWriting();
    if ((channels & kVertexChannelMaskColor) && colors.size() != length)
        colors.resize(length, ColorRGBA32(255, 255, 255, 255));

    VertexStreamData vertices;
    vertices.vertexCount = vertexCount;
    SetChannelStream(vertices, kVertexChannelVertex, positions);
    if (channels & kVertexChannelMaskNormal)
    {
        if (cloth.GetOutNormals().size() >= length)
            SetChannelStream(vertices, kVertexChannelNormal, cloth.GetOutNormals());
        else
            m_MissingChannels |= kVertexChannelMaskNormal;
    }
    if (channels & kVertexChannelMaskColor)
        SetChannelStream(vertices, kVertexChannelColor, colors);
    // A channel is used only at the output length; a shorter one would be read past its end.
    const auto optional = [&](int channel, const auto& list) {
        if (!(channels & (1u << channel)))
            return;
        if (list.size() == length)
            SetChannelStream(vertices, channel, list);
        else
            m_MissingChannels |= 1u << channel;
    };
    optional(kVertexChannelTexCoord0, cloth.GetRenderUV());
    optional(kVertexChannelTexCoord1, cloth.GetRenderUV1());
    optional(kVertexChannelTangent, cloth.GetRenderTangents());

    const std::vector<uint16_t>& indexList = cloth.GetOutIndices();
    IndexBufferData indices;
    indices.indices = indexList.data();
    indices.count = std::min<uint32_t>(cloth.GetNumRenderIndices(), uint32_t(indexList.size()));
    indices.stride = sizeof(uint16_t);

    // The mask of this upload only: a pass asking for other channels uploads again.
    m_ChannelsInVBO = channels;
    m_VBO->UpdateVertexData(vertices);
    m_VBO->UpdateIndexData(indices);
}

// ---- Bounds and scene ----

void ClothRenderer::GetWorldAABB(AABB& outBox)
{
    if (m_BoundsDirty)
        RefreshFromCloth();
    outBox = m_Bounds;
}

void ClothRenderer::GetLocalAABB(AABB& outBox)
{
    if (m_BoundsDirty)
        RefreshFromCloth();
    Transform* transform = GetRenderingTransform();
    outBox = transform != nullptr ? TransformAABBByMatrix(m_Bounds, transform->GetWorldToLocalMatrixNoScale())
                                  : m_Bounds;
}

void ClothRenderer::UpdateSceneSlot(SceneSlot& slot, int flags)
{
    // The base fills the message flag (and what it computes for the Transform is replaced below).
    Super::UpdateSceneSlot(slot, flags & ~kSceneSlotNeedsUpdate);
    if (flags & kSceneSlotNeedsMatrix)
    {
        slot.worldMatrix.SetIdentity();
        slot.transformType = kUnitScaleTransformType;
        slot.inverseScale = 1.0f;
    }
    // The slot's bounds live in the frame of its matrix: with the identity matrix that is the
    // world box. The box in the Transform's frame would misplace the cloth for light and shadow
    // culling whenever its game object is away from the origin.
    if (flags & kSceneSlotNeedsBounds)
        GetWorldAABB(slot.bounds);
}

void ClothRenderer::BecameInvisible()
{
    Super::BecameInvisible();
    if (!m_PauseWhenNotVisible)
        return;
    Cloth* cloth = FindCloth();
    if (cloth == nullptr || m_PausedWhileInvisible)
        return;
    m_PausedWhileInvisible = true;
    cloth->AdjustPauseCount(true);
}

void ClothRenderer::BecameVisible()
{
    Super::BecameVisible();
    // Tested by the reason held, not by the setting, so clearing the setting while invisible
    // still gives the reason back.
    if (!m_PausedWhileInvisible)
        return;
    m_PausedWhileInvisible = false;
    if (Cloth* cloth = FindCloth())
        cloth->AdjustPauseCount(false);
}

// ---- Serialization ----

template<class TransferFunction>
void ClothRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_PauseWhenNotVisible, "m_PauseWhenNotVisible");
}

QUARN_IMPLEMENT_TRANSFER(ClothRenderer)
