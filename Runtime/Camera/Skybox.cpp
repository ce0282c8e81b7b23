/*
 * Draws a sky material as a cube around the camera, and stores the material reference of the
 * Skybox component. RenderSkybox saves the device matrices, replaces world and projection, picks
 * one of two drawing paths by the pass count of the first subshader, and restores the matrices.
 * Both paths take their corners from the same face table. The component itself draws nothing.
 */
#include "Runtime/Camera/Skybox.h"

#include <cstring>

#include "External/korvex/Library/IntShader.h"
#include "External/korvex/Library/SubShader.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderSetupUtility.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(Skybox)

namespace
{
// The stored material reference carries this type-tree meta flag.
const uint32_t kSkyboxMetaFlags = 0x800;

// Copied byte for byte into the dynamic vertex buffer, so the fields must match the position and
// first texture coordinate channels requested there, with no padding: five floats, 20 bytes.
struct SkyboxVertex
{
    float x, y, z;
    float u, v;
};
static_assert(sizeof(SkyboxVertex) == 20, "position and one 2D texture coordinate");

// Faces +z, -z, +x, -x, +y, -y: the order six-pass skybox shaders list their passes in.
const SkyboxVertex kSkyboxFaces[6][4] = {
    {{-1, 1, 1, 0, 1}, {1, 1, 1, 1, 1}, {1, -1, 1, 1, 0}, {-1, -1, 1, 0, 0}},
    {{1, 1, -1, 0, 1}, {-1, 1, -1, 1, 1}, {-1, -1, -1, 1, 0}, {1, -1, -1, 0, 0}},
    {{1, 1, 1, 0, 1}, {1, 1, -1, 1, 1}, {1, -1, -1, 1, 0}, {1, -1, 1, 0, 0}},
    {{-1, 1, -1, 0, 1}, {-1, 1, 1, 1, 1}, {-1, -1, 1, 1, 0}, {-1, -1, -1, 0, 0}},
    {{-1, 1, -1, 0, 1}, {1, 1, -1, 1, 1}, {1, 1, 1, 1, 0}, {-1, 1, 1, 0, 0}},
    {{-1, -1, 1, 0, 1}, {1, -1, 1, 1, 1}, {1, -1, -1, 1, 0}, {-1, -1, -1, 0, 0}},
};

// Sets only the world and projection matrices, so the device must already hold this camera's view
// matrix. The scale sits on the diagonal and the camera position in the last column, which keeps
// the viewer at the cube's centre.
void SetSkyboxMatrices(const Camera& camera, GfxDevice& device)
{
    const float scale = 10.0f * camera.GetFar();
    Matrix4x4f world;
    world.SetScale(Vector3f(scale, scale, scale));
    const Vector3f position = camera.GetPosition();
    world.Get(0, 3) = position.x;
    world.Get(1, 3) = position.y;
    world.Get(2, 3) = position.z;

    // A near plane well inside the unit cube's scaled corners, and an infinite far plane: depth
    // goes to just below 1, so the cube stays behind everything and is never clipped.
    const float nearPlane = 0.01f * camera.GetNear();
    Matrix4x4f projection;
    if (camera.GetOrthographic())
        projection.SetIdentity();
    else
        camera.GetProjectionMatrixWithNear(nearPlane, projection);
    // For a perspective camera, a point at distance d gets depth 0.999999 - 1.999999 × nearPlane /
    // d: -1 at the near plane, rising towards 0.999999 without reaching it.
    projection.Get(2, 2) = -0.999999f;
    projection.Get(3, 2) = -1.0f;
    projection.Get(2, 3) = -1.999999f * nearPlane;

    device.SetWorldMatrix(world);
    device.SetProjectionMatrix(projection);
}

// The face number doubles as the pass number, so reordering kSkyboxFaces would put the wrong image
// on a side.
void DrawFacePerPass(Material& material, Shader* shader, GfxDevice& device)
{
    DynamicVBO& vbo = device.GetDynamicVBO();
    const uint32_t channels = kVertexChannelMaskVertex | kVertexChannelMaskTexCoord0;
    for (int face = 0; face < 6; ++face)
    {
        void* vertices = nullptr;
        // A face that gets no buffer space is skipped and the others are still tried.
        if (!vbo.GetChunk(channels, 4, 0, DynamicVBO::kDrawQuads, &vertices, nullptr))
            continue;
        std::memcpy(vertices, kSkyboxFaces[face], sizeof(kSkyboxFaces[face]));
        // Four vertices and no indices were written. The chunk is released before the pass is set,
        // so a pass without bindings skips only the draw.
        vbo.ReleaseChunk(4, 0);
        const ChannelBindings* bindings = material.SetPassWithShader(face, shader, 0);
        if (bindings != nullptr)
            vbo.DrawChunk(*bindings, 1);
    }
}

// Sends all 24 corners again for every pass and ignores the table's 2D coordinates. A pass that
// cannot be set is left out, and a pass count of zero draws nothing.
void DrawCubePerPass(Material& material, Shader* shader, int passCount, GfxDevice& device)
{
    for (int pass = 0; pass < passCount; ++pass)
    {
        if (material.SetPassWithShader(pass, shader, 0) == nullptr)
            continue;
        device.ImmediateBegin(kPrimitiveQuads);
        for (const auto& face : kSkyboxFaces)
        {
            for (const SkyboxVertex& vertex : face)
            {
                // The direction from the centre is the cube-map lookup.
                device.ImmediateTexCoordAll(vertex.x, vertex.y, vertex.z);
                device.ImmediateVertex(vertex.x, vertex.y, vertex.z);
            }
        }
        device.ImmediateEnd();
    }
}
} // namespace

Skybox::Skybox(ObjectAllocator& allocator, ObjectCreationMode mode) : Behaviour(allocator, mode)
{
}

void Skybox::ResetToDefaults()
{
    m_CustomSkybox = PPtr<Material>();
}

template<class TransferFunction>
void Skybox::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The string is the key in stored data, so renaming it would stop existing data from being
    // read into this field.
    transfer.Transfer(m_CustomSkybox, "m_CustomSkybox", kSkyboxMetaFlags);
}

QUARN_IMPLEMENT_TRANSFER(Skybox)

void Skybox::SetMaterial(Material* material)
{
    m_CustomSkybox = PPtr<Material>(material);
}

Material* Skybox::GetMaterial() const
{
    return m_CustomSkybox.ResolveChecked();
}

void RenderSkybox(Material* material, const Camera& camera)
{
    if (material == nullptr)
        return;
    Shader* shader = material->GetShader();
    if (shader == nullptr)
        return;
    IntShader& intShader = shader->GetIntShader();
    // Guards the GetSubShader(0) call below. Every early return comes before the matrices are
    // saved, so none leaves a save without its restore.
    if (intShader.GetSubShaderCount() == 0)
        return;
    GfxDevice& device = GetGfxDevice();
    DeviceMatrixState saved;
    // Has to precede SetSkyboxMatrices; otherwise the sky's own matrices would be saved and stay
    // in force for later draws.
    saved.Save();
    SetSkyboxMatrices(camera, device);
    const int passCount = intShader.GetSubShader(0).GetValidPassCount();
    if (passCount == 6)
        DrawFacePerPass(*material, shader, device);
    else
        DrawCubePerPass(*material, shader, passCount, device);
    saved.Restore();
}

bool ProvideSkyboxClass()
{
    return ProvideEngineClassImplementation(ClassID::Skybox, &Skybox::RegisterClass, nullptr, nullptr);
}
