/*
 * Keeps a flat list of halo records and turns it into one triangle strip per camera. Components
 * push copies of their position, colour, size and layer into their record whenever one of these
 * changes, so drawing reads the list alone. A handle ties a component to its record, and zero
 * means it has none. Loading the manager registers the queue callback and prepares the shared
 * material. The callback then culls, fades and writes the records in camera space and draws them
 * with an identity view matrix.
 */
#include "Runtime/Camera/Halo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(HaloManager)
QUARN_IMPLEMENT_OBJECT_CLASS(Halo)
QUARN_IMPLEMENT_OBJECT_CLASS(HaloLayer)

namespace
{
const uint32_t kHaloMetaFlags = 0x800;
// Position, colour and texture coordinate 0.
const uint32_t kHaloChannelMask = kVertexChannelMaskVertex | kVertexChannelMaskColor | kVertexChannelMaskTexCoord0;

// By instance ID: a material destroyed behind our back is then simply missing.
PPtr<Material> s_HaloMaterial;

// The vertex chunk is filled through this struct, so its fields must follow the channels of
// kHaloChannelMask without padding: 12 + 4 + 8 = 24 bytes.
struct HaloVertex
{
    float x, y, z;
    uint8_t color[4];
    float u, v;
};
static_assert(sizeof(HaloVertex) == 24, "position, colour bytes and one 2D texture coordinate");

// The halo colour's stored form: one "rgba" word whose bytes are the colour's in memory order;
// a reader of the other byte order swaps it back like any 32-bit value.
struct StoredColor32
{
    // A reference, so reading stores straight into the owner's colour.
    ColorRGBA32& value;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetFieldVersion(2);
        // Built with shifts, so red is the lowest byte on any host: r, g, b, a of 0x11, 0x22,
        // 0x33, 0x44 give 0x44332211. The unpacking below must mirror this.
        uint32_t word =
            uint32_t(value.r) | uint32_t(value.g) << 8 | uint32_t(value.b) << 16 | uint32_t(value.a) << 24;
        if (transfer.IsWriting() && transfer.ConvertEndianess())
            SwapEndianBytes(word);
        transfer.Transfer(word, "rgba", kHideInEditorMask);
        if (transfer.IsReading())
        {
            if (transfer.ConvertEndianess())
                SwapEndianBytes(word);
            value = ColorRGBA32(uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24));
        }
    }
};

// The record holds a copy of the position, so it has to be refreshed when the transform moves. The
// cast relies on InitializeClass registering this callback for the Halo class.
void OnHaloTransformChanged(Object* receiver, int, const MessageArgument&)
{
    static_cast<Halo*>(receiver)->SendToManager();
}

// Advances the caller's pointer, so successive calls fill the chunk in strip order.
inline void WriteHaloVertex(HaloVertex*& out, float x, float y, float z, const uint8_t color[4], float u, float v)
{
    out->x = x;
    out->y = y;
    out->z = z;
    std::memcpy(out->color, color, 4);
    out->u = u;
    out->v = v;
    ++out;
}
} // namespace

// ---- HaloManager ----

HaloManager::HaloManager(ObjectAllocator& allocator, ObjectCreationMode mode)
    : LevelGameManager(allocator, mode), m_Callback(*this)
{
}

HaloManager::~HaloManager()
{
    // The render manager was given a pointer to a member of this object, which must not outlive
    // it.
    if (m_CallbackRegistered)
    {
        if (RenderManager* manager = GetRenderManagerPointer())
            manager->RemoveRenderQueueCallbacks(&m_Callback);
    }
}

int HaloManager::AddHalo()
{
    // Handles are unique among live records but may be reused: after 1, 2, 3, deleting 3 makes the
    // next handle 3 again, while deleting 1 makes it 4. A holder must therefore forget its handle
    // once the record is deleted.
    const int handle = m_Halos.empty() ? 1 : m_Halos.back().handle + 1;
    HaloRecord record;
    record.position = Vector3f(0, 0, 0);
    record.color = ColorRGBA32(0, 0, 0, 255);
    record.size = 1.0f;
    record.handle = handle;
    record.layerMask = 1;
    m_Halos.push_back(record);
    return handle;
}

void HaloManager::UpdateHalo(int handle, const Vector3f& position, const ColorRGBA32& color, float size,
                             int32_t layerMask)
{
    for (HaloRecord& record : m_Halos)
    {
        if (record.handle != handle)
            continue;
        record.position = position;
        record.color = color;
        record.size = size;
        record.layerMask = layerMask;
        return;
    }
}

void HaloManager::DeleteHalo(int handle)
{
    auto it = std::find_if(m_Halos.begin(), m_Halos.end(),
                           [handle](const HaloRecord& record) { return record.handle == handle; });
    // Erasing keeps the order, which AddHalo needs because it takes the last handle as the
    // largest. Filling the gap with the last record would turn 1, 2, 3 into 3, 2 and hand out 3
    // twice.
    if (it != m_Halos.end())
        m_Halos.erase(it);
}

void HaloManager::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    if (RenderManager* manager = GetRenderManagerPointer())
    {
        // Removing first keeps a repeated awake from registering the callback twice.
        manager->RemoveRenderQueueCallbacks(&m_Callback);
        manager->AddRenderQueueCallback(&m_Callback, 3000);
        m_CallbackRegistered = true;
    }
    // Drawing only looks the material up and never creates it, so it is made here.
    GetHaloMaterial();
}

// Creates the material on first use, or again when the stored ID no longer resolves. A missing
// shader stores zero, so a later call tries again.
Material* HaloManager::GetHaloMaterial()
{
    Material* material = s_HaloMaterial;
    if (material == nullptr)
    {
        if (Shader* shader = GetBuiltinResourceTable().GetResource<Shader>("Internal-Halo.shader"))
            material = Material::CreateMaterial(shader, kHideAndDontSaveFlags);
        s_HaloMaterial = PPtr<Material>(material != nullptr ? material->GetInstanceID() : 0);
    }
    return material;
}

void HaloManager::SetHaloMaterial(Material* material)
{
    s_HaloMaterial = PPtr<Material>(material != nullptr ? material->GetInstanceID() : 0);
}

void HaloManager::RenderHalos()
{
    RenderManager* manager = GetRenderManagerPointer();
    Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    if (camera != nullptr)
        RenderHalos(*camera);
}

void HaloManager::RenderHalos(const Camera& camera)
{
    if (m_Halos.empty())
        return;
    Material* material = s_HaloMaterial;
    Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    if (shader == nullptr)
        return;
    // The limit applies before culling: records past the first 3120 are not drawn even when
    // earlier ones are skipped.
    const int count = std::min<int>(static_cast<int>(m_Halos.size()), kMaxDrawnHalos);

    GfxDevice& device = GetGfxDevice();
    DynamicVBO& buffer = device.GetDynamicVBO();
    void* vertices = nullptr;
    if (!buffer.GetChunk(kHaloChannelMask, count * kVerticesPerHalo, 0, DynamicVBO::kDrawTriangleStrip, &vertices,
                         nullptr))
        return;

    const uint32_t cullingMask = camera.GetCullingMask();
    const Matrix4x4f& worldToCamera = camera.GetWorldToCameraMatrix();
    const bool bgra = gGraphicsCaps.usesBGRAVertexColors;
    HaloVertex* out = static_cast<HaloVertex*>(vertices);
    int drawn = 0;
    for (int i = 0; i < count; ++i)
    {
        const HaloRecord& record = m_Halos[i];
        // In camera space, visible points have negative z. With size 5, a halo at z = -4 is
        // skipped and one at z = -5 passes with a fade weight of 0. The negated comparison below
        // also rejects a NaN depth.
        const Vector3f p = worldToCamera.MultiplyPoint3(record.position);
        const float s = record.size;
        // The whole halo must lie at least its radius in front of the camera.
        if (!(p.z <= -s) || (cullingMask & static_cast<uint32_t>(record.layerMask)) == 0)
            continue;
        uint8_t color[4] = {record.color.r, record.color.g, record.color.b, record.color.a};
        if (p.z > -2.0f * s)
        {
            // Closer than twice its radius: fade out towards the camera (255/256 at best).
            const float w = 255.0f * (-p.z / s) - 255.0f;
            // For size 5 at z = -7.5 the weight is 255 * 1.5 - 255 = 127.5, rounded to 128, so a
            // channel of 200 becomes 200 * 128 >> 8 = 100. Alpha fades too. Passing both depth
            // tests implies a positive size, so the division above cannot be by zero.
            const int k = static_cast<int>(std::floor(w + 0.5f));
            for (uint8_t& channel : color)
                channel = static_cast<uint8_t>((channel * k) >> 8);
        }
        if (bgra)
            std::swap(color[0], color[2]);

        const float x = p.x, y = p.y, z = p.z;
        // Only the centre moves: at z = -10 with size 5 it lies at -8.335 while the rim stays at
        // -10, forming a shallow cone.
        const float zc = z + 0.333f * s;
        // Rim points L, BL, B, BR, R, TR, T, TL, then L again to close the fan.
        const float rim[9][4] = {{x - s, y, 0.0f, 0.5f},     {x - s, y - s, 0.0f, 0.0f}, {x, y - s, 0.5f, 0.0f},
                                 {x + s, y - s, 1.0f, 0.0f}, {x + s, y, 1.0f, 0.5f},     {x + s, y + s, 1.0f, 1.0f},
                                 {x, y + s, 0.5f, 1.0f},     {x - s, y + s, 0.0f, 1.0f}, {x - s, y, 0.0f, 0.5f}};
        // Doubled centres at both ends make the joins between halos degenerate.
        WriteHaloVertex(out, x, y, zc, color, 0.5f, 0.5f);
        // Alternating centre and rim makes each new rim point close a triangle with the centre and
        // the previous rim point. Nine rim points give eight triangles, and 1 + 18 + 2 vertices
        // must equal kVerticesPerHalo.
        for (const float* point : rim)
        {
            WriteHaloVertex(out, x, y, zc, color, 0.5f, 0.5f);
            WriteHaloVertex(out, point[0], point[1], z, color, point[2], point[3]);
        }
        WriteHaloVertex(out, x, y, zc, color, 0.5f, 0.5f);
        WriteHaloVertex(out, x, y, zc, color, 0.5f, 0.5f);
        ++drawn;
    }
    // The chunk was reserved for every candidate; only the vertices of halos that passed culling
    // are handed over.
    buffer.ReleaseChunk(drawn * kVerticesPerHalo, 0);

    // The vertices are already in camera space, so the usual view matrix would transform them
    // twice. Both matrices are put back afterwards, even when the pass yields no channels, for the
    // draws that follow.
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetViewMatrix(identity);
    if (const ChannelBindings* channels = material->SetPassWithShader(0, shader, 0))
        buffer.DrawChunk(*channels, drawn * 19);
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
}

HaloManager* GetHaloManager()
{
    return static_cast<HaloManager*>(GetGameManager(kHaloManagerSlot));
}

// ---- Halo ----

Halo::Halo(ObjectAllocator& allocator, ObjectCreationMode mode) : Behaviour(allocator, mode)
{
    // Colour and size have no initialisers of their own and get their first values here.
    ResetToDefaults();
}

Halo::~Halo() = default;

void Halo::InitializeClass()
{
    GameObject::RegisterMessageCallback(ClassID::Halo, kTransformChanged, &OnHaloTransformChanged,
                                        MessageArgument::kIntParameter);
}

void Halo::ResetToDefaults()
{
    m_Color = ColorRGBA32(128, 128, 128, 255);
    m_Size = 5.0f;
}

template<class TransferFunction>
void Halo::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Wraps m_Color by reference, so a read lands in the member; the manager's record is refreshed
    // later, by AwakeAfterLoad.
    StoredColor32 color{m_Color};
    transfer.Transfer(color, "m_Color", kHaloMetaFlags);
    transfer.Transfer(m_Size, "m_Size", kHaloMetaFlags);
}

QUARN_IMPLEMENT_TRANSFER(Halo)

void Halo::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    // Pushes the loaded values into an existing record; before registration this does nothing, and
    // RegisterWithManager sends them instead.
    if ((mode & 1) == 0)
        SendToManager();
}

void Halo::RegisterWithManager()
{
    HaloManager* manager = GetHaloManager();
    if (manager == nullptr)
        return;
    // The handle must be stored before sending, since SendToManager returns early on zero. Until
    // then the record holds AddHalo's placeholder values.
    m_HaloHandle = manager->AddHalo();
    SendToManager();
}

void Halo::UnregisterFromManager()
{
    if (HaloManager* manager = GetHaloManager())
        manager->DeleteHalo(m_HaloHandle);
    // Cleared even without a manager: the number may be given to another halo, whose record a
    // stale handle would overwrite.
    m_HaloHandle = 0;
}

void Halo::SendToManager()
{
    HaloManager* manager = GetHaloManager();
    if (m_HaloHandle == 0 || manager == nullptr)
        return;
    // Without a transform the halo sits at the origin, and without a game object it uses layer
    // mask 1.
    Transform* transform = QueryComponent<Transform>();
    GameObject* gameObject = GetGameObjectPtr();
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f(0, 0, 0);
    const int32_t layerMask = gameObject != nullptr ? static_cast<int32_t>(gameObject->GetLayerMask()) : 1;
    manager->UpdateHalo(m_HaloHandle, position, m_Color, m_Size, layerMask);
}

void Halo::SetColor(const ColorRGBA32& color)
{
    // Setters push at once, because drawing never reads the component.
    m_Color = color;
    SendToManager();
}

void Halo::SetSize(float size)
{
    m_Size = size;
    SendToManager();
}

bool ProvideHaloClasses()
{
    bool provided =
        ProvideEngineClassImplementation(ClassID::Halo, &Halo::RegisterClass, &Halo::InitializeClass, nullptr);
    // The non-short-circuit &= still offers the remaining classes after one is refused.
    provided &= ProvideEngineClassImplementation(ClassID::HaloLayer, &HaloLayer::RegisterClass, nullptr, nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::HaloManager, &HaloManager::RegisterClass, nullptr, nullptr);
    return provided;
}
