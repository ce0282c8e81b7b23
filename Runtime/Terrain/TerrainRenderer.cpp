/*
 * Draws one terrain as a quadtree of patches whose level of detail follows the camera. Step 1
 * marks patches drawn, split or not drawn from their error and distance, step 2 splits coarse
 * patches that lie next to much finer ones, and step 3 brings the meshes in line with these states
 * and queues them for the camera. Steps 2 and 3 also read the states of linked neighbour terrains,
 * so a step should have run on all linked terrains before the next one starts.
 */
#include "Runtime/Terrain/TerrainRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/AABBUtility.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Terrain/SplatMaterials.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Run-time patch meshes are hidden and not saved.
const int kPatchMeshHideFlags = 4;
// A chain of neighbours that loops (a script can link terrains any way) must not hang a lookup:
// a well-formed lookup crosses at most one border along x and one along y.
const int kMaxBorderSteps = 4;
} // namespace

// The level count must be set before BuildPatches, which sizes the tree from it. Without terrain
// data it is 0, which still gives one patch, so m_Patches.back() is valid.
TerrainRenderer::TerrainRenderer(PPtr<TerrainData> terrainData, const Vector3f& position, int lightmapIndex)
    : m_Position(position), m_TerrainData(terrainData), m_LightmapIndex(lightmapIndex)
{
    TerrainData* data = m_TerrainData;
    m_Levels = data != nullptr ? data->m_Heightmap.GetLevels() : 0;
    m_SplatMaterials = new SplatMaterials(m_TerrainData);
    BuildPatches();
}

TerrainRenderer::~TerrainRenderer()
{
    Cleanup();
    delete m_SplatMaterials;
    for (TerrainPatch& patch : m_Patches)
        DeletePatchMesh(patch);
}

void TerrainRenderer::Cleanup()
{
    ReleaseAllMeshes();
    if (m_SplatMaterials != nullptr)
        m_SplatMaterials->Cleanup();
    m_BasemapMaterial = nullptr;
    m_SplatMaterialArray = nullptr;
    m_SplatMaterialCount = 0;
}

// Needed after the heightmap's level count changed. Meshes and states are dropped before the
// rebuild because an index stands for another patch once m_Levels differs; position, lightmap
// index and neighbour links stay.
void TerrainRenderer::ReloadAll()
{
    ReleaseAllMeshes();
    delete m_SplatMaterials;
    m_BasemapMaterial = nullptr;
    m_SplatMaterialArray = nullptr;
    m_SplatMaterialCount = 0;
    TerrainData* data = m_TerrainData;
    m_Levels = data != nullptr ? data->m_Heightmap.GetLevels() : 0;
    m_SplatMaterials = new SplatMaterials(m_TerrainData);
    m_ReportedMissingData = false;
    BuildPatches();
}

void TerrainRenderer::DeletePatchMesh(TerrainPatch& patch)
{
    DeleteObject(patch.mesh);
    patch.mesh = nullptr;
}

void TerrainRenderer::ReleaseAllMeshes()
{
    for (TerrainPatch& patch : m_Patches)
    {
        DeletePatchMesh(patch);
        patch.state = kNotDrawn;
        patch.lastState = kNotDrawn;
    }
}

// Levels lie one after another, finest first, each with half as many patches a side as the one
// before. With m_Levels 2, level 0 takes indices 0 to 15, level 1 takes 16 to 19 and the root is
// 20; patch (1, 1) of level 1 is 16 + 1 * 2 + 1 = 19.
int TerrainRenderer::GetPatchIndex(int x, int y, int level) const
{
    int index = 0;
    for (int j = 0; j < level; ++j)
        index += 1 << (2 * (m_Levels - j));
    return index + y * (1 << (m_Levels - level)) + x;
}

void TerrainRenderer::BuildPatches()
{
    // The root has the highest index, so its index plus one is the patch count, and
    // m_Patches.back() is the root wherever a walk starts.
    const size_t count = static_cast<size_t>(GetPatchIndex(0, 0, m_Levels) + 1);
    // Resizing drops these patches with their mesh pointers, so their meshes must be deleted
    // first.
    for (size_t i = count; i < m_Patches.size(); ++i)
        DeletePatchMesh(m_Patches[i]);
    m_Patches.resize(count);
    TerrainData* data = m_TerrainData;
    for (int k = 0; k <= m_Levels; ++k)
    {
        const int n = 1 << (m_Levels - k);
        for (int y = 0; y < n; ++y)
        {
            for (int x = 0; x < n; ++x)
            {
                TerrainPatch& patch = m_Patches[GetPatchIndex(x, y, k)];
                patch.x = x;
                patch.y = y;
                patch.level = k;
                if (data == nullptr)
                    continue;
                patch.error = data->m_Heightmap.GetPrecomputedError(x, y, k);
                patch.bounds = data->m_Heightmap.GetPatchBounds(x, y, k);
                patch.bounds.m_Center += m_Position;
            }
        }
    }
}

void TerrainRenderer::ReloadPrecomputedError()
{
    Heightmap* heightmap = GetDrawableHeightmap();
    if (heightmap == nullptr)
        return;
    for (TerrainPatch& patch : m_Patches)
        patch.error = heightmap->GetPrecomputedError(patch.x, patch.y, patch.level);
}

void TerrainRenderer::ReloadBounds()
{
    Heightmap* heightmap = GetDrawableHeightmap();
    if (heightmap == nullptr)
        return;
    for (TerrainPatch& patch : m_Patches)
    {
        patch.bounds = heightmap->GetPatchBounds(patch.x, patch.y, patch.level);
        patch.bounds.m_Center += m_Position;
    }
}

// The links are plain pointers and run one way: the other renderer needs its own link back, and a
// link must be cleared before its target is destroyed. Top lies towards larger y.
void TerrainRenderer::SetNeighbors(TerrainRenderer* left, TerrainRenderer* top, TerrainRenderer* right,
                                   TerrainRenderer* bottom)
{
    m_Left = left;
    m_Top = top;
    m_Right = right;
    m_Bottom = bottom;
}

const Heightmap* TerrainRenderer::GetNeighborHeightmap() const
{
    const TerrainData* data = m_TerrainData;
    return data != nullptr ? &data->m_Heightmap : nullptr;
}

// The error is logged once, and again only after ReloadAll has cleared the flag, since the render
// steps ask on each call.
Heightmap* TerrainRenderer::GetDrawableHeightmap()
{
    TerrainData* data = m_TerrainData;
    // A heightmap resized since the patches were built would be read outside its samples; it is
    // drawn again after ReloadAll.
    if (data != nullptr && data->m_Heightmap.GetLevels() == m_Levels && !data->m_Heightmap.GetSamples().empty())
        return &data->m_Heightmap;
    if (!m_ReportedMissingData)
    {
        m_ReportedMissingData = true;
        ErrorString(data == nullptr ? "The terrain renderer's terrain data is missing: nothing is drawn."
                                    : "The terrain's heightmap changed size without a reload: nothing is drawn.");
    }
    return nullptr;
}

// ---- Step 1 ----

void TerrainRenderer::RenderStep1(Camera* camera, int finestLevel, float pixelError, float basemapDistance)
{
    if (camera == nullptr)
    {
        if (!m_ReportedMissingCamera)
        {
            m_ReportedMissingCamera = true;
            ErrorString("A terrain render step was called without a camera: nothing is drawn.");
        }
        SetAllStates(kNotDrawn);
        return;
    }
    const float halfFov = (camera->GetFieldOfView() * 0.5f) / 360.0f * 2.0f * 3.1415927f;
    const float nearPlane = camera->GetNear();
    const float viewportHeight = camera->GetScreenViewportRect().height;
    // The distance per unit of height error at which that error covers pixelError pixels. The near
    // plane cancels out, leaving viewportHeight / (2 * pixelError * tan(halfFov)): a 90 degree
    // field of view, height 1000 and pixelError 5 give 100, so a patch with error 2 need not split
    // beyond 200 units.
    const float errorScale = (nearPlane / std::fabs(nearPlane * std::tan(halfFov))) / (2.0f * pixelError / viewportHeight);
    const Transform* transform = camera->QueryComponent<Transform>();
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    SelectLod(position, errorScale, finestLevel, basemapDistance);
}

void TerrainRenderer::SelectLod(const Vector3f& cameraPosition, float errorScale, int finestLevel, float basemapDistance)
{
    if (GetDrawableHeightmap() == nullptr)
    {
        SetAllStates(kNotDrawn);
        return;
    }
    // Kept after this call because ForceSplit, which a neighbour's step 2 may start, uses these
    // values to decide near or far for the patches it marks drawn.
    m_CameraPosition = cameraPosition;
    m_ErrorScale = errorScale;
    m_SqrBasemapDistance = basemapDistance * basemapDistance;
    // Below 0 a level-0 patch could fail the test with no children to split into; above the root
    // nothing would ever be drawn.
    m_FinestLevel = std::min(std::max(finestLevel, 0), m_Levels);
    SelectPatchLod(m_Patches.back());
}

void TerrainRenderer::SelectPatchLod(TerrainPatch& patch)
{
    const float sqrDistance = SqrDistanceToAABB(m_CameraPosition, patch.bounds);
    const float t = m_ErrorScale * patch.error;
    // Both sides are squared to avoid a square root. An infinite error never passes the distance
    // test, so such a patch splits until m_FinestLevel ends the descent.
    if (t * t < sqrDistance || patch.level == m_FinestLevel)
    {
        patch.state = kDrawn;
        patch.isNear = sqrDistance < m_SqrBasemapDistance;
        SetSubtreeState(patch, kNotDrawn);
        return;
    }
    patch.state = kSplit;
    for (int child = 0; child < 4; ++child)
        SelectPatchLod(GetChild(patch, child));
}

// Sets the descendants, not the patch itself. Stopping at a child already in the state works for
// kNotDrawn, the one state passed in, because nothing below a patch that is not drawn is drawn.
void TerrainRenderer::SetSubtreeState(TerrainPatch& patch, int state)
{
    if (patch.level == 0)
        return;
    for (int c = 0; c < 4; ++c)
    {
        TerrainPatch& child = GetChild(patch, c);
        if (child.state != state)
        {
            child.state = state;
            SetSubtreeState(child, state);
        }
    }
}

// Leaves lastState alone, so step 3 can still find the meshes to release.
void TerrainRenderer::SetAllStates(int state)
{
    for (TerrainPatch& patch : m_Patches)
        patch.state = state;
}

// Bit 0 of child picks the x half and bit 1 the y half: child 3 of patch (1, 2) at level 1 is
// patch (3, 5) at level 0. The patch must be above level 0.
TerrainPatch& TerrainRenderer::GetChild(const TerrainPatch& patch, int child)
{
    return m_Patches[GetPatchIndex(2 * patch.x + (child & 1), 2 * patch.y + (child >> 1), patch.level - 1)];
}

TerrainPatch* TerrainRenderer::GetParent(const TerrainPatch& patch)
{
    if (patch.level >= m_Levels)
        return nullptr;
    return &m_Patches[GetPatchIndex(patch.x / 2, patch.y / 2, patch.level + 1)];
}

// ---- Step 2 ----

TerrainPatch* TerrainRenderer::FindPatch(int x, int y, int level, TerrainRenderer*& owner)
{
    owner = nullptr;
    if (level < 0)
        return nullptr;
    // x or y may lie one patch outside the terrain; the walk then enters the linked renderer and
    // wraps the coordinate. With 4 patches a side on both terrains, x = 4 becomes 0 in m_Right and
    // x = -1 becomes 3 in m_Left. A missing link or a neighbour with too few levels gives null.
    TerrainRenderer* renderer = this;
    for (int step = 0; step <= kMaxBorderSteps && renderer != nullptr && renderer->m_Levels >= level; ++step)
    {
        const int n = 1 << (renderer->m_Levels - level);
        if (x >= 0 && x < n && y >= 0 && y < n)
        {
            owner = renderer;
            return &renderer->m_Patches[renderer->GetPatchIndex(x, y, level)];
        }
        if (x == -1 && renderer->m_Left != nullptr)
        {
            renderer = renderer->m_Left;
            x = n - 1;
        }
        else if (x == n && renderer->m_Right != nullptr)
        {
            renderer = renderer->m_Right;
            x = 0;
        }
        else if (y == n && renderer->m_Top != nullptr)
        {
            renderer = renderer->m_Top;
            y = 0;
        }
        else if (y == -1 && renderer->m_Bottom != nullptr)
        {
            renderer = renderer->m_Bottom;
            y = n - 1;
        }
        else
        {
            return nullptr;
        }
    }
    return nullptr;
}

// Directions are 0 for x - 1, 1 for x + 1, 2 for y + 1 and 3 for y - 1; ComputeNeighbourMask uses
// them as bit positions.
TerrainPatch* TerrainRenderer::GetNeighbourPatch(const TerrainPatch& patch, int direction, TerrainRenderer*& owner)
{
    static const int kStepX[4] = {-1, 1, 0, 0};
    static const int kStepY[4] = {0, 0, 1, -1};
    return FindPatch(patch.x + kStepX[direction], patch.y + kStepY[direction], patch.level, owner);
}

void TerrainRenderer::RenderStep2()
{
    if (GetDrawableHeightmap() == nullptr)
        return;
    FixupNeighbours(m_Patches.back());
}

// Walks down to the drawn patches and checks the same-level neighbour on each side. One that is
// drawn or split needs nothing, nor does one whose parent is drawn, being a single level coarser.
// If the parent is not drawn either, the patch covering that place is at least two levels coarser
// and must be split.
void TerrainRenderer::FixupNeighbours(TerrainPatch& patch)
{
    if (patch.state == kSplit)
    {
        if (patch.level == 0)
            return;
        for (int c = 0; c < 4; ++c)
            FixupNeighbours(GetChild(patch, c));
        return;
    }
    if (patch.state != kDrawn)
        return;
    for (int direction = 0; direction < 4; ++direction)
    {
        TerrainRenderer* owner = nullptr;
        TerrainPatch* neighbour = GetNeighbourPatch(patch, direction, owner);
        if (neighbour == nullptr || neighbour->state != kNotDrawn)
            continue;
        TerrainPatch* ancestor = owner->GetParent(*neighbour);
        if (ancestor != nullptr && ancestor->state == kNotDrawn)
            owner->ForceSplit(*ancestor);
    }
}

// Gets the given patch drawn by splitting the parent that covers it. If the parent is not drawn,
// the recursion splits further up first: for a wanted level 1 patch under a drawn level 3 patch,
// level 3 splits, then level 2.
void TerrainRenderer::ForceSplit(TerrainPatch& patch)
{
    // The root has no parent to split: a neighbour whose step 1 did not run stops here.
    TerrainPatch* parent = GetParent(patch);
    if (parent == nullptr)
        return;
    if (parent->state == kNotDrawn)
        ForceSplit(*parent);
    // A parent that is already split must keep the states of its children, and one still not drawn
    // had nothing above it to split.
    if (parent->state != kDrawn)
        return;
    for (int c = 0; c < 4; ++c)
    {
        TerrainPatch& child = GetChild(*parent, c);
        child.state = kDrawn;
        child.isNear = SqrDistanceToAABB(m_CameraPosition, child.bounds) < m_SqrBasemapDistance;
        SetSubtreeState(child, kNotDrawn);
    }
    // The new patches may now be two levels finer than their own neighbours, so the check spreads
    // outwards, across terrain borders too.
    for (int c = 0; c < 4; ++c)
        FixupNeighbours(GetChild(*parent, c));
    parent->state = kSplit;
}

// ---- Step 3 ----

int TerrainRenderer::ComputeNeighbourMask(const TerrainPatch& patch) const
{
    // A bit is set where there is no neighbour patch or one drawn at the same or a finer level,
    // and clear where a coarser patch covers that side. If only the right side is coarser, the
    // mask is 1 + 4 + 8 = 13.
    int mask = 0;
    for (int direction = 0; direction < 4; ++direction)
    {
        TerrainRenderer* owner = nullptr;
        const TerrainPatch* neighbour = const_cast<TerrainRenderer*>(this)->GetNeighbourPatch(patch, direction, owner);
        if (neighbour == nullptr || neighbour->state != kNotDrawn)
            mask |= 1 << direction;
    }
    return mask;
}

void TerrainRenderer::RenderStep3(Camera* camera, int layer, bool castShadows)
{
    m_QueuedRenderers = 0;
    Heightmap* heightmap = GetDrawableHeightmap();
    if (camera == nullptr && !m_ReportedMissingCamera)
    {
        m_ReportedMissingCamera = true;
        ErrorString("A terrain render step was called without a camera: nothing is drawn.");
    }
    if (camera == nullptr || heightmap == nullptr)
    {
        // Nothing is drawn; meshes of patches no longer drawn go now, as they would for a split.
        SetAllStates(kNotDrawn);
        // With the root not drawn, this walk queues nothing and releases the meshes of the last
        // call.
        if (heightmap != nullptr)
            RenderPatch(m_Patches.back(), *heightmap);
        else
            ReleaseAllMeshes();
        return;
    }
    m_Layer = layer;
    m_Camera = camera;
    m_CastShadows = castShadows;
    m_SplatMaterialArray = m_SplatMaterials->GetSplatMaterials(m_SplatMaterialCount);
    m_BasemapMaterial = m_SplatMaterials->GetBasemapMaterial();
    RenderPatch(m_Patches.back(), *heightmap);
}

// Compares state with lastState, which tells where the last call left meshes: a patch that stays
// drawn reuses its mesh, a newly drawn one makes it, and one no longer drawn gives it up.
// lastState is therefore updated last.
void TerrainRenderer::RenderPatch(TerrainPatch& patch, Heightmap& heightmap)
{
    if (patch.state == kDrawn)
    {
        const int mask = ComputeNeighbourMask(patch);
        if (patch.lastState == kDrawn && patch.mesh != nullptr)
        {
            // Heights edited since the mesh was filled (an edit reaches the patches it touched
            // through their stamps), or still waiting for their level-of-detail update.
            const uint32_t stamp = heightmap.GetPatchChangeStamp(static_cast<int>(&patch - m_Patches.data()));
            if (stamp != patch.meshStamp || patch.error == std::numeric_limits<float>::infinity())
            {
                if (stamp != patch.meshStamp)
                    patch.mesh->SetBounds(heightmap.GetPatchBounds(patch.x, patch.y, patch.level));
                heightmap.UpdatePatchMesh(*patch.mesh, patch.x, patch.y, patch.level, this);
                patch.meshStamp = stamp;
                ++m_VertexRefills;
            }
            // A neighbour's change of level alters the mask even when the heights stay, so indices
            // are renewed separately from vertices.
            if (mask != patch.lastMask)
            {
                Heightmap::UpdatePatchIndices(*patch.mesh, patch.x, patch.y, patch.level, mask);
                patch.lastMask = mask;
            }
        }
        else
        {
            CreatePatchMesh(patch, mask, heightmap);
            patch.lastMask = mask;
        }
        DrawPatch(patch);
        if (patch.lastState == kSplit)
        {
            for (int c = 0; c < 4; ++c)
                ReleaseSubtreeMeshes(GetChild(patch, c));
        }
    }
    else if (patch.state == kSplit)
    {
        if (patch.lastState == kDrawn)
            DeletePatchMesh(patch);
        if (patch.level > 0)
        {
            for (int c = 0; c < 4; ++c)
                RenderPatch(GetChild(patch, c), heightmap);
        }
    }
    else
    {
        // Only the root gets here, when no patch is marked drawn: the walk reaches other patches
        // through split parents, whose children are drawn or split.
        if (patch.lastState == kSplit && patch.level > 0)
        {
            for (int c = 0; c < 4; ++c)
                ReleaseSubtreeMeshes(GetChild(patch, c));
        }
        else if (patch.lastState == kDrawn)
        {
            DeletePatchMesh(patch);
        }
    }
    patch.lastState = patch.state;
}

// Follows lastState because the earlier steps have already overwritten state. A patch that was
// neither drawn nor split has no meshes below it, so the descent ends there.
void TerrainRenderer::ReleaseSubtreeMeshes(TerrainPatch& patch)
{
    if (patch.lastState == kDrawn)
    {
        DeletePatchMesh(patch);
    }
    else if (patch.lastState == kSplit && patch.level > 0)
    {
        for (int c = 0; c < 4; ++c)
            ReleaseSubtreeMeshes(GetChild(patch, c));
    }
    patch.lastState = kNotDrawn;
}

void TerrainRenderer::CreatePatchMesh(TerrainPatch& patch, int mask, Heightmap& heightmap)
{
    DeletePatchMesh(patch);
    Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
    if (mesh == nullptr)
        return;
    mesh->ResetToDefaults();
    mesh->AwakeAfterLoad(kAwakeCreatedAtRunTime);
    mesh->SetHideFlags(kPatchMeshHideFlags);
    mesh->SetBounds(heightmap.GetPatchBounds(patch.x, patch.y, patch.level));
    heightmap.UpdatePatchMesh(*mesh, patch.x, patch.y, patch.level, this);
    // The patch's place in m_Patches serves as its number in the heightmap, so the argument must
    // be the element itself, not a copy.
    patch.meshStamp = heightmap.GetPatchChangeStamp(static_cast<int>(&patch - m_Patches.data()));
    ++m_VertexRefills;
    Heightmap::UpdatePatchIndices(*mesh, patch.x, patch.y, patch.level, mask);
    patch.mesh = mesh;
}

void TerrainRenderer::DrawPatch(TerrainPatch& patch)
{
    if (patch.mesh == nullptr)
        return;
    Matrix4x4f matrix;
    // The mesh bounds queued with this matrix lack m_Position, unlike patch.bounds, which already
    // include it.
    matrix.SetTranslate(m_Position);
    auto queue = [&](Material* material) {
        IntermediateRenderer* renderer = new IntermediateRenderer();
        renderer->Init(matrix, patch.mesh, patch.mesh->GetBounds(), PPtr<Material>(material), m_Layer, m_CastShadows,
                       true, 0);
        // A mesh deleted before the camera draws (the patch split again) must not be drawn.
        patch.mesh->AddIntermediateUser(*renderer);
        renderer->SetLightmapIndexInt(m_LightmapIndex);
        AddIntermediateRenderer(*renderer, m_Camera);
        ++m_QueuedRenderers;
    };
    // A near patch is queued once per splat material, so three materials add three renderers and
    // none adds nothing; a far patch is queued once, with the base map.
    if (patch.isNear)
    {
        for (int i = 0; i < m_SplatMaterialCount; ++i)
            queue(m_SplatMaterialArray[i]);
    }
    else
    {
        queue(m_BasemapMaterial);
    }
}
