/*
 * Draws a material a second time over renderers already in the scene, seen from a frustum of its
 * own. Registration puts m_Callback into the render manager's queue; when that queue runs,
 * RenderProjector gathers the matrices, the pass count and the camera's planes into one
 * ProjectorDrawParameters and culls the scene with the projector's planes. The cull calls
 * DrawReceiver for what it finds, and DrawReceiver tests the node against the camera and draws it.
 * Serialization feeds the same frustum fields, reading the older layout through TransferVersion1.
 */
#include "Runtime/Camera/Projector.h"

#include "External/korvex/Library/IntShader.h"
#include "External/korvex/Library/SubShader.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullingUtility.h"
#include "Runtime/Camera/RenderSetupUtility.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/Camera/StoredViewport.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(Projector)

namespace
{
const uint32_t kProjectorMetaFlags = 0x800;
// Transfer sends data of a version other than this one to TransferVersion1, so raising the number
// also needs a branch that still reads version 2.
const int kSerializedVersion = 2;
const int kDefaultMaterialQueue = 2000;

// What the per-receiver step needs: built once per projector and camera.
struct ProjectorDrawParameters
{
    Material* material;
    Shader* shader;
    int passCount;
    // The camera's far distance, kept apart from its plane because DrawReceiver rebuilds the far
    // plane for each receiver's layer.
    float cameraFar;
    float cameraLayerDistances[Scene::kLayerCount];
    Plane cameraPlanes[kFrustumPlaneCount];
    // These three take world-space points; DrawReceiver multiplies them by the receiver's world
    // matrix to make them accept object-space ones.
    Matrix4x4f projector;
    Matrix4x4f distance;
    Matrix4x4f clip;
};

// Column vectors: the right-hand matrix applies first, as the formulas read.
Matrix4x4f operator*(const Matrix4x4f& a, const Matrix4x4f& b)
{
    Matrix4x4f product;
    MatrixProduct4x4(a, b, product);
    return product;
}

Matrix4x4f ScaleMatrix(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetScale(Vector3f(x, y, z));
    return m;
}

Matrix4x4f TranslationMatrix(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetTranslate(Vector3f(x, y, z));
    return m;
}

// The identity with its first row (0, 0, 1, 0): the result's x is the input's z.
Matrix4x4f SelectZ()
{
    Matrix4x4f m;
    m.SetIdentity();
    m.Get(0, 0) = 0.0f;
    m.Get(0, 2) = 1.0f;
    return m;
}

// Cull callback: the node is already inside the projector's frustum, and is drawn here if the
// camera's planes accept it too. userData is the ProjectorDrawParameters that RenderProjector
// built.
void DrawReceiver(void* userData, SceneNode& node, const Plane*, int stamp, bool isIntermediate)
{
    ProjectorDrawParameters& parameters = *static_cast<ProjectorDrawParameters*>(userData);
    BaseRenderer* renderer = node.renderer;
    if (renderer == nullptr)
        return;
    // Only what the camera can see receives: its frustum with the far plane at the layer's distance.
    Plane planes[kFrustumPlaneCount];
    // Works on a copy, since the shared planes serve the next receiver, whose layer may have
    // another far distance.
    for (int i = 0; i < kFrustumPlaneCount; ++i)
        planes[i] = parameters.cameraPlanes[i];
    const int layer = node.layer & 31;
    // The last plane is the far one. The layer distance is relative to the camera's far, so 0
    // leaves the plane where it was.
    planes[kFrustumPlaneCount - 1] = Plane(planes[kFrustumPlaneCount - 1].GetNormal(),
                                           parameters.cameraLayerDistances[layer] + parameters.cameraFar);
    if (!IsAABBInsidePlanes(node.worldAABB, planes))
        return;
    // Runs after the camera test, so a node that only the projector sees is not marked with this
    // frame's stamp. Intermediate nodes are left out.
    if (!isIntermediate)
        TouchSceneSlot(node, stamp);

    Matrix4x4f world;
    renderer->GetWorldMatrix(world);
    GfxDevice& device = GetGfxDevice();
    BuiltinShaderParams& params = device.GetBuiltinParamValues();
    // With the world matrix on the right, a vertex goes from object to world space first and then
    // into the projector's space. The products depend on the receiver, so they are set anew for
    // each one.
    params.SetMatrixParam(kShaderMatProjector, parameters.projector * world);
    params.SetMatrixParam(kShaderMatProjectorDistance, parameters.distance * world);
    params.SetMatrixParam(kShaderMatProjectorClip, parameters.clip * world);
    // A node without a slot is drawn with transform type 0.
    SetupObjectMatrix(world, node.slot != nullptr ? node.slot->transformType : 0);

    const int materialCount = renderer->GetMaterialCount();
    for (int pass = 0; pass < parameters.passCount; ++pass)
    {
        // A pass that yields no channel bindings is skipped and the following passes are still
        // tried.
        const ChannelBindings* channels = parameters.material->SetPassWithShader(pass, parameters.shader, 0);
        if (channels == nullptr)
            continue;
        for (int m = 0; m < materialCount; ++m)
        {
            // A receiver material that cannot be loaded does not block the projection.
            Material* own = renderer->GetMaterial(m);
            Shader* ownShader = own != nullptr ? own->GetShader() : nullptr;
            // Tested per material, so one renderer can take the projection on some subsets and
            // refuse it on others.
            if (ownShader != nullptr && ownShader->GetIntShader().GetIgnoreProjector())
                continue;
            renderer->Render(renderer->GetSubsetIndex(m), *channels);
        }
    }
}
} // namespace

Projector::Projector(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Behaviour(allocator, mode), m_Callback(*this)
{
    ResetToDefaults();
}

Projector::~Projector()
{
    // The manager holds the address of m_Callback, a member of this object, so a registered
    // projector must take it back before its memory goes. A queue of -1 means there is nothing to
    // remove, and the manager itself may already be gone.
    if (m_RegisteredQueue != -1)
    {
        if (RenderManager* manager = GetRenderManagerPointer())
            manager->RemoveRenderQueueCallbacks(&m_Callback);
    }
}

void Projector::InitializeClass()
{
    // Lets data stored under the two older spellings load into the present fields.
    SafeBinaryRead::RegisterFieldRename("Projector", "m_IsOrthoGraphic", "m_Orthographic");
    SafeBinaryRead::RegisterFieldRename("Projector", "m_OrthoGraphicSize", "m_OrthographicSize");
}

// Resets the stored settings only; m_RegisteredQueue describes the live registration and stays as
// it is.
void Projector::ResetToDefaults()
{
    m_NearClipPlane = 0.1f;
    m_FarClipPlane = 100.0f;
    m_FieldOfView = 60.0f;
    m_AspectRatio = 1.0f;
    m_Orthographic = false;
    m_OrthographicSize = 10.0f;
    m_Material = PPtr<Material>();
    m_IgnoreLayers.m_Bits = 0;
}

template<class TransferFunction>
void Projector::TransferVersion1(TransferFunction& transfer)
{
    // The old record is read whole into a temporary and then spread over the separate fields, so
    // the rest of the class sees one form.
    StoredViewport viewport;
    transfer.Transfer(viewport, "m_Viewport");
    m_NearClipPlane = viewport.nearClip;
    m_FarClipPlane = viewport.farClip;
    m_FieldOfView = viewport.fieldOfView;
    m_AspectRatio = viewport.aspect;
    m_Orthographic = viewport.orthographic;
    m_OrthographicSize = viewport.orthographicSize;
    transfer.Transfer(m_Material, "m_Material", kProjectorMetaFlags);
    transfer.Transfer(m_IgnoreLayers, "m_IgnoreLayers");
}

template<class TransferFunction>
void Projector::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The version must be declared before IsCurrentVersion is asked. The order of the transfers
    // below is the stored layout.
    transfer.SetFieldVersion(kSerializedVersion);
    // Only the converting reader meets version 1.
    if (!transfer.IsCurrentVersion())
    {
        TransferVersion1(transfer);
        return;
    }
    transfer.Transfer(m_NearClipPlane, "m_NearClipPlane", kProjectorMetaFlags);
    transfer.Transfer(m_FarClipPlane, "m_FarClipPlane", kProjectorMetaFlags);
    transfer.Transfer(m_FieldOfView, "m_FieldOfView", kProjectorMetaFlags);
    transfer.Transfer(m_AspectRatio, "m_AspectRatio");
    transfer.Transfer(m_Orthographic, "m_Orthographic");
    // The bool takes less room than the float after it, so the stream is realigned before going
    // on.
    transfer.AlignStream();
    transfer.Transfer(m_OrthographicSize, "m_OrthographicSize");
    transfer.Transfer(m_Material, "m_Material", kProjectorMetaFlags);
    transfer.Transfer(m_IgnoreLayers, "m_IgnoreLayers");
}

QUARN_IMPLEMENT_TRANSFER(Projector)

Material* Projector::GetMaterial() const
{
    return m_Material;
}

void Projector::SetMaterial(Material* material)
{
    // Keeps a reference by instance ID, with 0 for no material. A registered projector stays at
    // its old queue.
    m_Material = PPtr<Material>(material != nullptr ? material->GetInstanceID() : 0);
}

void Projector::RegisterWithManager()
{
    RenderManager* manager = GetRenderManagerPointer();
    if (manager == nullptr)
        return;
    // Removing first keeps a repeated registration from leaving the callback in the manager twice,
    // or at an old queue.
    manager->RemoveRenderQueueCallbacks(&m_Callback);
    int queue = kDefaultQueue;
    if (Material* material = GetMaterial())
    {
        // The default geometry queue would draw the projection before the receivers' own opaque
        // neighbours: run after the opaque list instead.
        queue = material->GetRenderQueue();
        // For example, 2000 becomes 2501, while a material at 3000 keeps 3000; without a material
        // the queue is 2501 as well.
        if (queue == kDefaultMaterialQueue)
            queue = kDefaultQueue;
    }
    manager->AddRenderQueueCallback(&m_Callback, queue);
    m_RegisteredQueue = queue;
}

void Projector::UnregisterFromManager()
{
    if (RenderManager* manager = GetRenderManagerPointer())
        manager->RemoveRenderQueueCallbacks(&m_Callback);
    // Cleared even without a manager, so the destructor does not try to remove the callback again.
    m_RegisteredQueue = -1;
}

void Projector::GetProjectionMatrix(Matrix4x4f& outMatrix) const
{
    // The orthographic size is half the height: size 10 with aspect 2 spans -20..20 across and
    // -10..10 up.
    if (m_Orthographic)
        outMatrix.SetOrtho(-m_OrthographicSize * m_AspectRatio, m_OrthographicSize * m_AspectRatio,
                           -m_OrthographicSize, m_OrthographicSize, m_NearClipPlane, m_FarClipPlane);
    else
        outMatrix.SetPerspective(m_FieldOfView, m_AspectRatio, m_NearClipPlane, m_FarClipPlane);
}

void Projector::GetProjectorMatrices(Matrix4x4f& outProjector, Matrix4x4f& outDistance, Matrix4x4f& outClip) const
{
    Matrix4x4f projection;
    GetProjectionMatrix(projection);
    Matrix4x4f worldToLocal;
    worldToLocal.SetIdentity();
    if (const Transform* transform = QueryComponent<Transform>())
        worldToLocal = transform->GetWorldToLocalMatrixNoScale();
    // The z flip turns the projector's forward +z into the -z that the projection looks along.
    // Halving x and y and then adding 0.5 of w maps -1..1 to 0..1 after the divide: at the right
    // edge x is 0.5w + 0.5w = w, giving 1; at the left edge it is 0. The halving may stand before
    // the projection because the frustum is symmetric.
    outProjector = TranslationMatrix(0.5f, 0.5f, 0.0f) * projection * ScaleMatrix(1, 1, -1) *
                   ScaleMatrix(0.5f, 0.5f, 1.0f) * worldToLocal;
    // Needs a non-zero far plane. With far 100, a point 25 units ahead gets x = 0.25.
    const float inverseFar = 1.0f / m_FarClipPlane;
    outDistance = SelectZ() * ScaleMatrix(inverseFar, inverseFar, inverseFar) * worldToLocal;
    // Needs near and far to differ. With near 0.1 and far 100, depth 50.05 gives 49.95 / 99.9 =
    // 0.5; the near plane gives 0 and the far plane 1.
    const float k = 1.0f / (m_FarClipPlane - m_NearClipPlane);
    outClip = SelectZ() * ScaleMatrix(k, k, k) *
              TranslationMatrix(-m_NearClipPlane, -m_NearClipPlane, -m_NearClipPlane) * worldToLocal;
}

void Projector::RenderProjector()
{
    RenderManager* manager = GetRenderManagerPointer();
    Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    // Outside a camera's render there is no current camera and nothing is drawn.
    if (camera != nullptr)
        RenderProjector(*camera);
}

void Projector::RenderProjector(const Camera& camera)
{
    Material* material = GetMaterial();
    Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    if (material == nullptr || shader == nullptr)
        return;
    GameObject* gameObject = GetGameObjectPtr();
    // This mask is the projector's own layer, not the receivers': a camera that does not show that
    // layer skips the whole projection. Without a game object it counts as layer 0.
    const uint32_t layerMask = gameObject != nullptr ? gameObject->GetLayerMask() : 1u;
    if ((camera.GetCullingMask() & layerMask) == 0)
        return;
    Scene* scene = GetScenePtr();
    if (scene == nullptr)
        return;

    ProjectorDrawParameters parameters;
    parameters.material = material;
    parameters.shader = shader;
    const IntShader& runtimeShader = shader->GetIntShader();
    // Counts the passes of the first sub-shader; with none the count is 0 and DrawReceiver's pass
    // loop does not run.
    parameters.passCount =
        runtimeShader.GetSubShaderCount() > 0 ? runtimeShader.GetSubShader(0).GetTotalPassCount() : 0;
    GetProjectorMatrices(parameters.projector, parameters.distance, parameters.clip);

    Matrix4x4f projection;
    GetProjectionMatrix(projection);
    Matrix4x4f worldToLocal;
    worldToLocal.SetIdentity();
    if (const Transform* transform = QueryComponent<Transform>())
        worldToLocal = transform->GetWorldToLocalMatrixNoScale();
    Plane projectorPlanes[kFrustumPlaneCount];
    // Built without the 0.5 scale and offset of the texture matrix, which would move the planes
    // away from the real frustum.
    ExtractProjectionPlanes(projection * ScaleMatrix(1, 1, -1) * worldToLocal, projectorPlanes);
    ExtractProjectionPlanes(camera.GetWorldToClipMatrix(), parameters.cameraPlanes);
    parameters.cameraFar = parameters.cameraPlanes[kFrustumPlaneCount - 1].GetDistance();
    camera.GetLayerCullDistancesRelative(parameters.cameraLayerDistances);

    GfxDevice& device = GetGfxDevice();
    // Saved before the cull and put back after it, so the matrices set while drawing receivers do
    // not reach the rest of the camera's render.
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    float layerFar[Scene::kLayerCount];
    // Every layer gets the projector's own far distance here; the camera's per-layer distances are
    // applied later, in DrawReceiver.
    for (float& distance : layerFar)
        distance = projectorPlanes[kFrustumPlaneCount - 1].GetDistance();
    const TimeManager* time = GetTimeManager();
    const int stamp = time != nullptr ? time->GetSceneFrameCount() : 0;
    // The inverted mask turns ignored layers into accepted ones: 0 accepts all 32, and 8 drops
    // layer 3 alone. DrawReceiver gets the address of the local parameters, so it must not keep it
    // beyond this call.
    scene->Cull(Vector3f(0, 0, 0), &DrawReceiver, &parameters, projectorPlanes, ~m_IgnoreLayers.m_Bits, layerFar,
                &camera.GetIntermediateRenderers(), false, stamp);
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
}

bool ProvideProjectorClass()
{
    // InitializeClass goes along with the class registration, which is how the field renames reach
    // the reader.
    return ProvideEngineClassImplementation(ClassID::Projector, &Projector::RegisterClass, &Projector::InitializeClass,
                                            nullptr);
}
