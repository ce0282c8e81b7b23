/*
 * Draws the tree prototypes side by side into one texture, as seen from the viewing camera's
 * direction. The constructor lays out one cell per prototype and makes the texture and a disabled
 * camera; Update redraws all cells once the view has turned far enough, and RenderPrototype fills
 * one cell. Cells and prototypes are matched by index and the layout is fixed at construction, so
 * it does not follow a later change of the prototype list. Without device support, or when
 * creation fails, Update does nothing.
 */
#include "Runtime/Terrain/TreeImposter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "External/korvex/Library/FastPropertyName.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/MeshDrawing.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Terrain/TreeDatabase.h"

namespace
{
const int kTextureHideFlags = 4;
const int kCameraHideFlags = 13;
const float kInfinity = std::numeric_limits<float>::infinity();
// A tenth of a degree.
const float kRedrawAngle = 0.0017453292f;
const float kPi = 3.14159265f;

float SmoothStep01(float t)
{
    t = std::min(std::max(t, 0.0f), 1.0f);
    return t * (3.0f * t) - t * (t * (2.0f * t));
}

// The power of two nearest to the value (a tie and anything not strictly closer below goes up).
int NearestPowerOfTwo(float value)
{
    int lower = 1;
    // Stopping at 2^29 keeps the doubled value below within an int. For 700 the candidates are 512
    // and 1024, and 512 wins.
    while (lower * 2 <= value && lower < (1 << 29))
        lower *= 2;
    const int upper = lower * 2;
    if (value <= lower)
        return lower;
    return value - lower < upper - value ? lower : upper;
}
} // namespace

// Cells are shares of the sum, not texels: ratios 0.5 and 1 start the second cell about a third of
// the way across, whatever width is chosen. A ratio above 1 counts as 1.
int TreeImposter::ComputeAtlasLayout(const std::vector<float>& ratios, std::vector<Rectf>& outRectangles)
{
    outRectangles.clear();
    std::vector<float> cells;
    float total = 0.0f;
    for (float ratio : ratios)
    {
        // A broken prototype (no height: NaN or infinite ratio) gets the full cell.
        const float r = ratio == ratio ? ratio : 1.0f;
        const float cell = static_cast<float>(kAtlasHeight) * std::max(std::min(r, 1.0f), 0.0f);
        cells.push_back(cell);
        // The extra one per cell keeps the sum above zero, and the divisions below finite, even
        // when all the cells have zero width.
        total += 1.0f + cell;
    }
    const int width = std::min(NearestPowerOfTwo(std::floor(total + 0.5f)), kMaxAtlasWidth);
    const float d = static_cast<float>(width);
    float u = 0.0f;
    for (float cell : cells)
    {
        // Inset by one atlas texel on each side, which leaves a gap of two between neighbouring
        // cells.
        outRectangles.push_back(Rectf(u + 1.0f / d, 0.0f, cell / total - 2.0f / d, 1.0f));
        u += cell / total;
    }
    return width;
}

float TreeImposter::DeltaAngleRad(float a, float b)
{
    const float twoPi = 2.0f * kPi;
    // The floor brings negative differences into one positive turn as well: from 350° to 10° is
    // -340°, which becomes 20°, the short way round.
    float r = (b - a) - std::floor((b - a) / twoPi) * twoPi;
    if (r > kPi)
        r -= twoPi;
    return r;
}

void TreeImposter::ComputeSquashParams(float pitch, float& outS1, float& outS2)
{
    float p = pitch * 180.0f / kPi;
    // A pitch just below a full turn becomes a small negative one: 350° gives -10°.
    if (p > 90.0f)
        p -= 360.0f;
    outS1 = 1.0f - std::cos(p * kPi / 180.0f);
    const float a = std::fabs(p);
    // At 60° this is SmoothStep01(0.4) = 0.352, with outS1 at 0.5. The negated test below also
    // turns NaN into 0.1.
    outS2 = a < 40.0f ? 0.0f : SmoothStep01((a - 40.0f) / 50.0f);
    if (!(outS2 > 0.1f))
        outS2 = 0.1f;
}

TreeImposter::TreeImposter(TreeDatabase* database)
    : m_Database(database), m_LastPitch(kInfinity), m_LastYaw(kInfinity)
{
    m_CameraMatrix.SetIdentity();
    m_Enabled = RenderTexture::IsEnabled() && gGraphicsCaps.hasVertexPrograms;
    if (!m_Enabled || database == nullptr)
    {
        m_Enabled = false;
        return;
    }
    std::vector<float> ratios;
    for (const auto& data : database->GetTreePrototypeData())
        ratios.push_back(data->treeWidthToHeight);
    m_AtlasWidth = ComputeAtlasLayout(ratios, m_Areas);

    m_Texture = static_cast<RenderTexture*>(CreateObjectOfClass(ClassID::RenderTexture));
    if (m_Texture != nullptr)
    {
        m_Texture->ResetToDefaults();
        m_Texture->SetHideFlags(kTextureHideFlags);
        m_Texture->SetWidth(m_AtlasWidth);
        m_Texture->SetHeight(kAtlasHeight);
        m_Texture->SetColorFormat(0);
        m_Texture->SetDepthFormat(1);
        m_Texture->SetCubemap(false);
        m_Texture->SetName("Tree Imposter Texture");
        m_Texture->SetIsPowerOfTwo(true);
        m_Texture->SetMipMap(true);
        m_Texture->SetMipMapBias(-1.0f);
        m_Texture->AwakeAfterLoad(kAwakeCreatedAtRunTime);
    }
    GameObject* cameraObject = CreateGameObjectWithHideFlags("Imposter Camera", kCameraHideFlags, {"Camera"});
    m_Camera = cameraObject != nullptr ? cameraObject->QueryComponent<Camera>() : nullptr;
    if (m_Camera != nullptr)
    {
        m_Camera->SetTargetTexture(m_Texture);
        m_Camera->SetClearFlags(2);
        m_Camera->SetBackgroundColor(ColorRGBAf(0.2f, 0.2f, 0.2f, 0.0f));
        m_Camera->SetOrthographic(true);
        // With an empty culling mask RenderFromScript draws no scene objects; RenderPrototype
        // draws the meshes itself after each call.
        m_Camera->SetCullingMask(0);
        m_Camera->SetEnabled(false);
    }
    if (m_Texture == nullptr || m_Camera == nullptr)
    {
        Destroy();
        m_Enabled = false;
    }
}

TreeImposter::~TreeImposter()
{
    Destroy();
}

void TreeImposter::Destroy()
{
    // The camera goes before the texture it renders to. Both pointers are cleared, so the call
    // from the destructor finds nothing left after an earlier one.
    if (m_Camera != nullptr)
        DestroyObjectImmediate(m_Camera->GetGameObjectPtr());
    m_Camera = nullptr;
    if (m_Texture != nullptr)
        DestroyObjectImmediate(m_Texture);
    m_Texture = nullptr;
    m_Areas.clear();
}

void TreeImposter::Invalidate()
{
    // Infinity stands for "not drawn yet": the next Update redraws whatever the angles are.
    m_LastPitch = kInfinity;
    m_LastYaw = kInfinity;
}

void TreeImposter::Update(Camera& camera)
{
    if (!m_Enabled || m_Camera == nullptr || m_Texture == nullptr || m_Database == nullptr)
        return;
    GameObject* cameraObject = camera.GetGameObjectPtr();
    Transform* cameraTransform = cameraObject != nullptr ? cameraObject->QueryComponent<Transform>() : nullptr;
    const Vector3f euler = cameraTransform != nullptr ? EulerFromQuaternion(cameraTransform->GetRotation())
                                                      : Vector3f(0.0f, 0.0f, 0.0f);
    const float pitch = euler.x;
    const float yaw = euler.y;
    // Compared with the angles of the last redraw, not of the last call, so a slow turn adds up:
    // at 0.04° per call the third call redraws. Roll and position play no part.
    if (m_Texture->IsCreated() && m_LastPitch != kInfinity && m_LastYaw != kInfinity &&
        std::fabs(DeltaAngleRad(m_LastPitch, pitch)) < kRedrawAngle &&
        std::fabs(DeltaAngleRad(m_LastYaw, yaw)) < kRedrawAngle)
        return;

    m_LastPitch = pitch;
    m_LastYaw = yaw;
    Transform* imposterTransform = m_Camera->GetGameObjectPtr()->QueryComponent<Transform>();
    if (imposterTransform != nullptr)
        imposterTransform->SetLocalEulerAngles(Vector3f(pitch * 57.295776f, yaw * 57.295776f, 0.0f));
    // Read after the rotation is set and before RenderPrototype moves the camera for its cells.
    m_CameraMatrix = m_Camera->GetCameraToWorldMatrix();
    RenderManager* manager = GetRenderManagerPointer();
    Camera* previous = manager != nullptr ? manager->GetCurrentCamera() : nullptr;

    // This pass over the whole texture comes before the cells. The viewport and clear flags are
    // set again on each redraw because RenderPrototype leaves its own values behind.
    m_Camera->SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 1.0f, 1.0f));
    m_Camera->SetClearFlags(2);
    m_Camera->RenderFromScript(Camera::kRenderActivateTarget | Camera::kRenderDontRestore, nullptr, std::string());
    const auto& prototypes = m_Database->GetTreePrototypeData();
    for (size_t i = 0; i < prototypes.size() && i < m_Areas.size(); ++i)
        RenderPrototype(m_Areas[i], *prototypes[i]);
    ++m_RedrawCount;

    // The imposter camera's passes were told not to restore what they replaced, so the camera that
    // was current is set up again here.
    if (previous != nullptr)
        previous->SetupCurrent();
    else
    {
        if (manager != nullptr)
            manager->SetCurrentCamera(nullptr);
        RenderTexture::SetActive(nullptr);
    }
}

void TreeImposter::RenderPrototype(const Rectf& area, const TreePrototypeData& data)
{
    if (data.billboardMaterials.empty())
        return;
    Mesh* mesh = data.mesh;
    if (mesh == nullptr)
        return;
    static const FastPropertyName color("_Color");
    static const FastPropertyName halfOverCutoff("_HalfOverCutoff");
    static const FastPropertyName bendTree("_TerrainEngineBendTree");

    Transform* transform = m_Camera->GetGameObjectPtr()->QueryComponent<Transform>();
    const float h = data.treeHeight;
    const float w = data.treeWidth;
    if (transform != nullptr)
    {
        // The middle of the mesh's box above the pivot: visible height 9 and height 10 give 4.
        // This relies on the mesh being drawn at the origin below.
        transform->SetPosition(Vector3f(0.0f, data.treeVisibleHeight - 0.5f * h, 0.0f));
        const Vector3f forward = transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f));
        // Backing off along the view puts the tree in front of the camera; in an orthographic view
        // the distance does not change its size.
        transform->SetPosition(transform->GetPosition() + forward * (-2.0f * (w + h)));
    }
    m_Camera->SetClearFlags(4);
    m_Camera->SetNormalizedViewportRect(area);
    // A tall tree is framed treeHeight high and treeWidth wide. One wider than tall gets a square
    // of side treeWidth, matching the cap on ratios in ComputeAtlasLayout.
    m_Camera->SetAspect(std::min(data.treeWidthToHeight, 1.0f));
    m_Camera->SetOrthographicSize(0.5f * std::max(h, w));
    // Has to precede the passes below, which draw with the camera state it leaves current.
    m_Camera->RenderFromScript(Camera::kRenderActivateTarget | Camera::kRenderDontRestore, nullptr, std::string());

    Matrix4x4f identity;
    identity.SetIdentity();
    for (size_t i = 0; i < data.billboardMaterials.size(); ++i)
    {
        Material* material = data.billboardMaterials[i];
        if (material == nullptr)
            continue;
        material->SetColor(color, i < data.colors.size() ? data.colors[i] : ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f));
        material->SetFloat(halfOverCutoff, i < data.inverseAlphaCutoff.size() ? data.inverseAlphaCutoff[i] : 1.0f);
        material->SetMatrix(bendTree, identity);
        const int passes = material->GetPassCount();
        for (int pass = 0; pass < passes; ++pass)
        {
            const ChannelBindings* channels = material->SetPass(pass);
            if (channels == nullptr)
                continue;
            DrawMeshNowAtPositionRotation(*channels, *mesh, Vector3f(0.0f, 0.0f, 0.0f),
                                          Quaternionf(0.0f, 0.0f, 0.0f, 1.0f), static_cast<int>(i));
        }
    }
}
