// The Graphics members: meshes queued for the frame's cameras as one-frame renderers, meshes drawn
// at once with the pass a script set, full-target blits with materials, textures drawn in screen
// space (DrawGUITexture) and the fixed-function lights of immediate drawing. Queued draws accept
// anything and never raise; immediate draws first need a pass (Material.SetPass) whose shader
// still exists.

#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/BindingTypes.h"
#include "Runtime/Export/DrawingBindingTypes.h"
#include "Runtime/Export/RenderingBindingSupport.h"
#include "Runtime/Export/ScriptPassState.h"
#include "Runtime/ExportGenerated/StandalonePlayer/GraphicsBindings.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/MeshDrawing.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// The material's instance ID as its wrapper holds it: the queued renderer resolves it when it
// draws, so no lookup happens at the call.
int32_t WrapperInstanceID(MonoObject* wrapper)
{
    // A null wrapper gives 0, the ID that CurrentScriptPass also takes to mean no object.
    return wrapper != nullptr ? GetWrapperInstanceID(wrapper) : 0;
}

// Common end of both queued draws. Camera and mesh are looked up at the call, while the material
// travels on as an ID. A missing camera or mesh becomes null and the draw is still queued.
void QueueMeshDraw(const Matrix4x4f& matrix, MonoObject* properties, MonoObject* material, MonoObject* meshWrapper,
                   MonoObject* cameraWrapper, int32_t layer, int32_t submeshIndex, bool castShadows,
                   bool receiveShadows)
{
    Camera* camera = static_cast<Camera*>(ResolveOptionalArgument(cameraWrapper, ClassID::Camera));
    Mesh* mesh = static_cast<Mesh*>(ResolveOptionalArgument(meshWrapper, ClassID::Mesh));
    // No local owner holds this renderer until AddIntermediateRenderer receives it at the end. An
    // early return or a raise added in between would leak it, which is why the lookups come first.
    IntermediateRenderer* renderer = new IntermediateRenderer();
    // Without a mesh there are no bounds to ask for, so the renderer gets an empty box at the
    // origin.
    const AABB bounds = mesh != nullptr ? mesh->GetBounds() : AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    renderer->Init(matrix, mesh, bounds, PPtr<Material>(WrapperInstanceID(material)), layer, castShadows,
                   receiveShadows, submeshIndex);
    // The mesh is told which renderer uses it. This comes after Init, so the mesh is handed a
    // renderer that is already set up.
    if (mesh != nullptr)
        mesh->AddIntermediateUser(*renderer);
    if (const MaterialPropertyBlock* block = GetNativePropertyBlock(properties))
        renderer->SetCustomProperties(*block);
    AddIntermediateRenderer(*renderer, camera);
}

// The channels of the last script pass, or null (logged) when there is none or its shader is gone.
const ChannelBindings* CurrentScriptPass()
{
    const ScriptPassState& state = GetScriptPassState();
    // The state holds the shader by ID, not by pointer, so a shader destroyed since the pass was
    // set is noticed here. ID 0 means that no pass was set and skips the lookup.
    Object* shader = state.shaderInstanceID != 0 ? PPtr<Shader>(state.shaderInstanceID).ResolveChecked() : nullptr;
    // The shader is resolved only to prove that it still exists and is not used further. The
    // stored channels are handed out only when that succeeds.
    if (shader == nullptr || state.channels == nullptr)
    {
        LogRenderingBindingError("DrawMesh requires material.SetPass before!", 0);
        return nullptr;
    }
    return state.channels;
}

// -1 draws every sub-mesh; any other negative index would address before the sub-mesh list.
bool AcceptSubMeshIndex(int32_t materialIndex)
{
    // For example, -1 and 0 pass, while -2 is logged and the caller gives up the draw.
    if (materialIndex >= -1)
        return true;
    LogRenderingBindingError(FormatString("Graphics.DrawMeshNow: sub-mesh index %d is negative", materialIndex).c_str(),
                             0);
    return false;
}

// Null is a valid result here and goes on to ImageFilters, which gets it as the destination.
RenderTexture* OptionalRenderTexture(MonoObject* wrapper)
{
    return static_cast<RenderTexture*>(ResolveOptionalArgument(wrapper, ClassID::RenderTexture));
}

// A blit's source may be any texture: a render texture, a Texture2D, a cube map's face data...
Texture* OptionalSourceTexture(MonoObject* wrapper)
{
    return static_cast<Texture*>(ResolveOptionalArgument(wrapper, ClassID::Texture));
}
} // namespace

// The record carries a position and a rotation but no scale, so a scaled mesh has to come through
// Graphics_Internal_DrawMeshMatrix.
void Graphics_Internal_DrawMeshTR(ScriptDrawMeshTRArguments* arguments, ScriptingBool castShadows,
                                  ScriptingBool receiveShadows)
{
    const Quaternionf rotation(arguments->rotation[0], arguments->rotation[1], arguments->rotation[2],
                               arguments->rotation[3]);
    const Vector3f position(arguments->position[0], arguments->position[1], arguments->position[2]);
    Matrix4x4f matrix;
    matrix.SetTR(position, rotation);
    QueueMeshDraw(matrix, arguments->properties, arguments->material, arguments->mesh, arguments->camera,
                  arguments->layer, arguments->submeshIndex, castShadows != 0, receiveShadows != 0);
}

void Graphics_Internal_DrawMeshMatrix(ScriptDrawMeshMatrixArguments* arguments, ScriptingBool castShadows,
                                      ScriptingBool receiveShadows)
{
    Matrix4x4f matrix;
    // The field is an array inside the record, so sizeof gives all 16 floats, 64 bytes. Were it
    // changed to a pointer, only the pointer's size would be copied. The elements keep their
    // order; nothing is transposed.
    std::memcpy(matrix.GetPtr(), arguments->matrix, sizeof(arguments->matrix));
    QueueMeshDraw(matrix, arguments->properties, arguments->material, arguments->mesh, arguments->camera,
                  arguments->layer, arguments->submeshIndex, castShadows != 0, receiveShadows != 0);
}

// Despite its name, materialIndex selects the sub-mesh. The checks run in a fixed order: pass,
// index, mesh. The first two log and return, so a call without a pass ends there and the mesh
// argument is not even looked at.
void Graphics_INTERNAL_CALL_Internal_DrawMeshNow1(MonoObject* mesh, Vector3f* position, Quaternionf* rotation,
                                                   int32_t materialIndex)
{
    const ChannelBindings* channels = CurrentScriptPass();
    if (channels == nullptr)
        return;
    if (!AcceptSubMeshIndex(materialIndex))
        return;
    // The result is dereferenced at once, so this uses the required form of unwrapping and not the
    // optional one, which can give null.
    Mesh& resolved = *static_cast<Mesh*>(UnwrapRequiredArgument(mesh));
    DrawMeshNowAtPositionRotation(*channels, resolved, *position, *rotation, materialIndex);
}

// Same checks in the same order as Graphics_INTERNAL_CALL_Internal_DrawMeshNow1; only the
// placement differs, as the script's matrix is passed on whole.
void Graphics_INTERNAL_CALL_Internal_DrawMeshNow2(MonoObject* mesh, Matrix4x4f* matrix, int32_t materialIndex)
{
    const ChannelBindings* channels = CurrentScriptPass();
    if (channels == nullptr)
        return;
    if (!AcceptSubMeshIndex(materialIndex))
        return;
    Mesh& resolved = *static_cast<Mesh*>(UnwrapRequiredArgument(mesh));
    DrawMeshNowWithMatrix(*channels, resolved, *matrix, materialIndex);
}

void Graphics_DrawTexture(ScriptDrawTextureArguments* arguments)
{
    // A null texture is DrawGUITexture's to report.
    Texture* texture = static_cast<Texture*>(ResolveOptionalArgument(arguments->texture, ClassID::Texture));
    // The material is optional in the record, so null is passed on without an error.
    Material* material = static_cast<Material*>(ResolveOptionalArgument(arguments->material, ClassID::Material));
    const float* screen = arguments->screenRect;
    const float* source = arguments->sourceRect;
    const uint8_t* color = arguments->color;
    // The four borders are plain integers in the order left, right, top, bottom. Swapping two of
    // them would still compile, so keep this order in step with the record and with
    // DrawGUITexture.
    DrawGUITexture(Rectf(screen[0], screen[1], screen[2], screen[3]), texture,
                   Rectf(source[0], source[1], source[2], source[3]), arguments->leftBorder, arguments->rightBorder,
                   arguments->topBorder, arguments->bottomBorder, ColorRGBA32(color[0], color[1], color[2], color[3]),
                   material);
}

void Graphics_Blit(MonoObject* source, MonoObject* dest)
{
    ImageFilters::Blit(OptionalSourceTexture(source), OptionalRenderTexture(dest));
}

void Graphics_Internal_BlitMaterial(MonoObject* source, MonoObject* dest, MonoObject* mat, int32_t pass)
{
    Material* material = static_cast<Material*>(ResolveOptionalArgument(mat, ClassID::Material));
    // Checked before source and destination are resolved, so without a material the call ends with
    // an error and the destination is left as it was.
    if (material == nullptr)
    {
        LogRenderingBindingError("Graphics.Blit: material is null", 0);
        return;
    }
    ImageFilters::BlitMaterial(OptionalSourceTexture(source), OptionalRenderTexture(dest), material, pass);
}

void Graphics_Internal_BlitMultiTap(MonoObject* source, MonoObject* dest, MonoObject* mat, MonoArray* offsets)
{
    Material* material = static_cast<Material*>(ResolveOptionalArgument(mat, ClassID::Material));
    if (material == nullptr)
    {
        LogRenderingBindingError("Graphics.BlitMultiTap: material is null", 0);
        return;
    }
    int count = 0;
    // GetRecordArray fills count as well as returning the data, so it needs its own statement.
    // Inside the BlitMultiTap call, count could be read before it was set, because argument
    // evaluation order is not fixed.
    const Vector2f* data = static_cast<const Vector2f*>(GetRecordArray(offsets, sizeof(Vector2f), count));
    ImageFilters::BlitMultiTap(OptionalSourceTexture(source), OptionalRenderTexture(dest), material, count, data);
}

// Resolves the wrappers into a list of the same length, where a missing light stays as a null
// entry, and trims that list to the device's limit before passing it on.
void Graphics_SetupVertexLights(MonoArray* lights)
{
    int count = 0;
    MonoObject* const* wrappers = static_cast<MonoObject* const*>(GetRecordArray(lights, sizeof(MonoObject*), count));
    std::vector<Light*> resolved;
    resolved.reserve(static_cast<size_t>(count));
    int used = 0;
    for (int i = 0; i < count; ++i)
    {
        Light* light = static_cast<Light*>(ResolveOptionalArgument(wrappers[i], ClassID::Light));
        // Only lights that exist count towards the limit; null entries take up no slot.
        used += light != nullptr ? 1 : 0;
        resolved.push_back(light);
    }
    // The device has a fixed number of light slots; lights past them would address slots that do
    // not exist, so they are left out with an error.
    if (used > gGraphicsCaps.maxLights)
    {
        LogRenderingBindingError(FormatString("Graphics.SetupVertexLights: %d lights given, but the device has only %d",
                                              used, gGraphicsCaps.maxLights)
                                     .c_str(),
                                 0);
        int kept = 0;
        for (Light*& light : resolved)
        {
            // The null test comes first, so kept rises only for real lights. With a limit of 2 and
            // the list A, null, B, C, used is 3. A makes kept 1, B makes it 2, and C makes it 3
            // and is cleared, leaving A, null, B, null.
            if (light != nullptr && ++kept > gGraphicsCaps.maxLights)
                light = nullptr;
        }
    }
    // The size still includes the null entries, so the function called here has to cope with them.
    SetupVertexLights(resolved.data(), static_cast<int>(resolved.size()));
}
