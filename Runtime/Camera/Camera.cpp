/*
 * Keeps a camera's settings and derives the view, projection and combined matrices, the pixel
 * rectangles and the world, screen and viewport conversions from them. Setters store a value and
 * raise dirty flags; the matrix getters rebuild their caches when next asked, unless a caller has
 * supplied a matrix of its own. The conversions build on those getters and on the viewport placed
 * inside the target texture or window. Culling empties the visible list, runs the pre-cull hooks
 * and lets the Culler refill the list.
 */
#include "Runtime/Camera/Camera.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/CameraRendering.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/RenderLayer.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/Camera/RenderSetupUtility.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Camera/StoredViewport.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(Camera)

namespace
{
// The stored clear colour and field of view carry this type-tree meta flag.
const uint32_t kCameraMetaFlags = 2048;

// The unchecked cast relies on this callback being registered under ClassID::Camera.
void OnCameraTransformChanged(Object* receiver, int, const MessageArgument&)
{
    static_cast<Camera*>(receiver)->OnTransformChanged();
}

// Pixel aspect of a rectangle; 1 for an empty one, which has no shape to follow.
float AspectOf(const Rectf& rect)
{
    return rect.width > 0.0f && rect.height > 0.0f ? rect.width / rect.height : 1.0f;
}
} // namespace

Camera::Camera(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Behaviour(allocator, mode), m_RenderLoop(new RenderLoop())
{
    // Starting capacity, not a limit; it spares the first culls repeated reallocation.
    m_VisibleList.reserve(200);
    // These two are set here and not in ResetToDefaults, so a later reset leaves them as they are.
    m_CubemapFace = 0;
    m_DepthTextureMode = 0;
    ResetToDefaults();
}

Camera::~Camera()
{
    ClearIntermediateRenderers();
    if (RenderManager* manager = GetRenderManagerPointer())
        manager->RemoveCamera(*this);
    if (m_Culler)
        m_Culler->Flush();
    // Reset by hand so that the culler goes while the camera's other members still exist, not at
    // its turn in member destruction order.
    m_Culler.reset();
}

// The camera owns these renderers, so a pointer taken from the list dangles after this call. The
// list is empty afterwards and can be filled again.
void Camera::ClearIntermediateRenderers()
{
    // Moved aside first: a renderer's destructor must not see a half-emptied list.
    std::vector<BaseRenderer*> renderers;
    renderers.swap(m_IntermediateRenderers);
    for (BaseRenderer* renderer : renderers)
        delete renderer;
}

void Camera::InitializeClass()
{
    // This is how the cached view matrix learns that the camera moved. Without it
    // GetWorldToCameraMatrix would keep returning the matrix of the old position.
    GameObject::RegisterMessageCallback(ClassID::Camera, kTransformChanged, &OnCameraTransformChanged,
                                        MessageArgument::kIntParameter);
    // Lets data that names the flag "is ortho graphic" load into the field Transfer calls
    // "orthographic".
    SafeBinaryRead::RegisterFieldRename("Camera", "is ortho graphic", "orthographic");
    InstallCameraRendering();
}

void Camera::ResetToDefaults()
{
    m_ClearFlags = kCameraClearSkybox;
    m_BackGroundColor = ColorRGBAf(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 5.0f / 255.0f);
    m_NormalizedViewPortRect = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    m_CullingMask.m_Bits = 0xFFFFFFFFu;
    m_Depth = 0.0f;
    m_Velocity = Vector3f(0.0f, 0.0f, 0.0f);
    m_LastPosition = Vector3f(0.0f, 0.0f, 0.0f);
    m_OrthographicSize = 100.0f;
    m_FieldOfView = 60.0f;
    m_NearClip = 0.3f;
    m_FarClip = 1000.0f;
    m_RenderingPath = kRenderingPathUsePlayerSettings;
    // Zero means that a layer has no distance of its own; GetLayerCullDistancesRelative passes it
    // on as zero.
    std::fill(m_LayerCullDistances, m_LayerCullDistances + kLayerCount, 0.0f);
    m_Aspect = 1.0f;
    m_ImplicitWorldToCamera = true;
    m_ImplicitProjection = true;
    m_ImplicitAspect = true;
    m_Orthographic = false;
    m_WorldToCameraMatrix.SetIdentity();
    m_ProjectionMatrix.SetIdentity();
    m_WorldToClipMatrix.SetIdentity();
    // With the implicit flags on, these marks make the getters replace the identities above on
    // first use.
    MarkAllCachesDirty();
}

// Reads the older layout, where the clip planes, field of view and orthographic settings sat
// inside a nested "m_Viewport". They are read into a local and unpacked once the fields are
// through. The rendering path and target texture are not part of this layout and keep the values
// they had.
template<class TransferFunction>
void Camera::TransferVersion1(TransferFunction& transfer)
{
    StoredViewport viewport;
    transfer.TransferWithTypeString(m_ClearFlags, "m_ClearFlags", "unsigned int");
    transfer.Transfer(m_NormalizedViewPortRect, "m_NormalizedViewPortRect");
    transfer.Transfer(m_BackGroundColor, "m_BackGroundColor");
    transfer.Transfer(viewport, "m_Viewport");
    transfer.Transfer(m_Depth, "m_Depth");
    transfer.Transfer(m_CullingMask, "m_CullingMask");
    m_NearClip = viewport.nearClip;
    m_FarClip = viewport.farClip;
    m_FieldOfView = viewport.fieldOfView;
    m_Orthographic = viewport.orthographic;
    m_OrthographicSize = viewport.orthographicSize;
}

template<class TransferFunction>
void Camera::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Must come before the IsCurrentVersion test below, which compares the stored version with the
    // one declared here.
    transfer.SetFieldVersion(kSerializedVersion);
    // Only the converting reader meets version 1.
    if (!transfer.IsCurrentVersion())
    {
        TransferVersion1(transfer);
        return;
    }
    transfer.TransferWithTypeString(m_ClearFlags, "m_ClearFlags", "unsigned int", kCameraMetaFlags);
    transfer.Transfer(m_BackGroundColor, "m_BackGroundColor", kCameraMetaFlags);
    transfer.Transfer(m_NormalizedViewPortRect, "m_NormalizedViewPortRect");
    transfer.Transfer(m_NearClip, "near clip plane");
    transfer.Transfer(m_FarClip, "far clip plane");
    transfer.Transfer(m_FieldOfView, "field of view", kCameraMetaFlags);
    transfer.Transfer(m_Orthographic, "orthographic");
    // The bool before this takes a single byte, so the stream is padded before the next float.
    // Dropping or moving the call would shift the fields that follow in stored data.
    transfer.AlignStream();
    transfer.Transfer(m_OrthographicSize, "orthographic size");
    transfer.Transfer(m_Depth, "m_Depth");
    transfer.Transfer(m_CullingMask, "m_CullingMask");
    transfer.TransferWithTypeString(m_RenderingPath, "m_RenderingPath", "int");
    transfer.Transfer(m_TargetTexture, "m_TargetTexture");
}

QUARN_IMPLEMENT_TRANSFER(Camera)

void Camera::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    // With bit 0 of the mode clear, a camera that is already registered is taken out and added
    // again, so the manager meets it with the values just loaded.
    if ((mode & 1) == 0)
        ReregisterWithManager();
    MarkAllCachesDirty();
    if (m_ImplicitAspect)
        RefreshAspectFromViewport();
    // Called for its side effect: a stored value outside the current range is rewritten here,
    // right after loading. The result is not needed.
    GetClearFlags();
}

void Camera::CheckConsistency()
{
    Super::CheckConsistency();
    // Clamps a stored path into the range from kRenderingPathUsePlayerSettings to
    // kRenderingPathLightPrePass.
    m_RenderingPath = std::min(std::max(m_RenderingPath, static_cast<int32_t>(kRenderingPathUsePlayerSettings)),
                               static_cast<int32_t>(kRenderingPathLightPrePass));
    // The near plane is corrected first because the far plane is measured from it: a perspective
    // camera loaded with 0 and 0 ends with 0.01 and 0.02. An orthographic camera may keep a zero
    // or negative near plane, since its projection does not divide by depth.
    if (!m_Orthographic && m_NearClip < 0.01f)
        m_NearClip = 0.01f;
    if (m_FarClip < m_NearClip + 0.01f)
        m_FarClip = m_NearClip + 0.01f;
}

void Camera::RegisterWithManager()
{
    if (RenderManager* manager = GetRenderManagerPointer())
        manager->AddCamera(*this);
    if (m_ImplicitAspect)
        RefreshAspectFromViewport();
    // Starting from the present position keeps the next UpdateVelocity from reporting a jump from
    // wherever the camera was when last measured.
    m_LastPosition = GetPosition();
    m_Velocity = Vector3f(0.0f, 0.0f, 0.0f);
}

// The culler is flushed but kept, so a camera that is registered again later goes on using the
// same one.
void Camera::UnregisterFromManager()
{
    if (m_Culler)
        m_Culler->Flush();
    if (RenderManager* manager = GetRenderManagerPointer())
        manager->RemoveCamera(*this);
}

void Camera::ReregisterWithManager()
{
    // Without this exit, a camera that is not in the manager would be added by a mere change of
    // settings.
    if (!IsAddedToManager())
        return;
    if (RenderManager* manager = GetRenderManagerPointer())
    {
        manager->RemoveCamera(*this);
        manager->AddCamera(*this);
    }
}

// ---- Settings ----

void Camera::SetFieldOfView(float degrees)
{
    m_FieldOfView = degrees;
    // Both flags go up together: the clip matrix contains the projection, and GetWorldToClipMatrix
    // looks at its own flag alone before reusing the old product. A setter that raised just the
    // first would leave culling and screen conversions on the old lens.
    m_DirtyProjectionMatrix = m_DirtyWorldToClipMatrix = true;
}

void Camera::SetNearClipPlane(float distance)
{
    // Stored as given, without the clamping of CheckConsistency; IsValidToRender turns the camera
    // away at cull time when the planes do not fit together.
    m_NearClip = distance;
    m_DirtyProjectionMatrix = m_DirtyWorldToClipMatrix = true;
}

void Camera::SetFarClipPlane(float distance)
{
    m_FarClip = distance;
    m_DirtyProjectionMatrix = m_DirtyWorldToClipMatrix = true;
}

void Camera::SetOrthographicSize(float halfHeight)
{
    m_OrthographicSize = halfHeight;
    m_DirtyProjectionMatrix = m_DirtyWorldToClipMatrix = true;
}

void Camera::SetOrthographic(bool orthographic)
{
    m_Orthographic = orthographic;
    m_DirtyProjectionMatrix = m_DirtyWorldToClipMatrix = true;
}

void Camera::SetAspect(float aspect)
{
    m_Aspect = aspect;
    // From here on the viewport's shape no longer changes the aspect, until ResetAspect hands
    // control back.
    m_ImplicitAspect = false;
    m_DirtyProjectionMatrix = m_DirtyWorldToClipMatrix = true;
}

void Camera::ResetAspect()
{
    m_ImplicitAspect = true;
    RefreshAspectFromViewport();
}

// Overwrites m_Aspect without looking at m_ImplicitAspect, so callers test or set that flag first.
// A viewport of (0, 0, 0.5, 1) in a 1920 by 1080 window is 960 by 1080 pixels and gives about
// 0.89.
void Camera::RefreshAspectFromViewport()
{
    m_Aspect = AspectOf(GetScreenViewportRect());
    m_DirtyProjectionMatrix = m_DirtyWorldToClipMatrix = true;
}

// The parameter is really a pointer, so the caller must supply kLayerCount values. No matrix
// depends on them, hence no dirty flag; the next Cull picks them up.
void Camera::SetLayerCullDistances(const float distances[kLayerCount])
{
    std::copy(distances, distances + kLayerCount, m_LayerCullDistances);
}

void Camera::SetDepth(float depth)
{
    m_Depth = depth;
    // A registered camera is removed and added again to make the new depth known to the manager.
    // An inactive or disabled one just stores the value.
    if (IsGameObjectActive() && GetEnabled())
        ReregisterWithManager();
}

void Camera::SetNormalizedViewportRect(const Rectf& rect)
{
    // Kept as given, even when it reaches outside 0 to 1; clipping happens each time PlaceInBase
    // turns it into pixels.
    m_NormalizedViewPortRect = rect;
    if (m_ImplicitAspect)
        RefreshAspectFromViewport();
}

void Camera::SetPixelRect(const Rectf& rect)
{
    // The base rectangle: the target texture's, else the window at the origin.
    const Rectf full = GetScreenViewportRectBase();
    Rectf normalized;
    if (full.width > 0.0f && full.height > 0.0f)
    {
        // Undoes the scaling of PlaceInBase: in a 1280 by 720 base, the pixel rectangle (320, 180,
        // 640, 360) becomes (0.25, 0.25, 0.5, 0.5). An empty base skips this, as it would divide
        // by zero.
        normalized.x = (rect.x - full.x) / full.width;
        normalized.y = (rect.y - full.y) / full.height;
        normalized.width = rect.width / full.width;
        normalized.height = rect.height / full.height;
    }
    SetNormalizedViewportRect(normalized);
}

void Camera::SetTargetTexture(RenderTexture* texture)
{
    // IDs are compared, so finding out that nothing changes does not require resolving the old
    // texture.
    const int32_t newID = texture != nullptr ? texture->GetInstanceID() : 0;
    if (newID == m_TargetTexture.GetInstanceID())
        return;
    const bool hadTarget = !m_TargetTexture.IsNull();
    m_TargetTexture.SetInstanceID(newID);
    RenderManager* manager = GetRenderManagerPointer();
    if (manager == nullptr || !IsAddedToManager())
        return;
    // Asked before the removal, after which the manager may no longer name this camera as current.
    const bool wasCurrent = manager->GetCurrentCamera() == this;
    manager->RemoveCamera(*this);
    manager->AddCamera(*this);
    // The camera is made current again just for a switch from one texture to another. When the
    // window is the old or the new target, the manager's own choice after re-adding stands.
    if (wasCurrent && hadTarget && newID != 0)
        manager->SetCurrentCamera(this);
}

RenderTexture* Camera::GetTargetTexture() const
{
    return m_TargetTexture.ResolveChecked();
}

RenderTexture* Camera::GetCurrentTargetTexture() const
{
    return m_CurrentTargetTexture.ResolveChecked();
}

void Camera::SetCurrentTargetTexture(RenderTexture* texture)
{
    m_CurrentTargetTexture = texture;
}

void Camera::SetReplacementShader(Shader* shader, const std::string& tag)
{
    m_ReplacementShader = shader;
    m_ReplacementTag = tag;
}

void Camera::ResetReplacementShader()
{
    m_ReplacementShader.SetInstanceID(0);
    m_ReplacementTag.clear();
}

// ---- Matrices ----

Vector3f Camera::GetPosition() const
{
    // A camera without a Transform counts as standing at the origin.
    const Transform* transform = QueryComponent<Transform>();
    return transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
}

const Matrix4x4f& Camera::GetWorldToCameraMatrix() const
{
    // A matrix set by a caller is returned even while the dirty flag is up; the flag then has no
    // effect until ResetWorldToCameraMatrix.
    if (m_DirtyWorldToCameraMatrix && m_ImplicitWorldToCamera)
    {
        Matrix4x4f worldToLocal;
        worldToLocal.SetIdentity();
        if (const Transform* transform = QueryComponent<Transform>())
            worldToLocal = transform->GetWorldToLocalMatrixNoScale();
        // Camera space looks along negative z while the Transform's forward is positive z. The
        // flip stands on the left of the product and so acts last: a point 5 units ahead has local
        // z 5 and camera z -5. The conversions below rely on this when they negate the z axis to
        // get the view direction.
        m_WorldToCameraMatrix.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        m_WorldToCameraMatrix *= worldToLocal;
        m_DirtyWorldToCameraMatrix = false;
    }
    return m_WorldToCameraMatrix;
}

Matrix4x4f Camera::GetCameraToWorldMatrix() const
{
    Matrix4x4f inverse;
    // A matrix set by a caller may have no inverse; the identity then stands in, which places the
    // camera at the origin.
    if (!InvertMatrix4x4General(GetWorldToCameraMatrix(), inverse))
        inverse.SetIdentity();
    return inverse;
}

const Matrix4x4f& Camera::GetProjectionMatrix() const
{
    if (m_DirtyProjectionMatrix && m_ImplicitProjection)
    {
        GetProjectionMatrixWithNear(m_NearClip, m_ProjectionMatrix);
        m_DirtyProjectionMatrix = false;
    }
    return m_ProjectionMatrix;
}

// Builds into the caller's matrix and leaves the cache and its flag alone, so a different near
// plane can be tried without disturbing the camera. The orthographic size is half the height: size
// 100 with aspect 1.5 spans -150 to 150 across and -100 to 100 up.
void Camera::GetProjectionMatrixWithNear(float nearPlane, Matrix4x4f& outMatrix) const
{
    if (m_Orthographic)
        outMatrix.SetOrtho(-m_OrthographicSize * m_Aspect, m_OrthographicSize * m_Aspect, -m_OrthographicSize,
                           m_OrthographicSize, nearPlane, m_FarClip);
    else
        outMatrix.SetPerspective(m_FieldOfView, m_Aspect, nearPlane, m_FarClip);
}

// The result refers to the camera's own cache, so its contents change when a getter rebuilds it
// after a setting or the transform changed. Copy it to keep a snapshot.
const Matrix4x4f& Camera::GetWorldToClipMatrix() const
{
    // The parts are rebuilt first: each may be dirty on its own.
    const Matrix4x4f& projection = GetProjectionMatrix();
    const Matrix4x4f& view = GetWorldToCameraMatrix();
    if (m_DirtyWorldToClipMatrix)
    {
        MatrixProduct4x4(projection, view, m_WorldToClipMatrix);
        m_DirtyWorldToClipMatrix = false;
    }
    return m_WorldToClipMatrix;
}

void Camera::SetWorldToCameraMatrix(const Matrix4x4f& matrix)
{
    m_WorldToCameraMatrix = matrix;
    // Until ResetWorldToCameraMatrix, moving the Transform no longer changes the view. GetPosition
    // still follows the Transform, so the two can disagree.
    m_ImplicitWorldToCamera = false;
    m_DirtyWorldToClipMatrix = true;
}

void Camera::ResetWorldToCameraMatrix()
{
    m_ImplicitWorldToCamera = true;
    m_DirtyWorldToCameraMatrix = m_DirtyWorldToClipMatrix = true;
}

void Camera::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    m_ProjectionMatrix = matrix;
    // Field of view, clip planes, size and aspect stop shaping the projection from here on. Their
    // setters still store values, which take effect after ResetProjectionMatrix.
    m_ImplicitProjection = false;
    m_DirtyWorldToClipMatrix = true;
}

void Camera::ResetProjectionMatrix()
{
    m_ImplicitProjection = true;
    m_DirtyProjectionMatrix = m_DirtyWorldToClipMatrix = true;
}

void Camera::OnTransformChanged()
{
    // No matrix is computed here, so many moves between two uses of the camera cost one rebuild.
    m_DirtyWorldToCameraMatrix = m_DirtyWorldToClipMatrix = true;
}

void Camera::MarkAllCachesDirty()
{
    m_DirtyWorldToCameraMatrix = m_DirtyProjectionMatrix = m_DirtyWorldToClipMatrix = true;
}

// ---- Rectangles ----

Rectf Camera::GetScreenViewportRectBase() const
{
    if (const RenderTexture* target = GetTargetTexture())
        return Rectf(0.0f, 0.0f, static_cast<float>(target->GetWidth()), static_cast<float>(target->GetHeight()));
    if (const RenderManager* manager = GetRenderManagerPointer())
        return manager->GetWindowRectAtOrigin();
    // Without a texture or a manager a small square stands in, so the conversions still have a
    // rectangle that is not empty.
    return Rectf(0.0f, 0.0f, 128.0f, 128.0f);
}

namespace
{
// Scales a normalized rectangle into the base and cuts off what sticks out. In an 800 by 600 base,
// (0.5, 0.5, 1, 1) becomes (400, 300, 800, 600) and is clipped to (400, 300, 400, 300).
Rectf PlaceInBase(const Rectf& normalized, const Rectf& base)
{
    Rectf result(normalized.x * base.width + base.x, normalized.y * base.height + base.y,
                 normalized.width * base.width, normalized.height * base.height);
    result.ClipToRect(base);
    return result;
}
} // namespace

Rectf Camera::GetScreenViewportRect() const
{
    return PlaceInBase(m_NormalizedViewPortRect, GetScreenViewportRectBase());
}

Rectf Camera::GetCameraRect() const
{
    // Without a target texture the viewport is placed in the manager's camera window rectangle
    // instead of the window at the origin. With one, both methods give the same rectangle.
    if (GetTargetTexture() == nullptr)
    {
        if (const RenderManager* manager = GetRenderManagerPointer())
            return PlaceInBase(m_NormalizedViewPortRect, manager->GetCameraWindowRect());
    }
    return GetScreenViewportRect();
}

Rectf Camera::GetRenderTargetRect() const
{
    const RenderTexture* current = GetCurrentTargetTexture();
    // A current target other than the camera's own is covered whole, ignoring the viewport
    // rectangle. IDs are compared, so the own target need not be resolved for the test.
    if (current != nullptr && m_CurrentTargetTexture.GetInstanceID() != m_TargetTexture.GetInstanceID())
        return Rectf(0.0f, 0.0f, static_cast<float>(current->GetWidth()), static_cast<float>(current->GetHeight()));
    return GetCameraRect();
}

// ---- Coordinate conversions ----

namespace
{
// Screen coordinates are measured over the viewport rounded to whole pixels, as drawn.
Rectf RoundedScreenRect(const Rectf& rect)
{
    int rounded[4];
    RoundRectToInt(rect, rounded);
    return Rectf(static_cast<float>(rounded[0]), static_cast<float>(rounded[1]), static_cast<float>(rounded[2]),
                 static_cast<float>(rounded[3]));
}
} // namespace

// Gives pixels in x and y and, in z, the distance along the view direction in world units, not a
// clip depth. In a viewport 800 wide starting at 0, clip x 0 becomes 400. A failed projection
// yields the zero vector, which can also be a real answer; pass ok to tell them apart.
Vector3f Camera::WorldToScreenPoint(const Vector3f& point, bool* ok) const
{
    const Rectf rect = RoundedScreenRect(GetScreenViewportRect());
    Vector3f clip;
    const bool projected = GetWorldToClipMatrix().PerspectiveMultiplyPoint3(point, clip);
    if (ok != nullptr)
        *ok = projected;
    if (!projected)
        return Vector3f(0.0f, 0.0f, 0.0f);
    const Matrix4x4f cameraToWorld = GetCameraToWorldMatrix();
    const Vector3f viewDirection = -cameraToWorld.GetAxisZ();
    return Vector3f((clip.x + 1.0f) * rect.width * 0.5f + rect.x, (clip.y + 1.0f) * rect.height * 0.5f + rect.y,
                    Dot(point - cameraToWorld.GetPosition(), viewDirection));
}

Vector3f Camera::ScreenToWorldPoint(const Vector3f& point) const
{
    const Rectf rect = RoundedScreenRect(GetScreenViewportRect());
    // An empty viewport has no screen to measure from; dividing by it would give NaNs.
    if (rect.width <= 0.0f || rect.height <= 0.0f)
        return Vector3f(0.0f, 0.0f, 0.0f);
    const Matrix4x4f& worldToClip = GetWorldToClipMatrix();
    Matrix4x4f clipToWorld;
    if (!InvertMatrix4x4General(worldToClip, clipToWorld))
        return Vector3f(0.0f, 0.0f, 0.0f);
    // Pixels are mapped back to the -1 to 1 range. The depth given here just picks some point on
    // the pixel's line of sight; the last step slides that point to the depth the caller asked
    // for.
    const Vector3f normalized((point.x - rect.x) * 2.0f / rect.width - 1.0f,
                              (point.y - rect.y) * 2.0f / rect.height - 1.0f, 0.95f);
    Vector3f onPlane;
    if (!clipToWorld.PerspectiveMultiplyPoint3(normalized, onPlane))
        return Vector3f(0.0f, 0.0f, 0.0f);
    const Matrix4x4f cameraToWorld = GetCameraToWorldMatrix();
    const Vector3f position = cameraToWorld.GetPosition();
    const Vector3f viewDirection = -cameraToWorld.GetAxisZ();
    const Vector3f offset = onPlane - position;
    const float along = Dot(offset, viewDirection);
    // A point level with the camera has no usable distance along the view, and the perspective
    // case below divides by it.
    if (std::fabs(along) < 1.0e-6f)
        return Vector3f(0.0f, 0.0f, 0.0f);
    const Matrix4x4f& projection = GetProjectionMatrix();
    // A bottom row of 0, 0, 0, 1 means no perspective divide. The matrix is tested instead of
    // m_Orthographic because SetProjectionMatrix may have supplied either sort.
    const bool perspective = projection.Get(3, 0) != 0.0f || projection.Get(3, 1) != 0.0f ||
                             projection.Get(3, 2) != 0.0f || projection.Get(3, 3) != 1.0f;
    // Perspective sight lines meet at the camera, so the offset is scaled: with the point 50 units
    // along the view and 10 wanted, it shrinks to a fifth.
    if (perspective)
        return position + offset * (point.z / along);
    // Parallel sight lines keep their sideways offset, so the point moves along the view direction
    // alone: from 50 to 10 is 40 units back.
    return onPlane - viewDirection * (along - point.z);
}

// The second step passes z through, so it remains the distance along the view direction.
Vector3f Camera::WorldToViewportPoint(const Vector3f& point) const
{
    return ScreenToViewportPoint(WorldToScreenPoint(point));
}

Vector3f Camera::ViewportToWorldPoint(const Vector3f& point) const
{
    return ScreenToWorldPoint(ViewportToScreenPoint(point));
}

Vector3f Camera::ScreenToViewportPoint(const Vector3f& point) const
{
    const Rectf rect = GetScreenViewportRect();
    if (rect.width <= 0.0f || rect.height <= 0.0f)
        return Vector3f(0.0f, 0.0f, point.z);
    return Vector3f((point.x - rect.x) / rect.width, (point.y - rect.y) / rect.height, point.z);
}

// Nothing is divided here, so an empty viewport needs no guard: every point lands on its corner or
// edge.
Vector3f Camera::ViewportToScreenPoint(const Vector3f& point) const
{
    const Rectf rect = GetScreenViewportRect();
    return Vector3f(point.x * rect.width + rect.x, point.y * rect.height + rect.y, point.z);
}

Ray Camera::ScreenPointToRay(const Vector2f& point) const
{
    // Two points on the pixel's sight line, one unit of depth apart, give the direction for
    // perspective and orthographic cameras alike. With a near plane of 0.3 the depths are 0.3 and
    // 1.3, and the ray starts on the near plane.
    const Vector3f nearPoint = ScreenToWorldPoint(Vector3f(point.x, point.y, m_NearClip));
    const Vector3f fartherPoint = ScreenToWorldPoint(Vector3f(point.x, point.y, m_NearClip + 1.0f));
    const Vector3f direction = fartherPoint - nearPoint;
    // A failed conversion gives the zero vector at either end.
    if (SqrMagnitude(direction) == 0.0f)
        return Ray(GetPosition(), Vector3f(0.0f, 0.0f, 1.0f));
    return Ray(nearPoint, NormalizeVector3(direction));
}

Ray Camera::ViewportPointToRay(const Vector2f& point) const
{
    // The zero depth is a placeholder; ScreenPointToRay picks its own depths.
    const Vector3f screen = ViewportToScreenPoint(Vector3f(point.x, point.y, 0.0f));
    return ScreenPointToRay(Vector2f(screen.x, screen.y));
}

Vector3f Camera::ViewportToCameraPoint(const Vector3f& point) const
{
    const float depth = (point.z - m_NearClip) / m_FarClip;
    const Vector3f normalized(2.0f * point.x - 1.0f, 2.0f * point.y - 1.0f, 2.0f * depth - 1.0f);
    Matrix4x4f inverseProjection;
    Vector3f result(0.0f, 0.0f, 0.0f);
    if (InvertMatrix4x4General(GetProjectionMatrix(), inverseProjection))
        inverseProjection.PerspectiveMultiplyPoint3(normalized, result);
    // The z that came out of the inverse projection is dropped and the caller's depth is returned
    // unchanged. If the projection has no inverse, x and y stay zero.
    result.z = point.z;
    return result;
}

// Measures between the viewport's two corners at y = rect.y, taken at far plane depth. An
// orthographic camera of size 100 and aspect 1.5 gives about 300; if both conversions fail, the
// result is 0.
float Camera::GetFarPlaneWorldWidth() const
{
    const Rectf rect = GetScreenViewportRect();
    const Vector3f left = ScreenToWorldPoint(Vector3f(rect.x, rect.y, m_FarClip));
    const Vector3f right = ScreenToWorldPoint(Vector3f(rect.x + rect.width, rect.y, m_FarClip));
    return Magnitude(right - left);
}

// ---- Other ----

bool Camera::IsValidToRender() const
{
    const Rectf& rect = m_NormalizedViewPortRect;
    if (rect.width <= 0.00001f || rect.height <= 0.00001f)
        return false;
    // Refuses a viewport that lies wholly outside the 0 to 1 square; one that overlaps or just
    // touches it passes.
    if (rect.x > 1.0f || rect.x + rect.width < 0.0f || rect.y > 1.0f || rect.y + rect.height < 0.0f)
        return false;
    if (m_NearClip >= m_FarClip)
        return false;
    // A negative size or field of view passes, as just values near zero would collapse the
    // projection. The near plane must be positive for perspective alone.
    if (m_Orthographic)
        return std::fabs(m_OrthographicSize) >= 1.0e-6f;
    return m_NearClip > 0.0f && std::fabs(m_FieldOfView) >= 1.0e-6f;
}

int Camera::GetClearFlags()
{
    if (m_ClearFlags >= kCameraClearSkybox && m_ClearFlags <= kCameraClearNothing)
        return static_cast<int>(m_ClearFlags);
    // Older data kept a bit set of what to clear. A perspective camera with an enabled skybox
    // component and a level skybox material always cleared with the skybox.
    const Skybox* skybox = QueryComponent<Skybox>();
    const RenderSettings* settings = GetRenderSettings();
    // The skybox case is tested first and so wins over whatever bits were stored. 16640 is 16384
    // plus 256 and is treated like 16384 alone; other nonzero values fall back to the skybox. The
    // result is written to the member, so the next call returns at the range check.
    if (skybox != nullptr && skybox->GetEnabled() && settings != nullptr && settings->GetSkyboxMaterial() != nullptr &&
        !m_Orthographic)
        m_ClearFlags = kCameraClearSkybox;
    else if (m_ClearFlags == 256)
        m_ClearFlags = kCameraClearDepthOnly;
    else if (m_ClearFlags == 16384 || m_ClearFlags == 16640)
        m_ClearFlags = kCameraClearSolidColor;
    else if (m_ClearFlags != 0)
        m_ClearFlags = kCameraClearSkybox;
    else
        m_ClearFlags = kCameraClearNothing;
    return static_cast<int>(m_ClearFlags);
}

// The camera keeps a bare pointer and does not own the layer, which must be removed before it
// dies. Duplicates are not filtered.
void Camera::AddRenderLayer(RenderLayer* layer)
{
    m_RenderLayers.push_back(layer);
}

void Camera::RemoveRenderLayer(RenderLayer* layer)
{
    // Takes out the first match alone and ignores a layer that is not listed.
    auto found = std::find(m_RenderLayers.begin(), m_RenderLayers.end(), layer);
    if (found != m_RenderLayers.end())
        m_RenderLayers.erase(found);
}

void Camera::CopyFrom(const Camera& other)
{
    Transform* transform = QueryComponent<Transform>();
    const Transform* otherTransform = other.QueryComponent<Transform>();
    if (transform != nullptr && otherTransform != nullptr)
    {
        // The transform is copied before the fields, so that a change notification raised by these
        // calls cannot dirty the matrix flags after they have been copied below.
        transform->SetLocalScale(otherTransform->GetLocalScale());
        transform->SetPosition(otherTransform->GetPosition());
        transform->SetRotation(otherTransform->GetRotation());
    }
    GameObject* gameObject = GetGameObjectPtr();
    const GameObject* otherGameObject = other.GetGameObjectPtr();
    if (gameObject != nullptr && otherGameObject != nullptr)
        gameObject->SetLayer(otherGameObject->GetLayer());

    m_ClearFlags = other.m_ClearFlags;
    m_BackGroundColor = other.m_BackGroundColor;
    m_NormalizedViewPortRect = other.m_NormalizedViewPortRect;
    m_CullingMask = other.m_CullingMask;
    m_Depth = other.m_Depth;
    m_Velocity = other.m_Velocity;
    m_LastPosition = other.m_LastPosition;
    m_OrthographicSize = other.m_OrthographicSize;
    m_FieldOfView = other.m_FieldOfView;
    m_NearClip = other.m_NearClip;
    m_FarClip = other.m_FarClip;
    m_Aspect = other.m_Aspect;
    m_WorldToCameraMatrix = other.m_WorldToCameraMatrix;
    m_ProjectionMatrix = other.m_ProjectionMatrix;
    m_WorldToClipMatrix = other.m_WorldToClipMatrix;
    // The dirty flags travel with the cached matrices they describe; a cache paired with this
    // camera's old flags could pass for current when it is not.
    m_DirtyWorldToCameraMatrix = other.m_DirtyWorldToCameraMatrix;
    m_DirtyProjectionMatrix = other.m_DirtyProjectionMatrix;
    m_DirtyWorldToClipMatrix = other.m_DirtyWorldToClipMatrix;
    m_ImplicitWorldToCamera = other.m_ImplicitWorldToCamera;
    m_ImplicitAspect = other.m_ImplicitAspect;
    m_Orthographic = other.m_Orthographic;
    m_TargetTexture = other.m_TargetTexture;
    m_CurrentTargetTexture = other.m_CurrentTargetTexture;
    m_ReplacementShader = other.m_ReplacementShader;
    m_ReplacementTag = other.m_ReplacementTag;
    m_DepthTextureMode = other.m_DepthTextureMode;
}

// Meant for one call per frame, as a second call without movement would measure zero. A move of
// 0.5 in a 0.02 second frame is 0.5 times 50, or 25 units per second. Without a TimeManager the
// velocity is zero.
void Camera::UpdateVelocity()
{
    const Vector3f position = GetPosition();
    const TimeManager* time = GetTimeManager();
    const float inverseFrameTime = time != nullptr ? time->GetInvDeltaTime() : 0.0f;
    m_Velocity = (position - m_LastPosition) * inverseFrameTime;
    m_LastPosition = position;
}

// Takes ownership and destroys the previous culler. Passing null is fine: Cull then creates a
// default one.
void Camera::SetCuller(std::unique_ptr<Culler> culler)
{
    m_Culler = std::move(culler);
}

// ---- Culling ----

namespace
{
TerrainCullingFunction* gTerrainCulling = nullptr;
} // namespace

// One function serves all cameras, and a new one replaces the old. Null turns the hook off.
void SetTerrainCullingFunction(TerrainCullingFunction* function)
{
    gTerrainCulling = function;
}

// Turns distances from the camera into offsets from the far plane: 300 with a far plane at 1000
// becomes -700. Zero must stay zero, or a layer without its own distance would come out as -1000.
void Camera::GetLayerCullDistancesRelative(float outDistances[kLayerCount]) const
{
    for (int layer = 0; layer < kLayerCount; ++layer)
        outDistances[layer] = m_LayerCullDistances[layer] == 0.0f ? 0.0f : m_LayerCullDistances[layer] - m_FarClip;
}

void Camera::Cull(const Vector3f& position, const Matrix4x4f& worldToClip, bool usePVS, bool force)
{
    // Emptied before the validity test, so a camera that cannot render ends with an empty list
    // instead of the last frame's.
    m_VisibleList.clear();
    // No list culled before this one is read again.
    FreeParkedSceneSlots();
    if (!IsValidToRender())
        return;
    // Raised after the early return above, so that it is matched by the reset at the end.
    SetInsideRendering(true);
    DispatchMessageToGameObject(kPreCull, MessageArgument());
    if (gTerrainCulling != nullptr && m_CullingMask.m_Bits != 0)
        gTerrainCulling(m_CullingMask.m_Bits);
    // Checked after the pre-cull message because its handlers may switch the camera off. Forcing
    // skips this check but not IsValidToRender.
    if (force || (IsGameObjectActive() && GetEnabled()))
    {
        float relativeDistances[kLayerCount];
        GetLayerCullDistancesRelative(relativeDistances);
        const TimeManager* time = GetTimeManager();
        // The stamp the player loop's release walk compares with: the scene's own frame count.
        const int stamp = time != nullptr ? time->GetSceneFrameCount() : 0;
        // Created on first use unless SetCuller supplied one, so a camera that is not culled does
        // not pay for it.
        if (!m_Culler)
            m_Culler.reset(new Culler());
        m_Culler->Cull(position, worldToClip, m_CullingMask.m_Bits, relativeDistances, &m_IntermediateRenderers,
                       m_VisibleList, usePVS, stamp);
    }
    SetInsideRendering(false);
}

void Camera::StandardCull()
{
    Cull(GetPosition(), GetWorldToClipMatrix(), true, false);
}

// Culls even when the camera is disabled or its game object inactive, where StandardCull would
// leave the visible list empty.
void Camera::ForcedCull()
{
    Cull(GetPosition(), GetWorldToClipMatrix(), true, true);
}

bool ProvideCameraClasses()
{
    bool provided = ProvideEngineClassImplementation(ClassID::Camera, &Camera::RegisterClass,
                                                     &Camera::InitializeClass, nullptr);
    // Combined with &= and not &&, so the remaining classes are still provided after one fails,
    // and the result reports whether all succeeded.
    provided &= ProvideEngineClassImplementation(ClassID::RenderManager, &RenderManager::RegisterClass,
                                                 &RenderManager::InitializeClass, &RenderManager::CleanupClass);
    provided &= ProvideEngineClassImplementation(ClassID::RenderLayer, &RenderLayer::RegisterClass, nullptr, nullptr);
    provided &= ProvideSkyboxClass();
    return provided;
}
