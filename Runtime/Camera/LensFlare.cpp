/*
 * Fades and draws lens flares for each camera that has a flare layer. A LensFlare component holds
 * a handle into the shared manager and pushes its whole state there whenever a setter runs or its
 * transform changes. The manager keeps one record per handle and, for each camera, a parallel list
 * of fade values. When a FlareLayer is asked to render after the scene, the manager first moves
 * the current camera's fades towards visible or hidden, then draws the flares whose fade is above
 * zero.
 */
#include "Runtime/Camera/LensFlare.h"

#include <cmath>
#include <memory>

#include "External/korvex/Library/ShaderTexture.h"
#include "External/korvex/Library/TexEnv.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(LensFlare)
QUARN_IMPLEMENT_OBJECT_CLASS(FlareLayer)

namespace
{
const uint32_t kLensFlareMetaFlags = 0x800;
// How far a directional flare's occlusion ray reaches.
const float kDirectionalRayLength = 10000.0f;

// While this is null no ray is cast, and being inside the viewport is enough for a flare to show.
FlareOcclusionTest s_OcclusionTest = nullptr;

void OnLensFlareTransformChanged(Object* receiver, int, const MessageArgument&)
{
    static_cast<LensFlare*>(receiver)->SendToManager();
}

Camera* CurrentCamera()
{
    RenderManager* manager = GetRenderManagerPointer();
    return manager != nullptr ? manager->GetCurrentCamera() : nullptr;
}
} // namespace

void SetFlareOcclusionTest(FlareOcclusionTest test)
{
    s_OcclusionTest = test;
}

// ---- FlareManager ----

FlareManager::FlareManager() = default;

// A handle is an index into m_Records, and freed indices are reused first: with records 0 to 2 and
// 1 freed, the next handle is 1, otherwise 3. Every fade list must stay as long as m_Records,
// which is why both paths touch all cameras. A reused record keeps its old contents until
// UpdateFlare overwrites them.
int FlareManager::AddFlare()
{
    for (size_t i = 0; i < m_Records.size(); ++i)
    {
        if (m_Records[i].used)
            continue;
        m_Records[i].used = true;
        // Start from zero in every camera, or the new flare would inherit the brightness of the
        // one that held this index before.
        for (auto& entry : m_Fades)
            entry.second[i] = 0.0f;
        return static_cast<int>(i);
    }
    m_Records.push_back(FlareRecord());
    for (auto& entry : m_Fades)
        entry.second.push_back(0.0f);
    return static_cast<int>(m_Records.size()) - 1;
}

void FlareManager::UpdateFlare(int handle, Flare* flare, const Vector3f& position, bool directional,
                               float brightness, const ColorRGBAf& color, int32_t layerBit, int32_t ignoreLayers)
{
    if (handle < 0 || handle >= static_cast<int>(m_Records.size()))
        return;
    FlareRecord& record = m_Records[handle];
    record.flareInstanceID = flare != nullptr ? flare->GetInstanceID() : 0;
    record.position = position;
    record.directional = directional;
    record.brightness = brightness;
    record.color = color;
    record.layerBit = layerBit;
    record.ignoreLayers = ignoreLayers;
}

// The record is only marked free. Erasing it would shift the later ones and make their handles
// point at the wrong flare.
void FlareManager::DeleteFlare(int handle)
{
    if (handle >= 0 && handle < static_cast<int>(m_Records.size()))
        m_Records[handle].used = false;
}

void FlareManager::AddCamera(Camera& camera)
{
    // Sized to the existing records to keep the lists parallel. Adding a camera that is already
    // known restarts its fades at zero.
    m_Fades[camera.GetInstanceID()].assign(m_Records.size(), 0.0f);
}

void FlareManager::RemoveCamera(Camera& camera)
{
    m_Fades.erase(camera.GetInstanceID());
}

void FlareManager::RemoveCamera(int32_t cameraInstanceID)
{
    m_Fades.erase(cameraInstanceID);
}

const std::vector<float>* FlareManager::GetFades(const Camera& camera) const
{
    auto it = m_Fades.find(camera.GetInstanceID());
    return it != m_Fades.end() ? &it->second : nullptr;
}

// Made on demand. If the shader cannot be found the result is null, and the next call tries again.
Material* FlareManager::GetFlareMaterial()
{
    Material* material = m_Material;
    if (material == nullptr)
    {
        if (Shader* shader = GetBuiltinResourceTable().GetResource<Shader>("Internal-Flare.shader"))
            material = Material::CreateMaterial(shader, kHideAndDontSaveFlags);
        SetFlareMaterial(material);
    }
    return material;
}

void FlareManager::SetFlareMaterial(Material* material)
{
    m_Material = PPtr<Material>(material != nullptr ? material->GetInstanceID() : 0);
}

void FlareManager::Update()
{
    if (Camera* camera = CurrentCamera())
        Update(*camera);
}

// Moves each fade of this camera one step towards 1 when the flare is in view and not blocked,
// else towards 0. A camera that was never added is ignored.
void FlareManager::Update(Camera& camera)
{
    auto found = m_Fades.find(camera.GetInstanceID());
    if (found == m_Fades.end())
        return;
    std::vector<float>& fades = found->second;
    // Outside play mode a step of 1 gives changes of 3 and 1.5, so a fade reaches its target in a
    // single update.
    float dt = 1.0f;
    if (IsPlayModeActive())
    {
        const TimeManager* time = GetTimeManager();
        dt = time != nullptr ? time->GetDeltaTime() : 0.0f;
    }
    // Fading in takes a third of a second and fading out two thirds. At dt 0.1 the steps are 0.3
    // and 0.15, so a full fade needs 4 updates in and 7 out.
    const float fadeIn = 3.0f * dt;
    const float fadeOut = 1.5f * dt;
    const Vector3f origin = camera.GetPosition();
    const float farPlane = camera.GetFar();

    for (size_t i = 0; i < m_Records.size() && i < fades.size(); ++i)
    {
        const FlareRecord& record = m_Records[i];
        // A flare whose layer is fully covered by its ignore mask is skipped and its fade is left
        // as it was. With mask 6, layer bit 4 gives 4 & ~6 = 0 and is skipped, while layer bit 1
        // goes on.
        if (!record.used || (record.layerBit & ~record.ignoreLayers) == 0)
            continue;
        // For a directional flare, position is the direction it shines in, so a flare ahead of the
        // camera yields a point behind it. A perspective projection maps a point and its mirror
        // image through the camera to the same x and y, so the viewport test still fits.
        const Vector3f point = record.directional ? origin + record.position : record.position;
        const Vector3f viewport = camera.WorldToViewportPoint(point);
        float target = 0.0f;
        // No lower bound on depth: a point behind the camera whose projection falls inside the
        // viewport counts as on screen.
        if (viewport.x > 0.0f && viewport.x < 1.0f && viewport.y > 0.0f && viewport.y < 1.0f && viewport.z < farPlane)
        {
            target = 1.0f;
            if (s_OcclusionTest != nullptr)
            {
                Vector3f direction;
                float length;
                if (record.directional)
                {
                    // The ray goes against the shining direction, from the camera towards the
                    // source.
                    direction = -record.position;
                    length = kDirectionalRayLength;
                }
                else
                {
                    const Vector3f offset = record.position - origin;
                    length = Magnitude(offset);
                    // A flare exactly at the camera has no direction, so a fixed one avoids
                    // dividing by zero. Otherwise an offset of (0, 3, 4) gives length 5 and
                    // direction (0, 0.6, 0.8).
                    direction = length > 0.0f ? offset / length : Vector3f(0, 0, 1);
                }
                // The test gets the layers that may block, which is the complement of the ignored
                // ones. A true result means something is in the way.
                if (s_OcclusionTest(origin, direction, length, ~static_cast<uint32_t>(record.ignoreLayers)))
                    target = 0.0f;
            }
        }
        float& fade = fades[i];
        // The target is exactly 0 or 1, so clamping at that end stops a large step from
        // overshooting and flickering around it.
        if (fade < target)
        {
            fade += fadeIn;
            if (fade > 1.0f)
                fade = 1.0f;
        }
        else if (fade > target)
        {
            fade -= fadeOut;
            if (fade < 0.0f)
                fade = 0.0f;
        }
    }
}

void FlareManager::RenderFlares()
{
    if (Camera* camera = CurrentCamera())
        RenderFlares(*camera);
}

// Positions are moved into camera space here on the CPU, so the device draws with an identity view
// matrix. The early returns come before any device state is changed; past them, both matrices are
// restored at the end.
void FlareManager::RenderFlares(Camera& camera)
{
    Material* material = GetFlareMaterial();
    Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    if (shader == nullptr)
        return;
    // Puts directional flares beyond the near plane, so that it does not clip them: a near
    // distance of 0.3 places them 0.6 away.
    const float directionalDistance = 2.0f * camera.GetNear();
    // Has to precede reading the fades, so the flares are drawn with this render's values. Each
    // call advances the fades by a step.
    Update(camera);
    const std::vector<float>* fades = GetFades(camera);
    if (fades == nullptr)
        return;

    GfxDevice& device = GetGfxDevice();
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetViewMatrix(identity);

    const Matrix4x4f& worldToCamera = camera.GetWorldToCameraMatrix();
    bool first = true;
    const ChannelBindings* channels = nullptr;
    Texture* boundTexture = nullptr;
    for (size_t i = 0; i < m_Records.size() && i < fades->size(); ++i)
    {
        const FlareRecord& record = m_Records[i];
        // Written as a negated comparison so that a NaN fade is skipped too.
        if (!record.used || !((*fades)[i] > 0.0f))
            continue;
        Flare* flare = PPtr<Flare>(record.flareInstanceID);
        if (flare == nullptr)
            continue;
        // A direction is only rotated, so the camera's position has no effect on a directional
        // flare; a point is also translated.
        const Vector3f position = record.directional
                                      ? worldToCamera.MultiplyVector3(-record.position * directionalDistance)
                                      : worldToCamera.MultiplyPoint3(record.position);
        Texture* texture = flare->GetTexture();
        if (first)
        {
            // "_FlareTexture" keeps the first flare's texture; later flares only rebind unit 0.
            BuiltinShaderParams& params = device.GetBuiltinParamValues();
            if (TexEnv* environment = params.GetWritableTexEnvParam(kShaderTexEnvFlareTexture))
            {
                if (texture != nullptr)
                {
                    const ShaderTexture shaderTexture = texture->GetShaderTexture();
                    Vector4f& texelSize =
                        params.GetWritableVectorParam(kShaderVecWhiteTexelSize + kShaderTexEnvFlareTexture);
                    environment->SetTexture(&shaderTexture, &texelSize);
                }
            }
            // The pass is set once, by the first flare that is drawn, and after its texture has
            // been stored in the shader parameters. The channels it returns serve the remaining
            // flares as well.
            channels = material->SetPassWithShader(0, shader, 0);
            first = false;
        }
        // Neighbouring flares that share a texture skip the rebind. A flare without a texture
        // leaves unit 0 as it is.
        if (texture != nullptr && texture != boundTexture)
        {
            boundTexture = texture;
            device.SetTexture(0, texture->GetTextureID(), static_cast<TextureDimension>(texture->GetDimension()));
        }
        if (channels != nullptr)
            flare->Render(position, (*fades)[i] * record.brightness, record.color, *channels);
    }
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
}

FlareManager& GetFlareManager()
{
    // Made on first use and kept until the process ends, like the effect material it holds.
    static FlareManager* manager = new FlareManager();
    // Asked for on each access, so a material that has been destroyed is made again.
    manager->GetFlareMaterial();
    return *manager;
}

// ---- LensFlare ----

LensFlare::LensFlare(ObjectAllocator& allocator, ObjectCreationMode mode) : Behaviour(allocator, mode)
{
    ResetToDefaults();
}

LensFlare::~LensFlare() = default;

void LensFlare::InitializeClass()
{
    GameObject::RegisterMessageCallback(ClassID::LensFlare, kTransformChanged, &OnLensFlareTransformChanged,
                                        MessageArgument::kIntParameter);
}

void LensFlare::ResetToDefaults()
{
    m_Flare = PPtr<Flare>();
    m_Color = ColorRGBAf(1, 1, 1, 0);
    m_Brightness = 1.0f;
    m_IgnoreLayers.m_Bits = 6;
    m_Directional = false;
}

template<class TransferFunction>
void LensFlare::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Flare, "m_Flare", kLensFlareMetaFlags);
    transfer.Transfer(m_Color, "m_Color", kLensFlareMetaFlags);
    transfer.Transfer(m_Brightness, "m_Brightness");
    transfer.Transfer(m_IgnoreLayers, "m_IgnoreLayers");
    transfer.Transfer(m_Directional, "m_Directional");
}

QUARN_IMPLEMENT_TRANSFER(LensFlare)

void LensFlare::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    // Loaded values may differ from what the manager holds, so they are sent again. Before
    // registration there is no handle and the call does nothing.
    if ((mode & 1) == 0)
        SendToManager();
}

void LensFlare::RegisterWithManager()
{
    // The handle must be stored first, because SendToManager returns early while it is -1.
    m_FlareHandle = GetFlareManager().AddFlare();
    SendToManager();
}

void LensFlare::UnregisterFromManager()
{
    if (m_FlareHandle != -1)
        GetFlareManager().DeleteFlare(m_FlareHandle);
    // Without this reset, a later setter could write into a record that has since been given to
    // another flare.
    m_FlareHandle = -1;
}

// Copies the complete state into the manager's record, since the manager never reads the component
// itself. Any new setter has to end with this call, or its change stays invisible until something
// else triggers one.
void LensFlare::SendToManager()
{
    if (m_FlareHandle == -1)
        return;
    Transform* transform = QueryComponent<Transform>();
    Vector3f position(0, 0, 0);
    // The one field has two meanings: the world direction of the local z axis for a directional
    // flare, the world position otherwise.
    if (transform != nullptr)
        position = m_Directional ? transform->TransformDirection(Vector3f(0, 0, 1)) : transform->GetPosition();
    GameObject* gameObject = GetGameObjectPtr();
    const int32_t layerBit = gameObject != nullptr ? static_cast<int32_t>(gameObject->GetLayerMask()) : 1;
    GetFlareManager().UpdateFlare(m_FlareHandle, GetFlare(), position, m_Directional, m_Brightness, m_Color, layerBit,
                                  static_cast<int32_t>(m_IgnoreLayers.m_Bits));
}

void LensFlare::SetBrightness(float brightness)
{
    m_Brightness = brightness;
    SendToManager();
}

void LensFlare::SetColor(const ColorRGBAf& color)
{
    m_Color = color;
    SendToManager();
}

Flare* LensFlare::GetFlare() const
{
    return m_Flare;
}

// A null flare is stored as ID 0; the component stays registered, but the manager finds nothing to
// draw for it.
void LensFlare::SetFlare(Flare* flare)
{
    m_Flare = PPtr<Flare>(flare != nullptr ? flare->GetInstanceID() : 0);
    SendToManager();
}

void LensFlare::SetIgnoreLayers(uint32_t layers)
{
    m_IgnoreLayers.m_Bits = layers;
    SendToManager();
}

void LensFlare::SetDirectional(bool directional)
{
    m_Directional = directional;
    SendToManager();
}

// ---- FlareLayer ----

void FlareLayer::RegisterWithManager()
{
    if (Camera* camera = QueryComponent<Camera>())
    {
        GetFlareManager().AddCamera(*camera);
        // The ID is remembered so that unregistering does not need the camera component, which may
        // be gone by then.
        m_CameraInstanceID = camera->GetInstanceID();
    }
    RenderLayer::RegisterWithManager();
}

void FlareLayer::UnregisterFromManager()
{
    if (m_CameraInstanceID != 0)
        GetFlareManager().RemoveCamera(m_CameraInstanceID);
    m_CameraInstanceID = 0;
    RenderLayer::UnregisterFromManager();
}

// Draws for the render manager's current camera, not for the stored ID; with no current camera
// nothing is drawn.
void FlareLayer::RenderAfterScene()
{
    GetFlareManager().RenderFlares();
}

bool ProvideLensFlareClasses()
{
    bool provided = ProvideFlareClass();
    // The &= does not short-circuit, so the later classes are still provided when an earlier one
    // fails. InitializeClass is handed over here because it hooks up the transform message that
    // keeps flare positions current.
    provided &= ProvideEngineClassImplementation(ClassID::LensFlare, &LensFlare::RegisterClass,
                                                 &LensFlare::InitializeClass, nullptr);
    provided &= ProvideEngineClassImplementation(ClassID::FlareLayer, &FlareLayer::RegisterClass, nullptr, nullptr);
    return provided;
}
