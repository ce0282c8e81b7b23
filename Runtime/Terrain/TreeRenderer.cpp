/*
 * Draws the trees of one terrain, near ones as meshes and far ones as camera-facing quads textured
 * from the imposter atlas. The instances are sorted into a binary tree of cells split along x or
 * z, with the instance lists held in the leaves. Render walks that tree once per frame, fills the
 * lists of mesh trees, loose billboards and whole-leaf billboards, and then queues intermediate
 * renderers for them. The squared distances set in Render are also read by the shadow pass, so
 * Render has to run before RenderShadowCasters. Cells own their billboard meshes while the list of
 * visible cells holds bare pointers, so that list must be emptied before the cell tree is
 * destroyed.
 */
#include "Runtime/Terrain/TreeRenderer.h"

#include <algorithm>
#include <cmath>

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/PropertySheet.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullingUtility.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/AABBUtility.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/WindZone.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char kBillboardShaderName[] = "Hidden/TerrainEngine/BillboardTree";
const int kMeshHideFlags = 4;
const int kMaterialHideFlags = 13;

// Shader property names used by the billboards, the mesh trees and the light globals. Render
// indexes both arrays by light slot up to kMaxLights, so that constant must not exceed the four
// entries here.
struct TreePropertyNames
{
    FastPropertyName mainTex{"_MainTex"};
    FastPropertyName bendTree{"_TerrainEngineBendTree"};
    FastPropertyName color{"_Color"};
    FastPropertyName cutoff{"_Cutoff"};
    FastPropertyName scale{"_Scale"};
    FastPropertyName squashPlaneNormal{"_SquashPlaneNormal"};
    FastPropertyName squashAmount{"_SquashAmount"};
    FastPropertyName wind{"_Wind"};
    FastPropertyName cameraRight{"_TreeBillboardCameraRight"};
    FastPropertyName cameraUp{"_TreeBillboardCameraUp"};
    FastPropertyName cameraFront{"_TreeBillboardCameraFront"};
    FastPropertyName cameraPos{"_TreeBillboardCameraPos"};
    FastPropertyName distances{"_TreeBillboardDistances"};
    FastPropertyName lightDirections[4] = {FastPropertyName("_TerrainTreeLightDirections0"),
                                           FastPropertyName("_TerrainTreeLightDirections1"),
                                           FastPropertyName("_TerrainTreeLightDirections2"),
                                           FastPropertyName("_TerrainTreeLightDirections3")};
    FastPropertyName lightColors[4] = {
        FastPropertyName("_TerrainTreeLightColors0"), FastPropertyName("_TerrainTreeLightColors1"),
        FastPropertyName("_TerrainTreeLightColors2"), FastPropertyName("_TerrainTreeLightColors3")};
};

const TreePropertyNames& Names()
{
    // Built on the first call instead of during static initialisation, then shared by later calls.
    static const TreePropertyNames s_Names;
    return s_Names;
}

bool IsFinite(float value)
{
    return std::isfinite(value);
}

// Squared distance in the xz plane from a point to a box, 0 when the point is above, below or
// inside it. For a box with x 10..20 and z 0..10, the point x 5, z 13 gives 5 * 5 + 3 * 3 = 34.
// Height is ignored, which matches how the culling measures single trees.
float SqrHorizontalDistance(const Vector3f& point, const AABB& box)
{
    const Vector3f lo = box.GetMin();
    const Vector3f hi = box.GetMax();
    const float dx = point.x < lo.x ? lo.x - point.x : (point.x > hi.x ? point.x - hi.x : 0.0f);
    const float dz = point.z < lo.z ? lo.z - point.z : (point.z > hi.z ? point.z - hi.z : 0.0f);
    return dx * dx + dz * dz;
}

// Strict ordering for back-to-front lists. It reads temporaryDistance, so the list must have been
// filled by one of the cull functions first.
bool FartherFirst(const TreeInstance& a, const TreeInstance& b)
{
    return a.temporaryDistance > b.temporaryDistance;
}

// Falls back to the origin when the camera has no game object or transform.
Vector3f CameraPosition(Camera& camera)
{
    GameObject* object = camera.GetGameObjectPtr();
    Transform* transform = object != nullptr ? object->QueryComponent<Transform>() : nullptr;
    return transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
}

Vector3f CameraForward(Camera& camera)
{
    GameObject* object = camera.GetGameObjectPtr();
    Transform* transform = object != nullptr ? object->QueryComponent<Transform>() : nullptr;
    return transform != nullptr ? transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f)) : Vector3f(0.0f, 0.0f, 1.0f);
}
} // namespace

// The cell owns its billboard mesh; child cells go with their unique_ptrs, so resetting the root
// frees the meshes of the whole tree.
TreeCell::~TreeCell()
{
    if (billboardMesh != nullptr)
        DeleteObject(billboardMesh);
}

// Without a single prototype material the constructor returns before m_Database is set. The null
// database then marks the renderer as inert: Render, RenderShadowCasters, InjectTree and
// ReloadTrees test it and return.
TreeRenderer::TreeRenderer(TreeDatabase& database, const Vector3f& position, int lightmapIndex)
    : m_Position(position), m_LightmapIndex(lightmapIndex)
{
    bool anyMaterial = false;
    for (const auto& data : database.GetTreePrototypeData())
        anyMaterial = anyMaterial || !data->materials.empty();
    if (!anyMaterial)
        return;
    m_Database = &database;
    TerrainData* owner = database.GetOwner();
    // Needed before CreateCells, because tree positions are stored as fractions and become world
    // positions only through this size.
    if (owner != nullptr)
        m_TerrainSize = owner->m_Heightmap.GetSize();
    // Created before the material, which takes its main texture from the imposter.
    m_Imposter.reset(new TreeImposter(m_Database));
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader(kBillboardShaderName) : nullptr;
    if (shader == nullptr)
    {
        // Billboards cannot be drawn; mesh trees still are.
        LogString("Unable to find Hidden/TerrainEngine/BillboardTree shader");
        m_BillboardShaderMissing = true;
    }
    else
    {
        m_BillboardMaterial = Material::CreateMaterial(shader, kMaterialHideFlags);
        if (m_BillboardMaterial != nullptr)
            m_BillboardMaterial->SetTexture(Names().mainTex, m_Imposter->GetTexture());
    }
    if (!database.GetInstances().empty())
        m_Root = CreateCells(database.GetInstances());
}

TreeRenderer::~TreeRenderer()
{
    Cleanup();
}

// May run more than once, since the pointers and lists are left null or empty. The material goes
// before the imposter whose texture it uses, and the cell list is cleared before the root that
// owns those cells. The null database turns later calls into no-ops.
void TreeRenderer::Cleanup()
{
    for (Mesh* mesh : m_LooseBillboardMeshes)
        DeleteObject(mesh);
    m_LooseBillboardMeshes.clear();
    if (m_BillboardMaterial != nullptr)
        DeleteObject(m_BillboardMaterial);
    m_BillboardMaterial = nullptr;
    m_Imposter.reset();
    m_BillboardCells.clear();
    m_MeshTrees.clear();
    m_BillboardTrees.clear();
    m_Root.reset();
    m_Database = nullptr;
}

// The index test matters because the bounds, mesh and billboard code index the prototype list with
// tree.index unchecked. Instances therefore have to pass here before they enter a cell.
bool TreeRenderer::IsDrawable(const TreeInstance& tree) const
{
    if (m_Database == nullptr || tree.index < 0 ||
        tree.index >= static_cast<int>(m_Database->GetTreePrototypeData().size()))
        return false;
    return IsFinite(tree.position.x) && IsFinite(tree.position.y) && IsFinite(tree.position.z) &&
           IsFinite(tree.widthScale) && IsFinite(tree.heightScale);
}

// Scales the fractional position by the terrain size and adds the terrain's origin. With an origin
// x of 100 and a size of 500, a stored x of 0.25 lands at 225.
Vector3f TreeRenderer::GetTreeWorldPosition(const TreeInstance& tree) const
{
    return m_Position + Vector3f(m_TerrainSize.x * tree.position.x, m_TerrainSize.y * tree.position.y,
                                 m_TerrainSize.z * tree.position.z);
}

// Adds the tree's scaled prototype box to the given box. While first is true the box is replaced,
// not grown, so its initial content never leaks into the union; the flag is then cleared, which
// lets BuildCell chain calls over a whole list.
void TreeRenderer::GetTreeWorldBounds(const TreeInstance& tree, AABB& box, bool& first) const
{
    const AABB& mesh = m_Database->GetTreePrototypeData()[tree.index]->bounds;
    // The width scale serves both horizontal axes; trees have no separate depth scale.
    const Vector3f s(tree.widthScale, tree.heightScale, tree.widthScale);
    const Vector3f p = GetTreeWorldPosition(tree);
    const Vector3f lo = mesh.GetMin();
    const Vector3f hi = mesh.GetMax();
    const Vector3f a = p + Vector3f(s.x * lo.x, s.y * lo.y, s.z * lo.z);
    const Vector3f b = p + Vector3f(s.x * hi.x, s.y * hi.y, s.z * hi.z);
    if (first)
    {
        box = AABB(a, Vector3f(0.0f, 0.0f, 0.0f));
        first = false;
    }
    else
        box.Encapsulate(a);
    box.Encapsulate(b);
}

// The box handed to ComputeTreeBend. Unlike GetTreeWorldBounds, it is centred on the tree's
// position, not on the scaled centre of the prototype box, so it is not meant for culling.
AABB TreeRenderer::GetTreeWindBounds(const TreeInstance& tree) const
{
    const AABB& mesh = m_Database->GetTreePrototypeData()[tree.index]->bounds;
    const Vector3f e = mesh.m_Extent;
    return AABB(GetTreeWorldPosition(tree),
                Vector3f(tree.widthScale * e.x, tree.heightScale * e.y, tree.widthScale * e.z));
}

// ---- Cell tree ----

void TreeRenderer::CollectPrototypes(TreeCell& cell) const
{
    cell.prototypes.clear();
    for (const TreeInstance& tree : cell.trees)
        cell.prototypes.push_back(tree.index);
    // std::unique only drops neighbouring duplicates, so the sort has to come first: 3, 1, 3
    // becomes 1, 3, 3 and then 1, 3.
    std::sort(cell.prototypes.begin(), cell.prototypes.end());
    cell.prototypes.erase(std::unique(cell.prototypes.begin(), cell.prototypes.end()), cell.prototypes.end());
}

// Takes the list by value because it filters it and then moves it into the root. Returns null when
// no drawable tree is left, and callers treat a null root as an empty terrain.
std::unique_ptr<TreeCell> TreeRenderer::CreateCells(std::vector<TreeInstance> trees)
{
    // Instances read from a file may name no prototype or carry non-numbers: never drawn.
    trees.erase(std::remove_if(trees.begin(), trees.end(), [this](const TreeInstance& t) { return !IsDrawable(t); }),
                trees.end());
    if (trees.empty())
        return nullptr;
    std::unique_ptr<TreeCell> root(new TreeCell());
    root->trees.swap(trees);
    BuildCell(*root);
    return root;
}

// Recursively splits a cell until its list fits kCellLimit. Bounds and prototypes are computed
// while the cell still holds its trees, since an inner cell gives its list away to its children.
void TreeRenderer::BuildCell(TreeCell& cell)
{
    bool first = true;
    for (const TreeInstance& tree : cell.trees)
        GetTreeWorldBounds(tree, cell.bounds, first);
    CollectPrototypes(cell);
    if (cell.trees.size() <= static_cast<size_t>(kCellLimit))
        return;
    // The split uses the box of the tree positions, not cell.bounds, which also contains the
    // crowns and so may be centred elsewhere.
    AABB positions(GetTreeWorldPosition(cell.trees[0]), Vector3f(0.0f, 0.0f, 0.0f));
    for (const TreeInstance& tree : cell.trees)
        positions.Encapsulate(GetTreeWorldPosition(tree));
    // Splits across the longer horizontal side, with ties going to z. The plane passes through the
    // middle: for x positions from 0 to 100 the distance is -50, so a tree at 60 gives 10 and goes
    // positive, while one at exactly 50 gives 0 and goes negative.
    cell.splitNormal = positions.m_Extent.z < positions.m_Extent.x ? Vector3f(1.0f, 0.0f, 0.0f) : Vector3f(0.0f, 0.0f, 1.0f);
    cell.splitDistance = -Dot(cell.splitNormal, positions.m_Center);
    cell.positive.reset(new TreeCell());
    cell.negative.reset(new TreeCell());
    for (const TreeInstance& tree : cell.trees)
    {
        const bool positive = Dot(cell.splitNormal, GetTreeWorldPosition(tree)) + cell.splitDistance > 0.0f;
        (positive ? cell.positive : cell.negative)->trees.push_back(tree);
    }
    // Swapping with a temporary releases the storage too, which clear() would keep for the life of
    // the inner cell.
    std::vector<TreeInstance>().swap(cell.trees);
    // Trees standing on one spot (a file may plant thousands there) cannot be split by position:
    // halving the list keeps every leaf small, so the build ends and 16-bit indices hold.
    if (cell.positive->trees.empty() || cell.negative->trees.empty())
    {
        std::vector<TreeInstance>& full = cell.positive->trees.empty() ? cell.negative->trees : cell.positive->trees;
        std::vector<TreeInstance>& other = cell.positive->trees.empty() ? cell.positive->trees : cell.negative->trees;
        // The second half must be copied out before resize drops it. A list of 2500 trees becomes
        // two of 1250. The split plane no longer separates the two children in this case.
        other.assign(full.begin() + full.size() / 2, full.end());
        full.resize(full.size() / 2);
    }
    BuildCell(*cell.positive);
    BuildCell(*cell.negative);
}

// Adds one tree to an existing cell tree without rebuilding it. Returns false when the target leaf
// already holds twice kCellLimit; the caller must then rebuild, because the tree was not stored.
// The instance must have passed IsDrawable.
bool TreeRenderer::InsertTree(TreeCell& root, const TreeInstance& tree)
{
    TreeCell* cell = &root;
    AABB treeBox;
    bool first = true;
    GetTreeWorldBounds(tree, treeBox, first);
    const Vector3f position = GetTreeWorldPosition(tree);
    while (true)
    {
        // Bounds grow on the way down, inner cells included; otherwise culling could reject a
        // parent whose new tree is still visible.
        cell->bounds.Encapsulate(treeBox.GetMin());
        cell->bounds.Encapsulate(treeBox.GetMax());
        if (cell->IsLeaf())
            break;
        // Has to be the same test as in BuildCell, including the strict comparison, so that a tree
        // on the plane goes to the negative side in both.
        const bool positive = Dot(cell->splitNormal, position) + cell->splitDistance > 0.0f;
        cell = positive ? cell->positive.get() : cell->negative.get();
    }
    // The old mesh lacks the new tree. State 0 makes UseCellBillboards build a fresh one the next
    // time the leaf is far enough away.
    if (cell->billboardMesh != nullptr)
        DeleteObject(cell->billboardMesh);
    cell->billboardMesh = nullptr;
    cell->billboardState = 0;
    cell->lastSector = -1;
    if (!cell->trees.empty())
    {
        // Insertion never splits a leaf, so a leaf may grow past kCellLimit up to this bound
        // before a full rebuild redistributes its trees.
        if (cell->trees.size() >= static_cast<size_t>(2 * kCellLimit))
            return false;
        cell->trees.push_back(tree);
    }
    else
    {
        cell->trees.push_back(tree);
        // An empty leaf has no box worth extending, so it takes over the box of its first tree.
        cell->bounds = treeBox;
    }
    CollectPrototypes(*cell);
    return true;
}

void TreeRenderer::DeleteCellMeshes(TreeCell* cell)
{
    // The cells' own destructors delete their meshes; only the list refers to them.
    (void)cell;
    m_BillboardCells.clear();
}

// Discards the cells and rebuilds them from the database's current instances, so the database must
// already contain the change that led to this call.
void TreeRenderer::ReloadTrees()
{
    if (m_Database == nullptr)
        return;
    // Must precede the reset, because m_BillboardCells points into the cells about to be
    // destroyed.
    DeleteCellMeshes(m_Root.get());
    m_Root.reset();
    if (!m_Database->GetInstances().empty())
        m_Root = CreateCells(m_Database->GetInstances());
}

void TreeRenderer::InjectTree(const TreeInstance& instance)
{
    if (m_Database == nullptr)
        return;
    if (!IsDrawable(instance))
        return;
    // The fallback reads the instance list again, so this tree shows up after a rebuild only if it
    // is in the database by then.
    if (m_Root == nullptr || !InsertTree(*m_Root, instance))
        ReloadTrees();
}

// The position, radius and prototype arguments are not used: the cells are rebuilt from what the
// database still holds.
void TreeRenderer::RemoveTrees(const Vector3f&, float, int)
{
    ReloadTrees();
}

void TreeRenderer::InvalidateImposters()
{
    if (m_Imposter != nullptr)
        m_Imposter->Invalidate();
}

// ---- Culling ----

bool TreeRenderer::ImpostersSupported() const
{
    return RenderTexture::IsEnabled() && gGraphicsCaps.hasVertexPrograms;
}

// The new imposter has its own texture, so the billboard material must be pointed at it; its
// previous texture belonged to the imposter destroyed here.
void TreeRenderer::ReplaceImposter()
{
    m_Imposter.reset(new TreeImposter(m_Database));
    if (m_BillboardMaterial != nullptr)
        m_BillboardMaterial->SetTexture(Names().mainTex, m_Imposter->GetTexture());
}

// Turns the caller's distances into the squared limits used for culling. With mesh distance 50,
// tree distance 200 and fade 20, meshes reach 70 (4900 squared) and billboards go on to 200 (40000
// squared).
void TreeRenderer::SetDistances(float meshTreeDistance, float treeDistance, float crossFadeLength)
{
    const bool imposters = m_Imposter != nullptr && m_Imposter->IsEnabled();
    if (!imposters)
    {
        // Without imposters nothing can be drawn beyond the mesh range, so both limits coincide
        // and the billboard ranges in CullCell are empty.
        treeDistance = meshTreeDistance;
        crossFadeLength = 0.0f;
    }
    m_MeshDistance = std::min(meshTreeDistance, treeDistance);
    const float gap = std::max(treeDistance - m_MeshDistance, 0.0f);
    // The fade must end within the tree distance. Mesh distance 50, tree distance 60 and a fade of
    // 20 leave a gap of 10, so the fade is cut to 10.
    m_CrossFadeLength = std::min(std::max(crossFadeLength, 0.0f), gap);
    m_TreeDistanceSqr = treeDistance * treeDistance;
    m_FadeEndSqr = (m_MeshDistance + m_CrossFadeLength) * (m_MeshDistance + m_CrossFadeLength);
}

// Places the camera in a 3 by 3 grid around the cell, as seen from above. Columns rise with x,
// rows run from high z to low z, and 4 means the camera is over the cell. A camera beyond the
// maximum x but within the z range gets column 2, row 1, so sector 5.
int TreeRenderer::GetBillboardSector(const TreeCell& cell, const Vector3f& camera)
{
    const Vector3f lo = cell.bounds.GetMin();
    const Vector3f hi = cell.bounds.GetMax();
    const int column = camera.x > hi.x ? 2 : (camera.x > lo.x ? 1 : 0);
    const int row = camera.z > hi.z ? 0 : (camera.z > lo.z ? 1 : 2);
    return column + 3 * row;
}

void TreeRenderer::CullTrees(const Vector3f& cameraPosition, const Plane planes[6])
{
    m_MeshTrees.clear();
    m_BillboardTrees.clear();
    m_BillboardCells.clear();
    CullCell(m_Root.get(), cameraPosition, planes);
}

// Visits the far child by recursion and the near child by looping, so leaves are reached from back
// to front. m_BillboardCells inherits that order, and Render queues the cell meshes in it.
void TreeRenderer::CullCell(TreeCell* cell, const Vector3f& cameraPosition, const Plane planes[6])
{
    while (cell != nullptr)
    {
        const float dh = SqrHorizontalDistance(cameraPosition, cell->bounds);
        if (dh > m_TreeDistanceSqr || !IsAABBInsidePlanes(cell->bounds, planes))
            return;
        if (cell->IsLeaf())
        {
            // If even the closest point of the box is past the fade, no tree in the leaf needs a
            // mesh, and one billboard mesh for the whole leaf replaces the per-tree work.
            if (dh > m_FadeEndSqr)
            {
                cell->currentSector = GetBillboardSector(*cell, cameraPosition);
                // Must run before the sector comparison: when it builds a new mesh it sets
                // lastSector to -1, which forces the index sort that gives the mesh its triangles.
                UseCellBillboards(*cell);
                if (cell->currentSector != cell->lastSector)
                {
                    cell->lastSector = cell->currentSector;
                    SortBillboardIndices(*cell, cell->currentSector);
                }
                return;
            }
            for (TreeInstance& tree : cell->trees)
            {
                AABB box;
                bool first = true;
                GetTreeWorldBounds(tree, box, first);
                if (!IsAABBInsidePlanes(box, planes))
                    continue;
                const Vector3f p = GetTreeWorldPosition(tree);
                const float dx = p.x - cameraPosition.x;
                const float dz = p.z - cameraPosition.z;
                // Squared horizontal distance to the tree's position, stored before the tree is
                // copied into a list. The sorting and the cross-fade in DrawMeshTree read it from
                // the copy.
                tree.temporaryDistance = dx * dx + dz * dz;
                if (tree.temporaryDistance < m_FadeEndSqr)
                    m_MeshTrees.push_back(tree);
                else if (tree.temporaryDistance < m_TreeDistanceSqr)
                    m_BillboardTrees.push_back(tree);
            }
            return;
        }
        const bool cameraPositive = Dot(cell->splitNormal, cameraPosition) + cell->splitDistance > 0.0f;
        TreeCell* nearChild = cameraPositive ? cell->positive.get() : cell->negative.get();
        TreeCell* farChild = cameraPositive ? cell->negative.get() : cell->positive.get();
        CullCell(farChild, cameraPosition, planes);
        cell = nearChild;
    }
}

// Collects trees for the shadow pass into m_MeshTrees. Cells are not tested against the planes,
// because the trees wanted here are the ones outside them. The shadow distance is applied to cell
// boxes, the tree distance to cells and single trees.
void TreeRenderer::CullShadowCasters(TreeCell* cell, const Vector3f& cameraPosition, const Plane planes[6])
{
    while (cell != nullptr)
    {
        if (SqrHorizontalDistance(cameraPosition, cell->bounds) > m_ShadowDistanceSqr ||
            SqrDistanceToAABB(cameraPosition, cell->bounds) > m_TreeDistanceSqr)
            return;
        if (cell->IsLeaf())
        {
            for (TreeInstance& tree : cell->trees)
            {
                const Vector3f p = GetTreeWorldPosition(tree);
                const float dx = p.x - cameraPosition.x;
                const float dz = p.z - cameraPosition.z;
                tree.temporaryDistance = dx * dx + dz * dz;
                if (tree.temporaryDistance >= m_TreeDistanceSqr)
                    continue;
                AABB box;
                bool first = true;
                GetTreeWorldBounds(tree, box, first);
                // The negation is deliberate in effect: a tree whose box touches the view volume
                // is left out here, as CullCell is the one that picks those up.
                if (!IsAABBInsidePlanes(box, planes))
                    m_MeshTrees.push_back(tree);
            }
            return;
        }
        const bool cameraPositive = Dot(cell->splitNormal, cameraPosition) + cell->splitDistance > 0.0f;
        TreeCell* nearChild = cameraPositive ? cell->positive.get() : cell->negative.get();
        TreeCell* farChild = cameraPositive ? cell->negative.get() : cell->positive.get();
        CullShadowCasters(farChild, cameraPosition, planes);
        cell = nearChild;
    }
}

// ---- Billboard meshes ----

Mesh* TreeRenderer::NewBillboardMesh(const char* name)
{
    Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(ClassID::Mesh));
    if (mesh == nullptr)
        return nullptr;
    mesh->ResetToDefaults();
    mesh->AwakeAfterLoad(kAwakeCreatedAtRunTime);
    mesh->SetHideFlags(kMeshHideFlags);
    if (name != nullptr)
        mesh->SetName(name);
    return mesh;
}

// Marks a leaf as drawn this frame and makes sure it has a mesh. State 0 means no usable mesh, 1
// means used by the current cull, and -1, set by Render, means used last frame but not yet reached
// in this one. Going from -1 back to 1 keeps the existing mesh.
void TreeRenderer::UseCellBillboards(TreeCell& cell)
{
    if (cell.billboardState == 0)
    {
        if (cell.billboardMesh != nullptr)
            DeleteObject(cell.billboardMesh);
        cell.billboardMesh = NewBillboardMesh("tree billboard");
        // Built without indices, which SortBillboardIndices supplies for the camera's sector.
        if (cell.billboardMesh != nullptr)
            BuildBillboardMesh(*cell.billboardMesh, cell.trees.data(), cell.trees.size(), false);
        cell.lastSector = -1;
    }
    cell.billboardState = 1;
    m_BillboardCells.push_back(&cell);
}

// Reorders only the indices, so a change of sector leaves the vertices untouched. Trees are drawn
// in order of growing projection on the direction towards the camera, farthest first. In sector 5
// the direction is (1, 0), the key is x, and the trees with the smallest x come first. Sector 4
// has no useful direction and keeps the list order.
void TreeRenderer::SortBillboardIndices(TreeCell& cell, int sector)
{
    static const float kDirections[9][2] = {{-1, 1}, {0, 1}, {1, 1}, {-1, 0}, {0, 0}, {1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    std::vector<int> order(cell.trees.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = static_cast<int>(k);
    if (sector != 4 && sector >= 0 && sector < 9)
    {
        std::vector<float> keys(cell.trees.size());
        for (size_t k = 0; k < keys.size(); ++k)
        {
            // Positions are fractions of the terrain, comparable across the whole terrain.
            const Vector3f& p = cell.trees[k].position;
            keys[k] = p.x * kDirections[sector][0] + p.z * kDirections[sector][1];
        }
        std::stable_sort(order.begin(), order.end(), [&keys](int a, int b) { return keys[a] < keys[b]; });
    }
    // A leaf holds at most 1000 trees, far below the 16-bit limit.
    std::vector<uint16_t> indices;
    indices.reserve(order.size() * 6);
    for (int k : order)
    {
        // Tree k owns vertices 4k to 4k + 3, in the order BuildBillboardMesh writes them: bottom
        // left, bottom right, top left, top right. The two triangles share the edge from 1 to 2.
        const uint16_t v = static_cast<uint16_t>(4 * k);
        const uint16_t quad[6] = {v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 2),
                                  static_cast<uint16_t>(v + 2), static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 3)};
        indices.insert(indices.end(), quad, quad + 6);
    }
    if (cell.billboardMesh != nullptr)
        cell.billboardMesh->SetIndices(indices.data(), static_cast<unsigned>(indices.size()), 0,
                                       kMeshIndices16Bit | kMeshIndicesDontComputeRange);
}

// Writes one quad per tree. The four vertices share the tree's position, and the corner offsets
// travel in the second UV set, so the mesh itself does not depend on the view. Pass withIndices
// when the list is already in drawing order; otherwise the indices must be set afterwards.
void TreeRenderer::BuildBillboardMesh(Mesh& mesh, const TreeInstance* trees, size_t count, bool withIndices)
{
    std::vector<Vector3f> positions(count * 4);
    std::vector<Vector2f> uv0(count * 4);
    std::vector<Vector2f> uv1(count * 4);
    std::vector<ColorRGBAf> colors(count * 4);
    AABB bounds;
    bool first = true;
    const std::vector<Rectf> empty;
    const std::vector<Rectf>& areas = m_Imposter != nullptr ? m_Imposter->GetAreas() : empty;
    const auto& prototypes = m_Database->GetTreePrototypeData();
    for (size_t k = 0; k < count; ++k)
    {
        const TreeInstance& tree = trees[k];
        const TreePrototypeData& data = *prototypes[tree.index];
        // A prototype without an atlas cell gets a default rectangle instead of an out-of-range
        // read.
        const Rectf area = static_cast<size_t>(tree.index) < areas.size() ? areas[tree.index] : Rectf();
        const float h = data.treeHeight;
        const float top = data.treeVisibleHeight;
        const float w = data.treeWidth;
        const float ws = tree.widthScale;
        const float hs = tree.heightScale;
        const float s = std::max(w, h);
        // Pads a prototype that is wider than tall to a square. Width 6, height 4 and visible
        // height 3.5 at scale 1 give s = 6 and pad = 1, so the quad runs from 1.5 below the tree's
        // position to 4.5 above it, 6 in total. When the height is the larger side, pad is 0.
        const float pad = 0.5f * (s - h);
        const float a = 0.5f * w * ws;
        const float b = 0.5f * ws * s;
        const float u = (top + pad) * hs;
        const float l = (pad + h - top) * hs;
        const Vector3f p = GetTreeWorldPosition(tree);
        const ColorRGBAf color(tree.color.r / 255.0f * (tree.lightmapColor.r / 255.0f),
                               tree.color.g / 255.0f * (tree.lightmapColor.g / 255.0f),
                               tree.color.b / 255.0f * (tree.lightmapColor.b / 255.0f),
                               tree.color.a / 255.0f * (tree.lightmapColor.a / 255.0f));
        const size_t v = 4 * k;
        for (int i = 0; i < 4; ++i)
        {
            positions[v + i] = p;
            colors[v + i] = color;
        }
        // The first UV set holds the horizontal atlas coordinate in x and a signed half size in y,
        // not a normalised vertical coordinate.
        uv0[v + 0] = Vector2f(area.x, -b);
        uv0[v + 1] = Vector2f(area.x + area.width, -b);
        uv0[v + 2] = Vector2f(area.x, b);
        uv0[v + 3] = Vector2f(area.x + area.width, b);
        uv1[v + 0] = Vector2f(-a, -l);
        uv1[v + 1] = Vector2f(a, -l);
        uv1[v + 2] = Vector2f(-a, u);
        uv1[v + 3] = Vector2f(a, u);
        // The vertices alone would give a box without any size, so the bounds are built from the
        // tree's dimensions. The half width is used for x and z, because the quad may face any
        // horizontal direction.
        const AABB box(p + Vector3f(0.0f, (top - 0.5f * h) * hs, 0.0f), Vector3f(a, 0.5f * h * hs, a));
        if (first)
        {
            bounds = box;
            first = false;
        }
        else
        {
            bounds.Encapsulate(box.GetMin());
            bounds.Encapsulate(box.GetMax());
        }
    }
    const int vertexCount = static_cast<int>(count * 4);
    mesh.Clear();
    mesh.SetVertices(positions.data(), vertexCount);
    mesh.SetUV(uv0.data(), vertexCount);
    mesh.SetUV1(uv1.data(), vertexCount);
    mesh.SetColors(colors.data(), vertexCount);
    mesh.SetBounds(first ? AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f)) : bounds);
    if (withIndices)
    {
        std::vector<uint16_t> indices;
        indices.reserve(count * 6);
        for (size_t k = 0; k < count; ++k)
        {
            const uint16_t v = static_cast<uint16_t>(4 * k);
            const uint16_t quad[6] = {v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 2),
                                      static_cast<uint16_t>(v + 2), static_cast<uint16_t>(v + 1),
                                      static_cast<uint16_t>(v + 3)};
            indices.insert(indices.end(), quad, quad + 6);
        }
        mesh.SetIndices(indices.data(), static_cast<unsigned>(indices.size()), 0,
                        kMeshIndices16Bit | kMeshIndicesDontComputeRange);
    }
}

// Fills the property block that DrawBillboardMesh attaches, so it has to run first, and after the
// imposter's Update, which may change the camera matrix and the squash values. The two squash
// values ride in the spare w components: s2 with the up vector, s1 with the position.
void TreeRenderer::SetBillboardShaderParams(Camera& camera)
{
    if (m_Imposter == nullptr || !m_Imposter->IsEnabled())
        return;
    const TreePropertyNames& names = Names();
    const Matrix4x4f& matrix = m_Imposter->GetCameraMatrix();
    float s1 = 0.0f;
    float s2 = 0.0f;
    m_Imposter->GetSquashParams(s1, s2);
    const Vector3f right = matrix.GetAxisX();
    const Vector3f up = matrix.GetAxisY();
    const Vector3f front = matrix.GetAxisZ();
    const Vector3f position = CameraPosition(camera);
    m_PropertyBlock.Clear();
    m_PropertyBlock.AddVector(names.cameraRight, Vector4f(right.x, right.y, right.z, 0.0f));
    m_PropertyBlock.AddVector(names.cameraUp, Vector4f(up.x, up.y, up.z, s2));
    m_PropertyBlock.AddVector(names.cameraFront, Vector4f(front.x, front.y, front.z, 0.0f));
    m_PropertyBlock.AddVector(names.cameraPos, Vector4f(position.x, position.y, position.z, s1));
    m_PropertyBlock.AddVector(names.distances, Vector4f(m_TreeDistanceSqr, 0.0f, 0.0f, 0.0f));
}

// Queues one billboard mesh. The identity matrix fits because BuildBillboardMesh writes world
// positions.
void TreeRenderer::DrawBillboardMesh(Mesh& mesh, Camera& camera, int layer)
{
    IntermediateRenderer* renderer = new IntermediateRenderer();
    renderer->Init(Matrix4x4f::identity, &mesh, mesh.GetBounds(), PPtr<Material>(m_BillboardMaterial), layer, true,
                   true, 0);
    mesh.AddIntermediateUser(*renderer);
    renderer->SetCustomProperties(m_PropertyBlock);
    AddIntermediateRenderer(*renderer, &camera);
    ++m_QueuedCount;
}

// Queues one renderer per submesh of a single tree. Outside the shadow pass the tree is flattened
// and its bending fades out as it nears the billboard range, so the change to a quad is less
// abrupt. It relies on temporaryDistance from the preceding cull.
void TreeRenderer::DrawMeshTree(const TreeInstance& tree, Camera& camera, int layer, float time, float squashBase,
                                bool shadowPass)
{
    const TreePrototypeData& data = *m_Database->GetTreePrototypeData()[tree.index];
    Mesh* mesh = data.mesh;
    if (mesh == nullptr)
        return;
    const TreePropertyNames& names = Names();
    float t = 1.0f;
    // With no fade length the division below would be by zero; t then stays 1 and the tree keeps
    // its full shape.
    if (!shadowPass && std::fabs(m_CrossFadeLength) >= 0.000001f)
    {
        // Runs from 1 at the mesh distance to 0 at the end of the fade, then is smoothed. With
        // mesh distance 50 and fade 20, a tree at 65 gets 5 / 20 = 0.25, and the smoothing turns
        // that into 0.1875 - 0.03125 = 0.156.
        t = (m_MeshDistance + m_CrossFadeLength - std::sqrt(tree.temporaryDistance)) / m_CrossFadeLength;
        t = std::min(std::max(t, 0.0f), 1.0f);
        t = 3.0f * t * t - 2.0f * t * t * t;
    }
    const bool fullyIn = shadowPass || t >= 1.0f;
    const TreeBend bend = ComputeTreeBend(GetTreeWindBounds(tree), data.bendFactor * (shadowPass ? 1.0f : t), time);
    Matrix4x4f matrix;
    // Only the translation goes into the matrix. The tree's scale is passed to the shader as a
    // property, which is why the bounds below are scaled by hand.
    matrix.SetTranslate(GetTreeWorldPosition(tree));
    const ColorRGBAf tint((tree.color.r * tree.lightmapColor.r / 255) / 255.0f,
                          (tree.color.g * tree.lightmapColor.g / 255) / 255.0f,
                          (tree.color.b * tree.lightmapColor.b / 255) / 255.0f,
                          (tree.color.a * tree.lightmapColor.a / 255) / 255.0f);
    const Vector3f forward = CameraForward(camera);
    // Limited to submeshes that have a material and materials that have a submesh. The colors and
    // inverseAlphaCutoff arrays are read with the same index, so they must be at least this long.
    const int submeshes = std::min(static_cast<int>(data.materials.size()), mesh->GetSubMeshCount());
    const Vector4f scale(tree.widthScale, tree.heightScale, tree.widthScale, 1.0f);
    const Vector4f wind(bend.wind.x, bend.wind.y, bend.wind.z, bend.wind.w);
    AABB bounds = mesh->GetBounds();
    // Moves the centre so that the bottom of the box stays put while its height is scaled. A
    // centre of 5 with extent 5 at height scale 2 becomes centre 10 with extent 10, so the box
    // spans 0 to 20 instead of 0 to 10.
    bounds.m_Center.y += bounds.m_Extent.y * (tree.heightScale - 1.0f);
    bounds.m_Extent = Vector3f(bounds.m_Extent.x * tree.widthScale, bounds.m_Extent.y * tree.heightScale,
                               bounds.m_Extent.z * tree.widthScale);
    for (int i = 0; i < submeshes; ++i)
    {
        m_TreeBlock.Clear();
        m_TreeBlock.AddMatrix(names.bendTree, bend.matrix);
        if (shadowPass)
        {
            m_TreeBlock.AddFloat(names.cutoff, 0.525f);
            m_TreeBlock.AddVector(names.scale, scale);
            m_TreeBlock.AddVector(names.wind, wind);
        }
        else
        {
            const ColorRGBAf& c = data.colors[i];
            m_TreeBlock.AddVector(names.color, Vector4f(c.r * tint.r, c.g * tint.g, c.b * tint.b, c.a * tint.a));
            m_TreeBlock.AddFloat(names.cutoff, 0.5f / data.inverseAlphaCutoff[i]);
            m_TreeBlock.AddVector(names.scale, scale);
            // The plane faces along the camera's view, and w is half the tree's scaled width times
            // squashBase: width 4, scale 1.5 and squashBase 1 give 3.
            m_TreeBlock.AddVector(names.squashPlaneNormal,
                                  Vector4f(forward.x, forward.y, forward.z,
                                           0.5f * data.treeWidth * tree.widthScale * squashBase));
            // Never reaches 0: a fully faded tree keeps 4 percent of the amount, and t = 0.156
            // gives about 0.19.
            m_TreeBlock.AddFloat(names.squashAmount, t + (1.0f - t) * 0.04f);
            m_TreeBlock.AddVector(names.wind, wind);
        }
        Material* material = data.materials[i];
        IntermediateRenderer* renderer = new IntermediateRenderer();
        renderer->Init(matrix, mesh, bounds, PPtr<Material>(material), layer, fullyIn, fullyIn, i);
        mesh->AddIntermediateUser(*renderer);
        renderer->SetCustomProperties(m_TreeBlock);
        renderer->SetLightmapIndexInt(m_LightmapIndex == -1 ? -1 : 254);
        AddIntermediateRenderer(*renderer, &camera);
        ++m_QueuedCount;
    }
}

// ---- Frames ----

void TreeRenderer::Render(Camera& camera, Light* const* lights, int lightCount, float meshTreeDistance,
                          float treeDistance, float crossFadeLength, int maxMeshTrees, int layer)
{
    m_QueuedCount = 0;
    if (m_Root == nullptr || m_Database == nullptr)
        return;
    // Support is checked again on each call, so the imposter is replaced when render textures
    // become available or stop being so.
    if (m_Imposter == nullptr || ImpostersSupported() != m_Imposter->IsEnabled())
        ReplaceImposter();
    const bool imposters = m_Imposter->IsEnabled();
    SetDistances(meshTreeDistance, treeDistance, crossFadeLength);

    const Vector3f cameraPosition = CameraPosition(camera);
    Plane planes[kFrustumPlaneCount];
    ExtractProjectionPlanes(camera.GetWorldToClipMatrix(), planes);
    for (TreeCell* cell : m_BillboardCells)
    {
        // Leaves used last frame are marked -1. The cull sets those it reaches back to 1, and the
        // ones still at -1 afterwards lose their mesh.
        if (cell->billboardState == 1)
            cell->billboardState = -1;
    }
    std::vector<TreeCell*> previous;
    // The old list must be taken out first, because CullTrees clears m_BillboardCells and the
    // unused meshes could then no longer be found.
    previous.swap(m_BillboardCells);
    CullTrees(cameraPosition, planes);
    for (TreeCell* cell : previous)
    {
        if (cell->billboardState == -1)
        {
            if (cell->billboardMesh != nullptr)
                DeleteObject(cell->billboardMesh);
            cell->billboardMesh = nullptr;
            cell->billboardState = 0;
        }
    }

    std::stable_sort(m_MeshTrees.begin(), m_MeshTrees.end(), FartherFirst);
    const size_t maxMesh = static_cast<size_t>(std::max(maxMeshTrees, 0));
    // The list is sorted farthest first, so its front holds the trees to give up. With 120 mesh
    // trees and a limit of 100, the 20 farthest become billboards. A negative limit counts as 0.
    if (m_MeshTrees.size() > maxMesh)
    {
        const size_t surplus = m_MeshTrees.size() - maxMesh;
        m_BillboardTrees.insert(m_BillboardTrees.end(), m_MeshTrees.begin(), m_MeshTrees.begin() + surplus);
        m_MeshTrees.erase(m_MeshTrees.begin(), m_MeshTrees.begin() + surplus);
    }
    // Sorted only after the surplus was added, since those trees are nearer than the ones the cull
    // put in this list.
    std::stable_sort(m_BillboardTrees.begin(), m_BillboardTrees.end(), FartherFirst);

    const TreePropertyNames& names = Names();
    PropertySheet* globals = GetGlobalProperties();
    const int used = std::min(std::max(lightCount, 0), kMaxLights);
    for (int i = 0; i < kMaxLights && globals != nullptr; ++i)
    {
        if (i >= used || lights == nullptr || lights[i] == nullptr)
        {
            // An unused slot gets a black colour so that a light from an earlier frame does not
            // linger; its direction is left as it was.
            globals->SetVector(names.lightColors[i], Vector4f(0.0f, 0.0f, 0.0f, 0.0f));
            continue;
        }
        const Light& light = *lights[i];
        GameObject* object = light.GetGameObjectPtr();
        Transform* transform = object != nullptr ? object->QueryComponent<Transform>() : nullptr;
        const Quaternionf q = transform != nullptr ? transform->GetRotation() : Quaternionf::identity();
        const Vector3f d = RotateVectorByQuaternion(q, Vector3f(0.0f, 0.0f, 1.0f));
        // The light shines along its local z axis, and the negated vector points back towards it:
        // an unrotated light gives (0, 0, -1).
        globals->SetVector(names.lightDirections[i], Vector4f(-d.x, -d.y, -d.z, 0.0f));
        const ColorRGBAf& c = light.GetColor();
        const float k = light.GetIntensity();
        globals->SetVector(names.lightColors[i], Vector4f(c.r * k, c.g * k, c.b * k, c.a * k));
    }
    if (RenderSettings* settings = GetRenderSettings())
    {
        const ColorRGBAf& ambient = settings->GetAmbientLight();
        const float values[4] = {ambient.r * 0.5f, ambient.g * 0.5f, ambient.b * 0.5f, ambient.a * 0.5f};
        GetGfxDevice().SetAmbient(values);
    }

    if (imposters)
        m_Imposter->Update(camera);
    SetBillboardShaderParams(camera);

    const bool drawBillboards = imposters && m_BillboardMaterial != nullptr;
    if (drawBillboards)
    {
        for (TreeCell* cell : m_BillboardCells)
        {
            if (cell->billboardMesh != nullptr)
                DrawBillboardMesh(*cell->billboardMesh, camera, layer);
        }
    }
    // The loose billboards go into meshes of at most 16,383 trees so 16-bit indices never wrap.
    size_t meshesUsed = 0;
    if (drawBillboards && !m_BillboardTrees.empty())
    {
        for (size_t start = 0; start < m_BillboardTrees.size(); start += kMaxTreesPerBillboardMesh)
        {
            const size_t count = std::min(m_BillboardTrees.size() - start, static_cast<size_t>(kMaxTreesPerBillboardMesh));
            // Meshes from earlier frames are reused in order and a new one is made only when they
            // run out. 20,000 trees need two, with 16,383 and 3,617 trees. If creation fails, the
            // remaining billboards are left out for this frame.
            if (meshesUsed == m_LooseBillboardMeshes.size())
            {
                Mesh* mesh = NewBillboardMesh(nullptr);
                if (mesh == nullptr)
                    break;
                m_LooseBillboardMeshes.push_back(mesh);
            }
            Mesh& mesh = *m_LooseBillboardMeshes[meshesUsed++];
            BuildBillboardMesh(mesh, m_BillboardTrees.data() + start, count, true);
            DrawBillboardMesh(mesh, camera, layer);
        }
    }
    // Frees meshes this frame did not need but keeps one, so that a few loose billboards coming
    // and going do not create and destroy a mesh each time.
    while (m_LooseBillboardMeshes.size() > std::max<size_t>(meshesUsed, 1))
    {
        DeleteObject(m_LooseBillboardMeshes.back());
        m_LooseBillboardMeshes.pop_back();
    }

    TimeManager* timeManager = GetTimeManager();
    const float time = timeManager != nullptr ? static_cast<float>(timeManager->GetCurTime()) : 0.0f;
    float squashBase = 1.0f;
    if (imposters)
    {
        float s1 = 0.0f;
        // Only the second squash value is wanted here. Without imposters squashBase stays 1, so
        // the plane offset is simply half the tree's width.
        m_Imposter->GetSquashParams(s1, squashBase);
    }
    for (const TreeInstance& tree : m_MeshTrees)
        DrawMeshTree(tree, camera, layer, time, squashBase, false);
}

// Queues shadow-casting trees outside the camera's view. It reuses m_MeshTrees, overwriting what
// Render left there, and depends on the tree distance Render stored last.
void TreeRenderer::RenderShadowCasters(Camera& camera, float shadowDistance, int maxCasters, int layer)
{
    m_QueuedCount = 0;
    if (m_Root == nullptr || m_Database == nullptr)
        return;
    m_ShadowDistanceSqr = shadowDistance * shadowDistance;
    const Vector3f cameraPosition = CameraPosition(camera);
    Plane planes[kFrustumPlaneCount];
    ExtractProjectionPlanes(camera.GetWorldToClipMatrix(), planes);
    m_MeshTrees.clear();
    CullShadowCasters(m_Root.get(), cameraPosition, planes);
    const size_t maximum = static_cast<size_t>(std::max(maxCasters, 0));
    // The sort is only worth doing when something must be cut. The farthest casters are dropped
    // altogether; unlike in Render, they do not turn into billboards.
    if (m_MeshTrees.size() > maximum)
    {
        std::stable_sort(m_MeshTrees.begin(), m_MeshTrees.end(), FartherFirst);
        m_MeshTrees.erase(m_MeshTrees.begin(), m_MeshTrees.begin() + (m_MeshTrees.size() - maximum));
    }
    SetBillboardShaderParams(camera);
    TimeManager* timeManager = GetTimeManager();
    const float time = timeManager != nullptr ? static_cast<float>(timeManager->GetCurTime()) : 0.0f;
    for (const TreeInstance& tree : m_MeshTrees)
        DrawMeshTree(tree, camera, layer, time, 1.0f, true);
}
