// The Camera members: projection and viewport settings, the matrices a script may take over, the
// point conversions between world, screen and viewport, the camera lists, and rendering from
// scripts (once, with a replacement shader, into cubemaps). The camera does the clamping and the
// bookkeeping of its render-manager lists; these functions only convert and dispatch.

#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/BindingTypes.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Camera::RenderFromScript flags: activate the camera's target; 8 leaves the render's device
// state in place for the script to draw on.
const int kScriptRenderFlags = Camera::kRenderActivateTarget;
const int kScriptRenderDontRestoreFlags = Camera::kRenderActivateTarget | Camera::kRenderDontRestore;

// Raises into the managed caller for a null or dead camera, and that skips native destructors.
// Call it before creating a string or vector.
Camera& UnwrapCamera(MonoObject* self)
{
    return *static_cast<Camera*>(UnwrapSelf(self));
}

// Appends without clearing, so several lists can be joined in one vector.
void AppendCameras(const RenderManager::CameraList& list, std::vector<Object*>& cameras)
{
    for (const PPtr<Camera>& camera : list)
        cameras.push_back(static_cast<Camera*>(camera));
}
} // namespace

// The 32 mask bits cross as a signed int: a mask of 0xFFFFFFFF reads as -1 in the script.
int32_t Camera_get_cullingMask(MonoObject* self)
{
    return static_cast<int32_t>(UnwrapCamera(self).GetCullingMask());
}

// The reverse cast keeps the bits, so -1 from a script selects all 32 layers.
void Camera_set_cullingMask(MonoObject* self, int32_t value)
{
    UnwrapCamera(self).SetCullingMask(static_cast<uint32_t>(value));
}

MonoObject* Camera_get_targetTexture(MonoObject* self)
{
    return GetManagedWrapper(UnwrapCamera(self).GetTargetTexture());
}

void Camera_set_targetTexture(MonoObject* self, MonoObject* value)
{
    // Null, a destroyed texture and an object of another class all become nullptr here, so none of
    // them raises; only a bad receiver does.
    RenderTexture* texture = static_cast<RenderTexture*>(ResolveOptionalArgument(value, ClassID::RenderTexture));
    UnwrapCamera(self).SetTargetTexture(texture);
}

// Scripts read back exactly what they stored (any int); only rendering converts older values.
int32_t Camera_get_clearFlags(MonoObject* self)
{
    return static_cast<int32_t>(UnwrapCamera(self).GetStoredClearFlags());
}

void Camera_set_clearFlags(MonoObject* self, int32_t value)
{
    // A negative int keeps its bit pattern: -1 goes in as 0xFFFFFFFF, and the getter's cast turns
    // that back into -1.
    UnwrapCamera(self).SetClearFlags(static_cast<uint32_t>(value));
}

// Only x and y count; z is dropped, so (0.5, 0.5, 0) and (0.5, 0.5, 10) give the same ray.
Ray Camera_INTERNAL_CALL_ViewportPointToRay(MonoObject* self, Vector3f* position)
{
    return UnwrapCamera(self).ViewportPointToRay(Vector2f(position->x, position->y));
}

Ray Camera_INTERNAL_CALL_ScreenPointToRay(MonoObject* self, Vector3f* position)
{
    return UnwrapCamera(self).ScreenPointToRay(Vector2f(position->x, position->y));
}

MonoObject* Camera_get_main()
{
    return GetManagedWrapper(FindMainCamera());
}

// Without a render manager the answer is the same as with no current camera.
MonoObject* Camera_get_current()
{
    RenderManager* manager = GetRenderManagerPointer();
    return GetManagedWrapper(manager != nullptr ? manager->GetCurrentCamera() : nullptr);
}

// Onscreen cameras come first, then the offscreen ones. Without a render manager the list stays
// empty, and the script gets an empty array, not null.
MonoArray* Camera_get_allCameras()
{
    std::vector<Object*> cameras;
    if (RenderManager* manager = GetRenderManagerPointer())
    {
        AppendCameras(manager->GetOnscreenCameras(), cameras);
        AppendCameras(manager->GetOffscreenCameras(), cameras);
    }
    return CreateManagedObjectArray(cameras.data(), cameras.size(), ClassID::Camera);
}

// Takes no camera: this is the screen manager's width as a float, not a camera's viewport. It is 0
// while there is no screen manager, so a caller that divides by it must expect that.
float Camera_GetScreenWidth()
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? static_cast<float>(screen->GetWidth()) : 0.0f;
}

float Camera_GetScreenHeight()
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? static_cast<float>(screen->GetHeight()) : 0.0f;
}

// Passes no replacement shader and an empty tag, so this is the plain form of
// Camera_RenderWithShader.
void Camera_Render(MonoObject* self)
{
    UnwrapCamera(self).RenderFromScript(kScriptRenderFlags, nullptr, std::string());
}

void Camera_RenderWithShader(MonoObject* self, MonoObject* shader, MonoString* replacementTag)
{
    // The camera is unwrapped before the tag becomes a std::string, since a raise after that would
    // leak the string. The shader lookup cannot raise: a null or destroyed shader goes on as
    // nullptr.
    Camera& camera = UnwrapCamera(self);
    Shader* replacement = static_cast<Shader*>(ResolveOptionalArgument(shader, ClassID::Shader));
    camera.RenderFromScript(kScriptRenderFlags, replacement, ManagedStringToStdString(replacementTag));
}

// Hands the shader and tag to the camera without rendering here. The order matters as in
// Camera_RenderWithShader: unwrap first, build the string last.
void Camera_SetReplacementShader(MonoObject* self, MonoObject* shader, MonoString* replacementTag)
{
    Camera& camera = UnwrapCamera(self);
    Shader* replacement = static_cast<Shader*>(ResolveOptionalArgument(shader, ClassID::Shader));
    camera.SetReplacementShader(replacement, ManagedStringToStdString(replacementTag));
}

// Differs from Camera_Render only in the added kRenderDontRestore flag.
void Camera_RenderDontRestore(MonoObject* self)
{
    UnwrapCamera(self).RenderFromScript(kScriptRenderDontRestoreFlags, nullptr, std::string());
}

// The camera is an argument, not a receiver, so null does not raise. Null, a destroyed object or
// something that is no camera means "no current camera" and takes the path below the if.
void Camera_SetupCurrent(MonoObject* cur)
{
    if (Camera* camera = static_cast<Camera*>(ResolveOptionalArgument(cur, ClassID::Camera)))
    {
        camera->SetupCurrent();
        return;
    }
    if (RenderManager* manager = GetRenderManagerPointer())
        manager->SetCurrentCamera(nullptr);
    // Runs even without a render manager, so the active render texture is dropped in either case.
    RenderTexture::SetActive(nullptr, -1);
}

ScriptingBool Camera_Internal_RenderToCubemapRT(MonoObject* self, MonoObject* cubemap, int32_t faceMask)
{
    // A dead camera raises, while a missing cubemap is only logged and answered with false. The
    // face mask is passed on unchanged.
    Camera& camera = UnwrapCamera(self);
    RenderTexture* target = static_cast<RenderTexture*>(ResolveOptionalArgument(cubemap, ClassID::RenderTexture));
    if (target == nullptr)
    {
        ErrorString("Cubemap must not be null");
        return ToScriptingBool(false);
    }
    return ToScriptingBool(camera.RenderToCubemap(target, faceMask));
}

// The same path for a Cubemap asset. The class ID decides what is accepted: a RenderTexture handed
// in here resolves to null and ends in the error branch.
ScriptingBool Camera_Internal_RenderToCubemapTexture(MonoObject* self, MonoObject* cubemap, int32_t faceMask)
{
    Camera& camera = UnwrapCamera(self);
    Cubemap* target = static_cast<Cubemap*>(ResolveOptionalArgument(cubemap, ClassID::Cubemap));
    if (target == nullptr)
    {
        ErrorString("Cubemap must not be null");
        return ToScriptingBool(false);
    }
    return ToScriptingBool(camera.RenderToCubemap(target, faceMask));
}

// Scripts get a new array filled from the camera's distances, so changing its elements does
// nothing until the array is assigned back through the setter.
MonoArray* Camera_get_layerCullDistances(MonoObject* self)
{
    Camera& camera = UnwrapCamera(self);
    MonoManager* manager = GetMonoManager();
    MonoClass* single = manager != nullptr ? manager->GetCommonClasses().single : nullptr;
    return CreateManagedArrayFromBuffer(camera.GetLayerCullDistances(), Camera::kLayerCount, single);
}

void Camera_set_layerCullDistances(MonoObject* self, MonoArray* value)
{
    // The array is judged before the camera: a wrong array on a destroyed camera reports the
    // array.
    if (value == nullptr)
        RaiseNullReferenceForObject(nullptr);
    // The setter below receives a bare pointer with no length, so this check is what keeps it from
    // reading past the end of a shorter array.
    if (GetManagedArrayLength(value) != static_cast<uintptr_t>(Camera::kLayerCount))
        RaiseQuarnException(" Array needs to contain exactly 32 floats for layerCullDistances.");
    UnwrapCamera(self).SetLayerCullDistances(GetManagedArrayData<float>(value));
}

void Camera_CopyFrom(MonoObject* self, MonoObject* other)
{
    Camera& camera = UnwrapCamera(self);
    Camera* source = static_cast<Camera*>(ResolveOptionalArgument(other, ClassID::Camera));
    // Copying from a missing source is logged and changes nothing; it does not raise as a missing
    // receiver does.
    if (source == nullptr)
    {
        ErrorString("Camera to copy from must not be null");
        return;
    }
    camera.CopyFrom(*source);
}

ScriptingBool Camera_IsFiltered(MonoObject* self, MonoObject* go)
{
    return ToScriptingBool(true);
}
