// The static GL members, the scripts' immediate-mode drawing and matrix interface on the one
// graphics device, and GeometryUtility's frustum planes. What crosses from scripts is checked
// before the device sees it: a primitive mode the device does not know, a texture unit outside
// the units that take coordinates, and a plane array too short for the six frustum planes raise in
// the script instead of writing past what exists.

#include <cstdint>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullingUtility.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSetupUtility.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/BindingTypes.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/MatrixStack/MatrixStack.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/ManagedObjectLayout.h"

namespace
{
// GL.Begin's modes are the managed constants TRIANGLES 4, TRIANGLE_STRIP 5, QUADS 7, LINES 1.
bool PrimitiveForMode(int32_t mode, GfxPrimitiveType& primitive)
{
    // On an unknown mode primitive is left unassigned, so callers must test the result before
    // reading it.
    switch (mode)
    {
    case 4: primitive = kPrimitiveTriangles; return true;
    case 5: primitive = kPrimitiveTriangleStrip; return true;
    case 7: primitive = kPrimitiveQuads; return true;
    case 1: primitive = kPrimitiveLines; return true;
    default: return false;
    }
}

// The device keeps coordinates for this many units; a unit beyond them would index past its
// arrays on some devices and be silently dropped on others.
void CheckTextureUnit(int32_t unit)
{
    // The limit itself is already out of range: with 8 units, 7 is the last one accepted. The
    // message therefore names the limit minus one.
    if (unit < 0 || unit >= kMaxTextureCoordinateUnits)
        RaiseManagedException("System", "ArgumentException", "Invalid texture unit %d for GL.MultiTexCoord (0 to %d)",
                              unit, kMaxTextureCoordinateUnits - 1);
}

// Saves the three matrices on the engine's shared stacks and leaves the device as it is. Each call
// needs a matching PopDeviceMatrices, or the stacks keep growing and later pops read the wrong
// entries.
void PushDeviceMatrices(GfxDevice& device)
{
    GetViewMatrixStack().Push(device.GetViewMatrix());
    GetWorldMatrixStack().Push(device.GetWorldMatrix());
    GetProjectionMatrixStack().Push(device.GetProjectionMatrix());
}

// Takes one entry off all three stacks before setting anything, so the stacks stay level with one
// another.
void PopDeviceMatrices(GfxDevice& device)
{
    MatrixStack& view = GetViewMatrixStack();
    MatrixStack& world = GetWorldMatrixStack();
    MatrixStack& projection = GetProjectionMatrixStack();
    view.Pop();
    world.Pop();
    projection.Pop();
    // The view first: setting it resets the world matrix.
    device.SetViewMatrix(view.GetMatrix());
    device.SetWorldMatrix(world.GetMatrix());
    device.SetProjectionMatrix(projection.GetMatrix());
}
} // namespace

void GL_INTERNAL_CALL_Vertex(Vector3f* v)
{
    GetGfxDevice().ImmediateVertex(v->x, v->y, v->z);
}

void GL_INTERNAL_CALL_Color(ColorRGBAf* c)
{
    GetGfxDevice().ImmediateColor(c->r, c->g, c->b, c->a);
}

void GL_INTERNAL_CALL_TexCoord(Vector3f* v)
{
    // Sets the coordinate for all units at once, so there is no unit number to check.
    GetGfxDevice().ImmediateTexCoordAll(v->x, v->y, v->z);
}

void GL_MultiTexCoord2(int32_t unit, float x, float y)
{
    CheckTextureUnit(unit);
    // The device call takes three coordinates, so the two-component form fills the third with 0.
    GetGfxDevice().ImmediateTexCoord(unit, x, y, 0.0f);
}

void GL_MultiTexCoord3(int32_t unit, float x, float y, float z)
{
    CheckTextureUnit(unit);
    GetGfxDevice().ImmediateTexCoord(unit, x, y, z);
}

void GL_INTERNAL_CALL_MultiTexCoord(int32_t unit, Vector3f* v)
{
    CheckTextureUnit(unit);
    GetGfxDevice().ImmediateTexCoord(unit, v->x, v->y, v->z);
}

void GL_Begin(int32_t mode)
{
    GfxPrimitiveType primitive;
    // The raise has to leave the function, because primitive holds no value when the mode is
    // unknown. Mode 7 goes on as quads, while mode 6 raises before the device has begun anything.
    if (!PrimitiveForMode(mode, primitive))
        RaiseQuarnException("Invalid mode for GL.Begin");
    GetGfxDevice().ImmediateBegin(primitive);
}

// Maps the square from 0 to 1 onto the whole viewport. Devices with a half-texel offset get the
// projection shifted by half a pixel to make up for it.
void GL_LoadOrtho()
{
    GfxDevice& device = GetGfxDevice();
    float dx = 0.0f;
    float dy = 0.0f;
    if (device.UsesHalfTexelOffset())
    {
        int viewport[4];
        device.GetViewport(viewport);
        // The viewport is one unit wide, so half a pixel is 0.5 divided by its width: 0.000625 for
        // 800 pixels. The test avoids a division by zero for an empty viewport.
        dx = viewport[2] > 0 ? 0.5f / viewport[2] : 0.0f;
        dy = viewport[3] > 0 ? 0.5f / viewport[3] : 0.0f;
        // With no render texture active the shift goes the other way. At 800 pixels the horizontal
        // range then runs from -0.000625 to 0.999375.
        if (RenderTexture::GetActive() == nullptr)
        {
            dx = -dx;
            dy = -dy;
        }
    }
    Matrix4x4f projection;
    projection.SetOrtho(dx, 1.0f + dx, dy, 1.0f + dy, -1.0f, 100.0f);
    device.SetProjectionMatrix(projection);
    // Setting the view also resets the world matrix, so an earlier object transform does not carry
    // over.
    device.SetViewMatrix(Matrix4x4f::identity);
}

void GL_LoadPixelMatrix()
{
    RenderManager* manager = GetRenderManagerPointer();
    Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    // The pixel rectangle comes from the camera being rendered. Without one there is nothing to
    // measure, and the matrices stay as they are.
    if (camera == nullptr)
        return;
    GfxDevice& device = GetGfxDevice();
    LoadPixelMatrix(camera->GetScreenViewportRect(), device, true, RenderTexture::GetActive() != nullptr);
}

void GL_LoadPixelMatrixArgs(float left, float right, float bottom, float top)
{
    GfxDevice& device = GetGfxDevice();
    // Rectf takes a corner and a size, so the edges become differences. Left 0, right 640, bottom
    // 480 and top 0 give a width of 640 and a height of -480; the negative height keeps the
    // vertical flip the script asked for.
    LoadPixelMatrix(Rectf(left, bottom, right - left, top - bottom), device, true,
                    RenderTexture::GetActive() != nullptr);
}

void GL_PushMatrix()
{
    PushDeviceMatrices(GetGfxDevice());
}

void GL_PopMatrix()
{
    PopDeviceMatrices(GetGfxDevice());
}

Matrix4x4f GL_INTERNAL_CALL_GetGPUProjectionMatrix(Matrix4x4f* proj, ScriptingBool renderIntoTexture)
{
    // Works on a copy, so the script's own matrix is not changed.
    Matrix4x4f result = *proj;
    if (GetGfxDevice().UsesOpenGLConventions())
        return result;
    // Row 1 produces y and row 2 produces depth, so changing a row in all four columns changes
    // that output for every point. Negating row 1 turns the picture upside down for a texture
    // target. For depth, z = -w becomes (-w + w) * 0.5 = 0, and z = w becomes w.
    for (int column = 0; column < 4; ++column)
    {
        if (FromScriptingBool(renderIntoTexture))
            result.Get(1, column) = -result.Get(1, column);
        // Depth from -1..1 to 0..1.
        result.Get(2, column) = (result.Get(2, column) + result.Get(3, column)) * 0.5f;
    }
    return result;
}

void GL_INTERNAL_CALL_Clear(ScriptingBool clearDepth, ScriptingBool clearColor, ColorRGBAf* backgroundColor)
{
    uint32_t flags = 0;
    if (FromScriptingBool(clearColor))
        flags |= kGfxClearColor;
    // Stencil has no switch of its own and is cleared together with depth.
    if (FromScriptingBool(clearDepth))
        flags |= kGfxClearDepth | kGfxClearStencil;
    const float color[4] = {backgroundColor->r, backgroundColor->g, backgroundColor->b, backgroundColor->a};
    GetGfxDevice().Clear(flags, color, 1.0f, 0);
}

// Both early returns come before the device is touched, so without a camera or a skybox even the
// requested depth clear does not happen. Otherwise the camera's projection and view replace the
// current ones, which are not saved here.
void GL_ClearWithSkybox(ScriptingBool clearDepth, MonoObject* camera)
{
    Camera* target = static_cast<Camera*>(ResolveOptionalArgument(camera, ClassID::Camera));
    if (target == nullptr)
        return;
    Material* skybox = target->GetSkyboxMaterial();
    if (skybox == nullptr)
        return;
    GfxDevice& device = GetGfxDevice();
    device.SetProjectionMatrix(target->GetProjectionMatrix());
    device.SetViewMatrix(target->GetWorldToCameraMatrix());
    if (FromScriptingBool(clearDepth))
    {
        // Clear needs a colour argument, but no colour flag is set, so this value does not reach
        // the target.
        const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        device.Clear(kGfxClearDepth | kGfxClearStencil, black, 1.0f, 0);
    }
    RenderSkybox(skybox, *target);
}

void GL_InvalidateState()
{
    GfxDevice& device = GetGfxDevice();
    // The matrices are saved around the invalidation and set again afterwards, so a script's view,
    // world and projection survive the call.
    PushDeviceMatrices(device);
    device.InvalidateState();
    PopDeviceMatrices(device);
}

void GeometryUtility_INTERNAL_CALL_Internal_ExtractPlanes(MonoArray* planes, Matrix4x4f* worldToProjectionMatrix)
{
    if (planes == nullptr)
        RaiseNullReferenceForObject(nullptr);
    // ExtractProjectionPlanes is given no length, so this test alone keeps it inside the array.
    // Five elements raise, six are enough, and a longer array is accepted.
    if (GetManagedArrayLength(planes) < static_cast<uintptr_t>(kFrustumPlaneCount))
        RaiseManagedException("System", "ArgumentException", "Planes array must hold at least %d planes",
                              static_cast<int>(kFrustumPlaneCount));
    ExtractProjectionPlanes(*worldToProjectionMatrix, GetManagedArrayData<Plane>(planes));
}

ScriptingBool GeometryUtility_INTERNAL_CALL_TestPlanesAABB(MonoArray* planes, AABB* bounds)
{
    if (planes == nullptr)
        RaiseNullReferenceForObject(nullptr);
    const uintptr_t count = GetManagedArrayLength(planes);
    // The length is pointer-sized but the test takes an int. Capping it at the largest int keeps a
    // huge length from turning negative in the cast.
    const int planeCount = count > 0x7fffffff ? 0x7fffffff : static_cast<int>(count);
    return ToScriptingBool(TestPlanesAABB(GetManagedArrayData<Plane>(planes), planeCount, *bounds));
}
