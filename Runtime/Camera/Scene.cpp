/*
 * Keeps the registered renderers in two linked lists, one for those matched to the level's decoded
 * visibility data and one for the rest, and culls both. New renderers start in the dynamic list;
 * decoding sets a flag, and the next Cull moves the matching nodes to the PVS list. Cull hands
 * passing nodes to a callback, which may change the lists, so the walks here are built to survive
 * that. Slots whose cull stamp is out of date are released by a separate call.
 */
#include "Runtime/Camera/Scene.h"

#include <algorithm>
#include <memory>

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

QUARN_IMPLEMENT_OBJECT_CLASS(Scene)

namespace
{
// Index of the far plane among the six frustum planes, the one whose distance is replaced for each
// layer.
const int kFarPlane = 5;
// Visible PVS objects are listed on the stack up to this many bytes.
const size_t kStackScratchBytes = 1999;

// The hook must be the one embedded in a SceneNode. A list's head has no owner, so walks compare
// against the head before coming here.
SceneNode& NodeOf(IntrusiveListNode& hook)
{
    return *static_cast<IntrusiveListElement<SceneNode>&>(hook).GetOwner();
}

// Layer mask, the layer's far distance, the frustum and, with a cell, the PVS.
inline bool PassesCull(const SceneNode& node, Plane* planes, uint32_t cullingMask, const float* layerFar,
                       const PotentiallyVisibleSet* pvs, int cell)
{
    // The mask keeps the layer within 0 to 31, valid both for the shift and for the 32 entries of
    // layerFar.
    const int layer = node.layer & 31;
    if ((cullingMask & (1u << layer)) == 0)
        return false;
    // Writes into the planes passed in, so they must be the cull's own copy. The callback that
    // follows receives them with the far distance of this node's layer.
    planes[kFarPlane].m_Distance = layerFar[layer];
    if (!IsAABBInsidePlanes(node.worldAABB, planes))
        return false;
    // A negative cell skips the PVS test, leaving the frustum result to stand.
    if (cell >= 0 && pvs != nullptr)
        return pvs->IsAABBPotentiallyVisible(cell, node.worldAABB.GetMin(), node.worldAABB.GetMax());
    return true;
}
// Calls back for every node of the list that passes the cull. The callback may register,
// unregister or move any renderer (its "OnBecameVisible" handlers run inside it), so the walk keeps
// its place with a bookmark node after the one being visited; other walks pass over bookmarks.
void CullList(IntrusiveList& list, SceneCullCallback callback, void* userData, Plane* planes, uint32_t cullingMask,
              const float* layerFar, const PotentiallyVisibleSet* pvs, int cell, int stamp)
{
    SceneNode bookmark(nullptr);
    IntrusiveListNode* head = &list.GetHead();
    IntrusiveListNode* hook = head->GetNext();
    while (hook != head)
    {
        SceneNode& node = NodeOf(*hook);
        // The renderer is tested first, because a bookmark left by an outer walk has no renderer
        // or bounds to cull.
        if (node.renderer == nullptr || !PassesCull(node, planes, cullingMask, layerFar, pvs, cell))
        {
            hook = hook->GetNext();
            continue;
        }
        // If the visited node is the last one, its next is the head and the bookmark goes to the
        // end of the list.
        IntrusiveList::InsertBefore(*hook->GetNext(), bookmark.sceneHook);
        callback(userData, node, planes, stamp, false);
        // The visited node may be gone by now, so the walk continues from the bookmark alone,
        // which must be unlinked before the next step can insert it again.
        hook = bookmark.sceneHook.GetNext();
        bookmark.sceneHook.Unlink();
    }
}
} // namespace

Scene::Scene(ObjectAllocator& allocator, ObjectCreationMode mode)
    : LevelGameManager(allocator, mode), m_PVSNeedsResolve(false)
{
}

Scene::~Scene()
{
    ClearIntermediateRenderers();
    m_PVS.reset();
    // Nodes belong to their renderers and may outlive the scene; none may stay linked to a list
    // head that is about to disappear or keep an index into its PVS.
    for (IntrusiveList* list : {&m_PVSList, &m_DynamicList})
    {
        for (SceneNode& node : list->Elements<SceneNode>())
            node.pvsIndex = -1;
        list->Clear();
    }
}

template<class TransferFunction>
void Scene::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The order of these calls is the stored layout. The byte array can end at any offset, so the
    // stream is aligned before the object array.
    transfer.Transfer(m_PVSData, "m_PVSData");
    transfer.AlignStream();
    transfer.Transfer(m_PVSObjectsArray, "m_PVSObjectsArray");
}

QUARN_IMPLEMENT_TRANSFER(Scene)

void Scene::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    DecodePVS();
}

void Scene::SetPVSData(const uint8_t* data, size_t size)
{
    // Stores a copy only; the set in use stays as it is until the next decode.
    m_PVSData.assign(data, data + size);
}

void Scene::ClearPVS()
{
    m_PVS.reset();
    for (SceneNode& node : m_PVSList.Elements<SceneNode>())
        node.pvsIndex = -1;
    // The indices are reset first, while the PVS list still tells which nodes have one. Afterwards
    // every registered node is in the dynamic list.
    m_DynamicList.AppendAllFrom(m_PVSList);
    m_PVSNodes.clear();
    m_PVSNeedsResolve = false;
}

bool Scene::ListsARendererTwice() const
{
    std::vector<int32_t> ids;
    ids.reserve(m_PVSObjectsArray.size());
    for (const PPtr<Renderer>& entry : m_PVSObjectsArray)
    {
        // Entries whose renderer is missing are skipped alike, however many there are.
        if (entry.GetInstanceID() != 0)
            ids.push_back(entry.GetInstanceID());
    }
    // Sorting brings equal IDs together: 7, 0, 3, 7 drops the 0, becomes 3, 7, 7, and the
    // neighbouring sevens give true.
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
}

void Scene::DecodePVS()
{
    // Runs before anything can fail, so empty or rejected data leaves no earlier set in force.
    ClearPVS();
    if (m_PVSData.empty())
        return;
    std::unique_ptr<PotentiallyVisibleSet> pvs(new PotentiallyVisibleSet());
    // A renderer's node can stand for one PVS entry only; listed twice, the entry it leaves behind
    // when the renderer goes would point at a renderer that no longer exists.
    const PotentiallyVisibleSet::DecodeResult result =
        ListsARendererTwice() ? PotentiallyVisibleSet::kMalformed
                              : pvs->Decode(m_PVSData.data(), m_PVSData.size(), m_PVSObjectsArray.size());
    switch (result)
    {
    case PotentiallyVisibleSet::kDecoded:
        m_PVS = std::move(pvs);
        // Matching entries to renderers waits for the next Cull, since it can only use renderers
        // that are loaded and registered by then.
        m_PVSNeedsResolve = true;
        break;
    case PotentiallyVisibleSet::kWrongVersion:
        ErrorStringObject("PVS data has an unsupported version; the level is culled without it", GetInstanceID());
        break;
    case PotentiallyVisibleSet::kMalformed:
        ErrorStringObject("PVS data is malformed; the level is culled without it", GetInstanceID());
        break;
    }
}

// Runs once per decode. An entry whose renderer is not loaded or not registered stays null, and a
// renderer registered later remains in the dynamic list, where its bounds are tested against the
// PVS instead.
void Scene::ResolvePVSObjects()
{
    m_PVSNeedsResolve = false;
    m_PVSNodes.assign(m_PVSObjectsArray.size(), nullptr);
    for (size_t i = 0; i < m_PVSObjectsArray.size(); ++i)
    {
        // Only what is loaded already: culling never loads.
        Renderer* renderer = DynamicObjectCast<Renderer>(FindObjectByInstanceID(m_PVSObjectsArray[i].GetInstanceID()));
        if (renderer == nullptr)
            continue;
        SceneNode& node = renderer->GetSceneNode();
        // The array may have changed since it was checked: a node joins the PVS once.
        if (!node.sceneHook.IsInList() || (node.pvsIndex >= 0 && static_cast<size_t>(node.pvsIndex) < i &&
                                           m_PVSNodes[node.pvsIndex] == &node))
            continue;
        // Moves the node out of the dynamic list, so Cull does not meet it twice. Index and array
        // entry are set together, since RemoveRenderer uses one to find the other.
        m_PVSList.PushBack(node.sceneHook);
        node.pvsIndex = static_cast<int32_t>(i);
        m_PVSNodes[i] = &node;
    }
}

void Scene::AddRenderer(BaseRenderer& renderer)
{
    SceneNode& node = renderer.GetSceneNode();
    // Bounds and layer are copied into the node because culling reads only the node; later changes
    // have to come through UpdateRendererBounds and UpdateRendererLayer.
    renderer.GetWorldAABB(node.worldAABB);
    node.slot = nullptr;
    node.renderer = &renderer;
    node.layer = renderer.GetLayer();
    m_DynamicList.PushBack(node.sceneHook);
}

void Scene::RemoveRenderer(SceneNode& node)
{
    if (node.slot != nullptr)
    {
        // The flag must be set before the release, which reads it to decide whether to call
        // BecameInvisible.
        node.slot->flags |= kSceneSlotRemoving;
        ReleaseSceneSlot(node);
    }
    node.sceneHook.Unlink();
    // The index may be left over from an earlier set, so it is checked for range and for really
    // naming this node; otherwise another renderer's entry could be cleared.
    if (node.pvsIndex >= 0 && static_cast<size_t>(node.pvsIndex) < m_PVSNodes.size() &&
        m_PVSNodes[node.pvsIndex] == &node)
        m_PVSNodes[node.pvsIndex] = nullptr;
}

void Scene::UpdateRendererBounds(SceneNode& node)
{
    node.renderer->GetWorldAABB(node.worldAABB);
    // The slot is only marked here; TouchSceneSlot refreshes it when the renderer is next seen.
    // Without a slot nothing is needed, as a new one is filled in when acquired.
    if (node.slot != nullptr)
        node.slot->flags |= kSceneSlotNeedsUpdate;
}

void Scene::UpdateRendererLayer(SceneNode& node)
{
    node.layer = node.renderer->GetLayer();
}

void Scene::ReleaseSlotsOfList(IntrusiveList& list, bool staleOnly, uint16_t stamp)
{
    // The walk takes the list aside and puts each node back before its callback runs, so the
    // callback may register or unregister renderers, this one included.
    IntrusiveList pending;
    // Renderers registered by a callback go into the emptied list, so this walk does not visit
    // them, and one unregistered meanwhile simply leaves whichever list it is in.
    pending.Swap(list);
    while (IntrusiveListNode* hook = pending.GetFirst())
    {
        SceneNode& node = NodeOf(*hook);
        list.PushBack(node.sceneHook);
        if (node.slot != nullptr && (!staleOnly || node.slot->cullStamp != stamp))
            ReleaseSceneSlot(node);
    }
}

void Scene::ReleaseStaleSlots(int stamp)
{
    // Slots store 16 bits of the stamp, so the comparison must use the same cut: frame 65541
    // becomes 5 on both sides.
    const uint16_t stamp16 = static_cast<uint16_t>(stamp);
    ReleaseSlotsOfList(m_PVSList, true, stamp16);
    ReleaseSlotsOfList(m_DynamicList, true, stamp16);
    // Slots released during a render are parked rather than freed; this frees them once no render
    // is in progress.
    FreeParkedSceneSlots();
}

void Scene::ReleaseAllSlots()
{
    // The stamp of 0 is not looked at, because staleOnly is false.
    ReleaseSlotsOfList(m_PVSList, false, 0);
    ReleaseSlotsOfList(m_DynamicList, false, 0);
    FreeParkedSceneSlots();
}

void Scene::AddIntermediateRenderer(BaseRenderer& renderer)
{
    // The renderer must come from new and be queued once, since each entry is deleted when the
    // list is cleared.
    m_IntermediateRenderers.push_back(&renderer);
}

void Scene::ClearIntermediateRenderers()
{
    IntermediateRendererList renderers;
    // The member list is emptied before any destructor runs, so nothing reached from one can find
    // a renderer already deleted.
    renderers.swap(m_IntermediateRenderers);
    for (BaseRenderer* renderer : renderers)
        delete renderer;
}

// Visits the PVS list, then the dynamic list, then the intermediate renderers. With a valid cell
// the PVS list is not walked at all: the cell's own list of visible objects is used instead.
void Scene::Cull(const Vector3f& position, SceneCullCallback callback, void* userData, const Plane* inputPlanes,
                 uint32_t cullingMask, const float* layerFar, const IntermediateRendererList* intermediates,
                 bool usePVS, int stamp)
{
    if (m_PVSNeedsResolve)
        ResolvePVSObjects();
    // The far plane moves per layer; the caller's planes stay as they were.
    Plane planes[6];
    for (int i = 0; i < 6; ++i)
        planes[i] = inputPlanes[i];

    const PotentiallyVisibleSet* pvs = m_PVS.get();
    // Stays -1 without a PVS or when the caller does not want it; culling then rests on layer and
    // frustum alone.
    int cell = -1;
    if (pvs != nullptr && usePVS)
        cell = pvs->FindPVSCell(position);

    if (cell >= 0)
    {
        const size_t count = static_cast<size_t>(pvs->CountVisiblePVSObjects(cell));
        int stackScratch[kStackScratchBytes / sizeof(int)];
        std::unique_ptr<int[]> heapScratch;
        int* visible = stackScratch;
        // The stack array holds 1999 / 4 = 499 four-byte ints. A count of 499 needs 1996 bytes and
        // fits; 500 needs 2000 and goes to the heap.
        if (count * sizeof(int) > kStackScratchBytes)
        {
            heapScratch.reset(new int[count]);
            visible = heapScratch.get();
        }
        const int listed = pvs->ListVisiblePVSObjects(cell, visible);
        for (int i = 0; i < listed; ++i)
        {
            // Decoding checked the indices against the object array; pvsNodes follows its size.
            const size_t index = static_cast<size_t>(visible[i]);
            SceneNode* node = index < m_PVSNodes.size() ? m_PVSNodes[index] : nullptr;
            // The cell's list has already answered the PVS question, so no cell is passed. The
            // node is looked up anew each time, because a callback may have unregistered it and
            // cleared its entry.
            if (node != nullptr && PassesCull(*node, planes, cullingMask, layerFar, nullptr, -1))
                callback(userData, *node, planes, stamp, false);
        }
    }
    else
        CullList(m_PVSList, callback, userData, planes, cullingMask, layerFar, nullptr, -1, stamp);

    // Dynamic renderers have no entry in the PVS, so their bounds are tested against the cell.
    CullList(m_DynamicList, callback, userData, planes, cullingMask, layerFar, pvs, cell, stamp);

    // The scene's own list is always there; the caller's may be null.
    const IntermediateRendererList* intermediateLists[2] = {&m_IntermediateRenderers, intermediates};
    for (const IntermediateRendererList* list : intermediateLists)
    {
        if (list == nullptr)
            continue;
        for (BaseRenderer* renderer : *list)
        {
            SceneNode& node = renderer->GetSceneNode();
            if (PassesCull(node, planes, cullingMask, layerFar, pvs, cell))
                callback(userData, node, planes, stamp, true);
        }
    }
}

// Applies no culling. Unlike CullList it leaves no bookmark, so the callback must not register or
// unregister renderers.
void Scene::ForEachRenderer(SceneNodeCallback callback, void* userData, const IntermediateRendererList* intermediates,
                            void* data)
{
    for (IntrusiveList* list : {&m_PVSList, &m_DynamicList})
    {
        for (SceneNode& node : list->Elements<SceneNode>())
        {
            // Bookmarks of a cull in progress.
            if (node.renderer != nullptr)
                callback(userData, node, false, data);
        }
    }
    const IntermediateRendererList* intermediateLists[2] = {&m_IntermediateRenderers, intermediates};
    for (const IntermediateRendererList* list : intermediateLists)
    {
        if (list == nullptr)
            continue;
        for (BaseRenderer* renderer : *list)
            callback(userData, renderer->GetSceneNode(), true, data);
    }
}

Scene* GetScenePtr()
{
    // kSceneSlot is the manager's index here and has nothing to do with SceneSlot, the
    // per-renderer culling record.
    return static_cast<Scene*>(GetGameManager(kSceneSlot));
}

Scene& GetScene()
{
    // Requires a loaded level; code that may run without one uses GetScenePtr and tests the
    // result.
    return *GetScenePtr();
}
