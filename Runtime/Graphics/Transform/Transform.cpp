#include "Runtime/Graphics/Transform/Transform.h"

#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/ProcessorSSE.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"
#include "Runtime/Utilities/LogAssert.h"

QUARN_IMPLEMENT_OBJECT_CLASS(Transform)

namespace
{
// 180/π and π/180 as single-precision floats.
const float kRadiansToDegrees = 57.29578f;
const float kDegreesToRadians = 0.017453292f;
const float kScaleTypeEpsilon = 0.0001f;
// Below this a scale component inverts to 0, and an axis is too short to rotate about.
const float kScaleInverseEpsilon = 0.00001f;
const float kAxisSqrLengthEpsilon = 0.00001f;
const int kMaxFindDepth = 2000;

// The parent is hidden and, unlike the children, not followed when collecting dependencies; a
// cloning remap clears it when the parent is not among the cloned objects.
const uint32_t kFatherMetaFlags = kHideInEditorMask | kClearUnmappedReferenceMask | 0x10000;

// How deep path searches are nested right now, over all transforms.
int s_FindChildDepth = 0;

class FindDepthGuard
{
public:
    FindDepthGuard() { ++s_FindChildDepth; }
    ~FindDepthGuard() { --s_FindChildDepth; }
    FindDepthGuard(const FindDepthGuard&) = delete;
    FindDepthGuard& operator=(const FindDepthGuard&) = delete;
    bool IsTooDeep() const { return s_FindChildDepth > kMaxFindDepth; }
};

// A reference that resolves to an object of another class (possible only with corrupt data) is
// logged and becomes null for good, so every resolved word in a hierarchy is known to be a
// transform.
Transform* ResolveTransform(TaggedObjectPtr& reference, const Object& holder, const char* fieldName)
{
    if (reference.IsResolved())
        return static_cast<Transform*>(reinterpret_cast<Object*>(reference.GetWord()));
    return static_cast<Transform*>(reference.ResolveChecked(ClassID::Transform, holder, fieldName));
}

// Compares without resolving, so nothing is loaded and no other object is touched.
bool RefersTo(const TaggedObjectPtr& reference, const Object* object)
{
    if (reference.IsResolved())
        return reference.GetWord() == reinterpret_cast<uintptr_t>(object);
    return reference.GetInstanceID() == object->GetInstanceID();
}

// The transform a reference names when it is in memory, without resolving or loading: a resolved
// reference holds its address; an instance ID is looked up in the map.
Transform* FindInMemory(const TaggedObjectPtr& reference)
{
    if (reference.IsNull())
        return nullptr;
    if (reference.IsResolved())
        return static_cast<Transform*>(reinterpret_cast<Object*>(reference.GetWord()));
    return DynamicObjectCast<Transform>(FindObjectByInstanceID(reference.GetInstanceID()));
}

TaggedObjectPtr MakeReference(Transform* transform)
{
    TaggedObjectPtr reference;
    reference.SetObject(transform);
    return reference;
}

// Hierarchies read from files may be any number of levels deep, so no walk over one spends a call
// per level: each keeps its own stack. Its first entries live inline, so the usual shallow walk
// allocates nothing; a deep one grows on the heap instead of on the thread's stack, in a block the
// previous deep walk of its kind on the thread left behind, so repeated deep walks neither allocate
// nor touch fresh pages.
template <class T, size_t kInlineCount>
class WalkStack
{
public:
    WalkStack() = default;
    WalkStack(const WalkStack&) = delete;
    WalkStack& operator=(const WalkStack&) = delete;
    ~WalkStack()
    {
        if (m_Heap.capacity() == 0)
            return;
        std::vector<T>& spare = SpareHeap();
        if (m_Heap.capacity() > spare.capacity())
        {
            m_Heap.clear();
            spare.swap(m_Heap);
        }
    }

    bool Empty() const { return m_Count == 0; }
    size_t Size() const { return m_Count; }
    T& operator[](size_t index) { return m_Heap.empty() ? m_Inline[index] : m_Heap[index]; }
    T& Back() { return (*this)[m_Count - 1]; }
    void Push(const T& value)
    {
        if (m_Heap.empty() && m_Count < kInlineCount)
            m_Inline[m_Count++] = value;
        else
            PushOnHeap(value);
    }
    void Pop()
    {
        --m_Count;
        if (!m_Heap.empty())
            m_Heap.pop_back();
    }
    void Truncate(size_t count)
    {
        while (m_Count > count)
            Pop();
    }

private:
    static std::vector<T>& SpareHeap()
    {
        static thread_local std::vector<T> spare;
        return spare;
    }

    void PushOnHeap(const T& value)
    {
        if (m_Heap.empty())
        {
            if (m_Heap.capacity() == 0)
                m_Heap.swap(SpareHeap());
            m_Heap.assign(m_Inline, m_Inline + m_Count);
        }
        m_Heap.push_back(value);
        ++m_Count;
    }

    T m_Inline[kInlineCount];
    std::vector<T> m_Heap;
    size_t m_Count = 0;
};

// Counts the calls out of a hierarchy walk into code that may change or destroy the hierarchy:
// message handlers, the recomputation of a game object's supported messages, loading on demand.
// While it is unchanged a walk may go on using the transforms on its stack by address; after a
// change it looks each one up again by instance ID before reading it, and leaves a destroyed one
// with its subtree.
uint32_t s_CallOutCount = 0;

// The counts that the facts walks leave on transforms (m_InvalidSubtreeAt and the others) are
// taken at; a fact holds while its count is current. The cache-validity count moves whenever
// something may give a subtree that was wholly invalid a valid matrix cache: a cache is computed, a
// child list gains an entry, a transform is read or remapped. The hierarchy count moves with it,
// and also whenever a transform joins a game object that listens, which may give a subtree a
// listening game object (a subtree is quiet only while its caches are invalid too). Both include
// the count of transfers, the one part that may move on the loading thread.
//
// The parent-link count moves whenever a parent reference that a walk up the hierarchy may have
// followed changes. A transform no such walk has reached yet (one just read, the commonest thing a
// load makes) lies on no chain that was checked, so reading its links moves nothing: loading a
// hierarchy one object after another keeps every chain checked before it, and checking each new
// level costs a step instead of a walk to the root. A reference that failed to resolve stays null,
// so a checked chain never grows by an object loaded later. All counts start at 1, so the zero a
// transform is created with never holds.
// Moved by the main thread, which does everything but reading.
uint64_t s_CacheValidityChangeCount = 1;
uint64_t s_ListenerJoinCount = 0;
uint64_t s_ParentLinkChangeCount = 1;
// Moved by transfers, which may run on the loading thread: every transfer, and those that replace
// the parent reference of a transform a walk up the hierarchy has reached.
std::atomic<uint64_t> s_TransferCount(0);
std::atomic<uint64_t> s_WalkedParentTransferCount(0);

uint64_t CacheValidityChangeCount()
{
    return s_CacheValidityChangeCount + s_TransferCount.load(std::memory_order_relaxed);
}

uint64_t HierarchyChangeCount()
{
    return CacheValidityChangeCount() + s_ListenerJoinCount;
}

void CountHierarchyChange()
{
    ++s_CacheValidityChangeCount;
}

uint64_t ParentLinkChangeCount()
{
    return s_ParentLinkChangeCount + s_WalkedParentTransferCount.load(std::memory_order_relaxed);
}

void CountParentLinkChange()
{
    ++s_ParentLinkChangeCount;
}

// A game object whose components may handle "OnTransformChanged", or whose mask is not known.
bool MayListenToTransformChanges(const GameObject* gameObject)
{
    if (gameObject == nullptr)
        return false;
    const int supported = gameObject->GetSupportedMessages();
    return supported == -1 || (supported & kScaleChanged) != 0;
}

// A transform on a walk's stack and the next of its children to visit.
struct HierarchyFrame
{
    static const uint32_t kCountUnread = ~0u;

    static HierarchyFrame Of(Transform& transform, int mask = 0)
    {
        return HierarchyFrame{&transform, 0, 0, transform.GetInstanceID(), s_CallOutCount, 0, 0, kCountUnread, mask,
                              false, false};
    }

    // The transform, or null when it was destroyed since it was last looked at.
    Transform* Check()
    {
        if (checkedAt != s_CallOutCount)
        {
            if (FindObjectByInstanceID(instanceID) != transform)
                return nullptr;
            checkedAt = s_CallOutCount;
        }
        return transform;
    }

    Transform* transform;
    // For notifications: the counts when the transform was reached.
    uint64_t hierarchyAt;
    uint64_t messagesAt;
    int32_t instanceID;
    // s_CallOutCount when the address was last known to be good.
    uint32_t checkedAt;
    uint32_t next;
    // Walks that call out keep the child list as it was stored when the transform's own turn was
    // over, in one array shared by the whole stack: these are the children visited, each one that
    // is still listed when its turn comes.
    uint32_t firstChild;
    uint32_t count;
    // The mask this transform was notified with.
    int mask;
    // For notifications: whether some game object of the subtree may have listened.
    bool heard;
    // The child list was copied to the shared array.
    bool listed;
};

typedef WalkStack<uintptr_t, 64> ChildSnapshot;

// 1/s per component, 0 where |s| is at most 0.00001.
Vector3f InverseScaleSafe(const Vector3f& scale)
{
    Vector3f inverse;
    for (int i = 0; i < 3; ++i)
        inverse[i] = std::fabs(scale[i]) > kScaleInverseEpsilon ? 1.0f / scale[i] : 0.0f;
    return inverse;
}

// 16-byte vector moves; the source is the cache, the destination any caller's matrix.
void CopyMatrixFast(const Matrix4x4f& source, Matrix4x4f& destination)
{
    if (GetProcessorSSEFlag() != 0)
    {
        const float* from = source.m_Data;
        float* to = destination.m_Data;
        _mm_storeu_ps(to + 0, _mm_loadu_ps(from + 0));
        _mm_storeu_ps(to + 4, _mm_loadu_ps(from + 4));
        _mm_storeu_ps(to + 8, _mm_loadu_ps(from + 8));
        _mm_storeu_ps(to + 12, _mm_loadu_ps(from + 12));
    }
    else
    {
        destination = source;
    }
}

void SanitizeFloat(float& value)
{
    if (!std::isfinite(value))
        value = 0.0f;
}

bool IsGameObjectActive(const Transform* transform)
{
    const GameObject* gameObject = transform->GetGameObjectPtr();
    return gameObject != nullptr && gameObject->IsActive();
}
} // namespace

Transform::Transform(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Component(allocator, mode),
      m_AcyclicChainAt(0),
      m_LocalRotation(Quaternionf::identity()),
      m_LocalPosition(0.0f, 0.0f, 0.0f),
      m_LocalScale(1.0f, 1.0f, 1.0f),
      m_QuietSubtreeAt(0),
      m_QuietSubtreeMessagesAt(0),
      m_InternalTransformType(kNoScaleTransform),
      m_CachedTransformType(kNoScaleTransform),
      m_CachedRawTransformType(kNoScaleTransform),
      m_HasCachedTransformMatrix(false),
      m_HasCachedInverseMatrix(false),
      m_Children(LabelAllocator<ChildReference>(allocator)),
      m_InvalidSubtreeAt(0)
{
}

Transform::~Transform() = default;

const char* Transform::ChildReference::GetTypeString()
{
    return PPtr<Transform>::GetTypeString();
}

template<class TransferFunction>
void Transform::Transfer(TransferFunction& transfer)
{
    const uintptr_t fatherBefore = m_Father.GetWord();
    Super::Transfer(transfer);
    transfer.Transfer(m_LocalRotation, "m_LocalRotation", kSimpleEditorMask);
    transfer.Transfer(m_LocalPosition, "m_LocalPosition", kSimpleEditorMask);
    transfer.Transfer(m_LocalScale, "m_LocalScale", kSimpleEditorMask);
    transfer.Transfer(m_Children, "m_Children", kHierarchyReferenceMetaFlags);
    transfer.TransferWithTypeString(m_Father, "m_Father", PPtr<Transform>::GetTypeString(), kFatherMetaFlags);
    // A matrix cached before a read shows the old pose; AwakeAfterLoad refreshes the subtree.
    if (TransferFunction::IsReading())
        m_HasCachedTransformMatrix = false;
    // Reads and remaps may replace both references. A new parent matters to the chains checked
    // before only when a walk up the hierarchy has been through this transform.
    s_TransferCount.fetch_add(1, std::memory_order_relaxed);
    if (m_AcyclicChainAt != 0 && m_Father.GetWord() != fatherBefore)
        s_WalkedParentTransferCount.fetch_add(1, std::memory_order_relaxed);
    UpdateScaleType();
}

QUARN_IMPLEMENT_TRANSFER(Transform)

void Transform::ResetToDefaults()
{
    m_LocalRotation = Quaternionf::identity();
    m_LocalPosition = Vector3f(0.0f, 0.0f, 0.0f);
    m_LocalScale = Vector3f(1.0f, 1.0f, 1.0f);
    UpdateScaleType();
}

void Transform::UpdateScaleType()
{
    const float x = m_LocalScale.x;
    const float y = m_LocalScale.y;
    const float z = m_LocalScale.z;
    const bool uniform = std::fabs(x - y) < kScaleTypeEpsilon && std::fabs(y - z) < kScaleTypeEpsilon;
    if (uniform)
    {
        if (std::fabs(x - 1.0f) < kScaleTypeEpsilon)
            m_InternalTransformType = kNoScaleTransform;
        else if (x > 0.0f)
            m_InternalTransformType = kUniformScaleTransform;
        else
            m_InternalTransformType = kNonUniformScaleTransform | kOddNegativeScaleTransform;
    }
    else if (x <= 0.0f || y <= 0.0f || z <= 0.0f)
    {
        m_InternalTransformType = kNonUniformScaleTransform | kOddNegativeScaleTransform;
    }
    else
    {
        m_InternalTransformType = kNonUniformScaleTransform;
    }
}

// ---- Object and Component overrides ----

void Transform::AwakeAfterLoad(int mode)
{
    Component::AwakeAfterLoad(mode);
    // Every way of joining a game object wakes the transform: one that listens makes this subtree
    // one that notifications may no longer pass over. It gives no matrix a valid cache, so walks
    // that only invalidate still pass over what they found invalid (waking each level of a deep
    // hierarchy whose listeners are not known costs one walk, not one per level).
    if (MayListenToTransformChanges(GetGameObjectPtr()))
        ++s_ListenerJoinCount;
    InvalidateCachesInHierarchy();
    if ((mode & kAwakeLoadedOnMainThread) == 0)
    {
        SendTransformChanged(kScaleChangeMask);
        UpdateScaleType();
    }
}

void Transform::CheckConsistency()
{
    for (int i = 0; i < 4; ++i)
        SanitizeFloat(m_LocalRotation[i]);
    for (int i = 0; i < 3; ++i)
    {
        SanitizeFloat(m_LocalPosition[i]);
        SanitizeFloat(m_LocalScale[i]);
    }
    m_LocalRotation = NormalizeQuaternionSafe(m_LocalRotation);
    // The type was computed from the scale as read; a zeroed component changes it.
    UpdateScaleType();

    // A parent chain that comes back on itself would make every world query walk forever.
    EnsureAcyclicParentChain();

    Transform* father = ResolveFather();
    if (father != nullptr)
    {
        bool listed = false;
        for (size_t i = 0; i < father->m_Children.size() && !listed; ++i)
            listed = RefersTo(father->m_Children[i], this);
        if (!listed)
        {
            father->m_Children.push_back(MakeReference(this));
            CountHierarchyChange();
        }
    }

    RepairChildList();
}

void Transform::RepairChildList()
{
    // A damaged list may name a child any number of times, or name thousands of children that
    // cannot be loaded or have another parent: each pass keeps the good entries in order in one
    // sweep, and each kind of fault is reported once for this list (a foreign child once for
    // itself), however many entries show it.
    //
    // Resolving may load children, and loading may append to this list (a child repaired on its
    // own adds itself to its parent's list): the sweeps go by index and read the size afresh.
    size_t kept = 0;
    bool unloadable = false;
    for (size_t i = 0; i < m_Children.size(); ++i)
    {
        if (ResolveTransform(m_Children[i], *this, "m_Children") == nullptr)
        {
            unloadable = true;
            continue;
        }
        m_Children[kept++] = m_Children[i];
    }
    m_Children.resize(kept);
    if (unloadable)
        ErrorStringObject("CheckConsistency: Transform child can't be loaded", GetInstanceID());

    // A child listed twice would be left behind as a dangling entry when it is destroyed, since
    // taking a transform out of its parent removes one entry. Later copies go. Every entry is an
    // address now, so equal words are one child.
    if (m_Children.size() > 1)
    {
        std::vector<std::pair<uintptr_t, uint32_t>> entries;
        entries.reserve(m_Children.size());
        for (size_t i = 0; i < m_Children.size(); ++i)
            entries.emplace_back(m_Children[i].GetWord(), static_cast<uint32_t>(i));
        std::sort(entries.begin(), entries.end());
        std::vector<bool> repeated(m_Children.size(), false);
        bool anyRepeated = false;
        for (size_t i = 1; i < entries.size(); ++i)
        {
            if (entries[i].first == entries[i - 1].first)
            {
                repeated[entries[i].second] = true;
                anyRepeated = true;
            }
        }
        if (anyRepeated)
        {
            kept = 0;
            for (size_t i = 0; i < m_Children.size(); ++i)
            {
                if (!repeated[i])
                    m_Children[kept++] = m_Children[i];
            }
            m_Children.resize(kept);
            ErrorStringObject("CheckConsistency: Transform child is listed more than once", GetInstanceID());
        }
    }

    kept = 0;
    for (size_t i = 0; i < m_Children.size(); ++i)
    {
        Transform* child = ResolveTransform(m_Children[i], *this, "m_Children");
        if (child == nullptr)
            continue;
        if (child->ResolveFather() != this)
        {
            ErrorStringObject("CheckConsistency: Transform child has another parent", child->GetInstanceID());
            continue;
        }
        m_Children[kept++] = m_Children[i];
    }
    m_Children.resize(kept);
}

void Transform::EnsureAcyclicParentChain() const
{
    // Floyd's walk: the fast walker runs into the slow one exactly when the chain loops. A chain
    // known to end at a root ends the walk early, and a chain found to end is remembered for every
    // transform on it, so checking every transform of a deep hierarchy costs one pass over it.
    // Resolving may load objects, which may move the links: the check then runs again over what
    // is now in memory, which loads nothing more.
    for (;;)
    {
        const uint64_t linksAt = ParentLinkChangeCount();
        if (m_AcyclicChainAt == linksAt)
            return;
        const Transform* slow = this;
        const Transform* fast = this;
        bool loops = false;
        for (;;)
        {
            bool ends = false;
            for (int step = 0; step < 2 && !ends; ++step)
            {
                fast = fast->ResolveFather();
                ends = fast == nullptr || fast->m_AcyclicChainAt == ParentLinkChangeCount();
            }
            if (ends)
                break;
            slow = slow->ResolveFather();
            if (slow == fast)
            {
                loops = true;
                break;
            }
        }
        if (!loops)
        {
            if (ParentLinkChangeCount() != linksAt)
                continue;
            for (const Transform* transform = this; transform != nullptr && transform->m_AcyclicChainAt != linksAt;
                 transform = transform->ResolveFather())
                transform->m_AcyclicChainAt = linksAt;
            return;
        }

        // The loop's first transform, seen from here: walkers from here and from the meeting
        // point, one step at a time, meet there. Everything on the way is resolved already.
        const Transform* fromStart = this;
        const Transform* fromMeeting = slow;
        while (fromStart != fromMeeting)
        {
            fromStart = fromStart->ResolveFather();
            fromMeeting = fromMeeting->ResolveFather();
        }
        Transform& first = const_cast<Transform&>(*fromStart);
        ErrorStringObject("CheckConsistency: Transform parent chain leads back to the transform itself",
                          first.GetInstanceID());
        Transform* father = first.ResolveFather();
        first.m_Father.SetObject(nullptr);
        first.m_HasCachedTransformMatrix = false;
        CountParentLinkChange();
        CountHierarchyChange();
        if (father != nullptr)
            father->EraseChild(&first);
    }
}

int Transform::GetSupportedMessageMask()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr && gameObject->WillHandleMessage(kTransformChanged))
        return kScaleChanged;
    return 0;
}

// ---- Local pose ----

void Transform::SetLocalPosition(const Vector3f& position)
{
    m_LocalPosition = position;
    SendTransformChanged(kPositionChanged);
}

void Transform::SetLocalRotation(const Quaternionf& rotation)
{
    m_LocalRotation = NormalizeQuaternionSafe(rotation);
    SendTransformChanged(kRotationChanged);
}

Vector3f Transform::GetLocalEulerAngles() const
{
    return EulerFromQuaternion(NormalizeQuaternionSafe(m_LocalRotation)) * kRadiansToDegrees;
}

void Transform::SetLocalEulerAngles(const Vector3f& eulerAngles)
{
    m_LocalRotation = NormalizeQuaternionSafe(QuaternionFromEuler(eulerAngles * kDegreesToRadians));
    SendTransformChanged(kRotationChanged);
}

void Transform::SetLocalScale(const Vector3f& scale)
{
    m_LocalScale = scale;
    UpdateScaleType();
    SendTransformChanged(kScaleChangeMask);
}

void Transform::SetLocalTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    m_LocalRotation = NormalizeQuaternionSafe(rotation);
    m_LocalPosition = position;
    m_LocalScale = scale;
    UpdateScaleType();
    SendTransformChanged(kScaleChangeMask);
}

// ---- World pose ----

void Transform::GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) const
{
    position = GetPosition();
    rotation = GetRotation();
}

Vector3f Transform::GetPosition() const
{
    // One answer whether or not the matrix was cached: its last column, which for a root is the
    // local position as it stands. Asking computes and keeps the matrices of the chain above, so
    // a second question, or one about a sibling, costs a product.
    const Transform* father = ResolveFather();
    if (father == nullptr)
        return m_LocalPosition;
    if (m_HasCachedTransformMatrix)
        return m_CachedTransformMatrix.GetPosition();
    // The last column of father × local is the father's matrix applied to the local position, in
    // the order of the product's own sums: the same bits without this transform's matrix, which
    // a script moving it every frame would otherwise have built each time.
    EnsureAcyclicParentChain();
    father = ResolveFather();
    if (father == nullptr)
        return m_LocalPosition;
    father->UpdateLocalToWorldMatrix();
    return father->m_CachedTransformMatrix.MultiplyPoint3(m_LocalPosition);
}

Quaternionf Transform::GetRotation() const
{
    EnsureAcyclicParentChain();
    Quaternionf worldRotation = m_LocalRotation;
    for (const Transform* ancestor = ResolveFather(); ancestor != nullptr; ancestor = ancestor->ResolveFather())
        worldRotation = QuaternionMultiply(ancestor->m_LocalRotation, worldRotation);
    return worldRotation;
}

Vector3f Transform::WorldToLocalPosition(const Vector3f& worldPosition) const
{
    const Transform* father = ResolveFather();
    return father != nullptr ? father->InverseTransformPoint(worldPosition) : worldPosition;
}

Quaternionf Transform::WorldToLocalRotation(const Quaternionf& worldRotation) const
{
    const Transform* father = ResolveFather();
    return father != nullptr ? QuaternionMultiply(Conjugate(father->GetRotation()), worldRotation) : worldRotation;
}

void Transform::SetPosition(const Vector3f& position)
{
    m_LocalPosition = WorldToLocalPosition(position);
    SendTransformChanged(kPositionChanged);
}

void Transform::SetRotation(const Quaternionf& rotation)
{
    m_LocalRotation = NormalizeQuaternionSafe(WorldToLocalRotation(rotation));
    SendTransformChanged(kRotationChanged);
}

void Transform::SetRotationRaw(const Quaternionf& rotation)
{
    m_LocalRotation = WorldToLocalRotation(rotation);
    SendTransformChanged(kRotationChanged);
}

void Transform::SetPositionAndRotation(const Vector3f& position, const Quaternionf& rotation)
{
    m_LocalPosition = WorldToLocalPosition(position);
    m_LocalRotation = NormalizeQuaternionSafe(WorldToLocalRotation(rotation));
    SendTransformChanged(kPositionChanged | kRotationChanged);
}

void Transform::SetPositionAndRotationSilently(const Vector3f& position, const Quaternionf& rotation)
{
    m_LocalPosition = WorldToLocalPosition(position);
    m_LocalRotation = NormalizeQuaternionSafe(WorldToLocalRotation(rotation));
    // No message, but a cached matrix that still showed the old pose would be a wrong answer.
    InvalidateCachesInHierarchy();
}

void Transform::SetPositionSilently(const Vector3f& position)
{
    m_LocalPosition = WorldToLocalPosition(position);
    InvalidateCachesInHierarchy();
}

void Transform::RotateAround(const Vector3f& worldAxis, float angle)
{
    Vector3f localAxis = RotateVectorByQuaternion(Conjugate(GetRotation()), worldAxis);
    const float sqrLength = SqrMagnitude(localAxis);
    if (sqrLength <= kAxisSqrLengthEpsilon)
        return;
    localAxis = localAxis / std::sqrt(sqrLength);
    m_LocalRotation =
        NormalizeQuaternionSafe(QuaternionMultiply(m_LocalRotation, AxisAngleToQuaternion(localAxis, angle)));
    SendTransformChanged(kRotationChanged);
}

void Transform::RotateAroundLocal(const Vector3f& parentAxis, float angle)
{
    const float sqrLength = SqrMagnitude(parentAxis);
    if (sqrLength <= kAxisSqrLengthEpsilon)
        return;
    const Vector3f axis = parentAxis / std::sqrt(sqrLength);
    m_LocalRotation = NormalizeQuaternionSafe(QuaternionMultiply(AxisAngleToQuaternion(axis, angle), m_LocalRotation));
    SendTransformChanged(kRotationChanged);
}

Vector3f Transform::TransformPoint(const Vector3f& point) const
{
    UpdateLocalToWorldMatrix();
    return m_CachedTransformMatrix.MultiplyPoint3(point);
}

Vector3f Transform::InverseTransformPoint(const Vector3f& point) const
{
    UpdateWorldToLocalMatrix();
    return m_CachedInverseMatrix->MultiplyPoint3(point);
}

Vector3f Transform::TransformDirection(const Vector3f& direction) const
{
    return RotateVectorByQuaternion(GetRotation(), direction);
}

Vector3f Transform::InverseTransformDirection(const Vector3f& direction) const
{
    return RotateVectorByQuaternion(Conjugate(GetRotation()), direction);
}

Matrix3x3f Transform::GetWorldRotationAndScale() const
{
    UpdateLocalToWorldMatrix();
    return Matrix3x3f(m_CachedTransformMatrix);
}

Matrix3x3f Transform::GetWorldScaleMatrix() const
{
    Matrix3x3f inverseRotation;
    QuaternionToMatrix3x3(Conjugate(GetRotation()), inverseRotation);
    return inverseRotation * GetWorldRotationAndScale();
}

Vector3f Transform::GetWorldScaleLossy() const
{
    const Matrix3x3f scale = GetWorldScaleMatrix();
    return Vector3f(scale.Get(0, 0), scale.Get(1, 1), scale.Get(2, 2));
}

void Transform::SetWorldRotationAndScale(const Matrix3x3f& rotationAndScale)
{
    // The world rotation-and-scale this transform would have with a unit scale of its own.
    Matrix3x3f withoutOwnScale;
    QuaternionToMatrix3x3(m_LocalRotation, withoutOwnScale);
    if (const Transform* father = ResolveFather())
        withoutOwnScale = father->GetWorldRotationAndScale() * withoutOwnScale;
    // Under a parent with a zero scale no local scale reaches the target; keeping the old one
    // loses nothing that could have been kept.
    if (withoutOwnScale.Invert())
    {
        const Matrix3x3f scale = withoutOwnScale * rotationAndScale;
        m_LocalScale = Vector3f(scale.Get(0, 0), scale.Get(1, 1), scale.Get(2, 2));
    }
    UpdateScaleType();
    SendTransformChanged(kScaleChangeMask);
}

// ---- Matrices ----

void Transform::GetLocalMatrix(Matrix4x4f& matrix) const
{
    if (m_InternalTransformType == kNoScaleTransform)
        matrix.SetTR(m_LocalPosition, m_LocalRotation);
    else
        matrix.SetTRS(m_LocalPosition, m_LocalRotation, m_LocalScale);
}

int Transform::CorrectCombinedType(int rawType, const Matrix4x4f& world) const
{
    int type = rawType;
    if ((type & kNonUniformScaleTransform) != 0)
        type &= ~kUniformScaleTransform;
    if ((type & kOddNegativeScaleTransform) != 0)
    {
        Matrix3x3f inverseRotation;
        QuaternionToMatrix3x3(Conjugate(GetRotation()), inverseRotation);
        const Matrix3x3f scale = inverseRotation * Matrix3x3f(world);
        const int negativeCount = (scale.Get(0, 0) < 0.0f ? 1 : 0) + (scale.Get(1, 1) < 0.0f ? 1 : 0) +
                                  (scale.Get(2, 2) < 0.0f ? 1 : 0);
        if (negativeCount % 2 == 0)
            type &= ~kOddNegativeScaleTransform;
    }
    return type;
}

void Transform::CacheLocalToWorldMatrix(const Transform* father) const
{
    Matrix4x4f local;
    GetLocalMatrix(local);
    int rawType = m_InternalTransformType;
    if (father != nullptr)
    {
        rawType |= father->m_CachedRawTransformType;
        MatrixProduct4x4(father->m_CachedTransformMatrix, local, m_CachedTransformMatrix);
    }
    else
    {
        m_CachedTransformMatrix = local;
    }
    m_CachedRawTransformType = rawType;
    m_CachedTransformType = CorrectCombinedType(rawType, m_CachedTransformMatrix);
    m_HasCachedTransformMatrix = true;
    m_HasCachedInverseMatrix = false;
    CountHierarchyChange();
}

void Transform::UpdateLocalToWorldMatrix() const
{
    if (!m_HasCachedTransformMatrix)
    {
        EnsureAcyclicParentChain();
        // The parent's matrix is the product of every ancestor's local matrix, so continuing from
        // it gives the same matrix as walking the whole chain, and a whole subtree costs one
        // product per transform. The ancestors without a cached matrix are gathered up to the
        // first one that has it, then cached from the top down.
        const Transform* father = ResolveFather();
        if (father == nullptr || father->m_HasCachedTransformMatrix)
        {
            CacheLocalToWorldMatrix(father);
        }
        else
        {
            WalkStack<const Transform*, 32> uncached;
            uncached.Push(this);
            while (father != nullptr && !father->m_HasCachedTransformMatrix)
            {
                uncached.Push(father);
                father = father->ResolveFather();
            }
            for (size_t i = uncached.Size(); i-- > 0;)
            {
                uncached[i]->CacheLocalToWorldMatrix(father);
                father = uncached[i];
            }
        }
    }
}

int Transform::GetLocalToWorldMatrixAndType(Matrix4x4f& matrix) const
{
    UpdateLocalToWorldMatrix();
    CopyMatrixFast(m_CachedTransformMatrix, matrix);
    return m_CachedTransformType;
}

Matrix4x4f Transform::GetLocalToWorldMatrix() const
{
    Matrix4x4f matrix;
    GetLocalToWorldMatrixAndType(matrix);
    return matrix;
}

namespace
{
// inverse(TR(position, rotation)), then diag(1/scale) × that when the transform has a scale.
void LocalInverseMatrix(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale, int scaleType,
                        Matrix4x4f& matrix)
{
    matrix.SetTRInverse(position, rotation);
    if (scaleType == kNoScaleTransform)
        return;
    const Vector3f inverseScale = InverseScaleSafe(scale);
    for (int column = 0; column < 4; ++column)
    {
        for (int row = 0; row < 3; ++row)
            matrix.Get(row, column) *= inverseScale[row];
    }
}
} // namespace

void Transform::UpdateWorldToLocalMatrix() const
{
    // The world matrix is made valid first, which also makes the chain above one that ends. A
    // valid inverse implies valid inverses above (both caches are invalidated a subtree at a
    // time), so the levels without one are gathered up to the first that has it and computed
    // from the top down, each continuing from its parent's.
    UpdateLocalToWorldMatrix();
    if (m_HasCachedInverseMatrix)
        return;
    WalkStack<const Transform*, 32> uncached;
    const Transform* father = this;
    while (father != nullptr && !(father->m_HasCachedInverseMatrix && father->m_HasCachedTransformMatrix))
    {
        uncached.Push(father);
        father = father->ResolveFather();
    }
    for (size_t i = uncached.Size(); i-- > 0;)
    {
        const Transform& transform = *uncached[i];
        Matrix4x4f localInverse;
        LocalInverseMatrix(transform.m_LocalPosition, transform.m_LocalRotation, transform.m_LocalScale,
                           transform.m_InternalTransformType, localInverse);
        if (transform.m_CachedInverseMatrix == nullptr)
            transform.m_CachedInverseMatrix.reset(new Matrix4x4f());
        if (father != nullptr)
            MatrixProduct4x4(localInverse, *father->m_CachedInverseMatrix, *transform.m_CachedInverseMatrix);
        else
            *transform.m_CachedInverseMatrix = localInverse;
        transform.m_HasCachedInverseMatrix = true;
        father = &transform;
    }
}

Matrix4x4f Transform::GetWorldToLocalMatrix() const
{
    // inverse(L_self) × inverse(L_parent) × ... × inverse(L_root), from the cache.
    UpdateWorldToLocalMatrix();
    Matrix4x4f result;
    CopyMatrixFast(*m_CachedInverseMatrix, result);
    return result;
}

Matrix4x4f Transform::GetLocalToWorldMatrixNoScale() const
{
    Vector3f position;
    Quaternionf rotation;
    GetPositionAndRotation(position, rotation);
    Matrix4x4f matrix;
    matrix.SetTR(position, rotation);
    return matrix;
}

Matrix4x4f Transform::GetWorldToLocalMatrixNoScale() const
{
    Vector3f position;
    Quaternionf rotation;
    GetPositionAndRotation(position, rotation);
    Matrix4x4f matrix;
    matrix.SetTRInverse(position, rotation);
    return matrix;
}

int Transform::GetTransformMatrixAndType(Matrix4x4f& matrix, float& uniformScale) const
{
    // Without a non-uniform scale the combined type needs no correction and the full matrix is
    // the one to draw with, so the cache serves both cases.
    const int type = GetLocalToWorldMatrixAndType(matrix);
    if ((type & kNonUniformScaleTransform) == 0)
    {
        float scale = 1.0f;
        for (const Transform* transform = this; transform != nullptr; transform = transform->ResolveFather())
            scale *= transform->m_LocalScale.x;
        uniformScale = scale;
        return type;
    }
    matrix = GetLocalToWorldMatrixNoScale();
    uniformScale = 1.0f;
    return type;
}

int Transform::GetPositionRotationMatrixAndType(Matrix4x4f& matrix) const
{
    Matrix4x4f full;
    const int type = GetLocalToWorldMatrixAndType(full);
    matrix = GetLocalToWorldMatrixNoScale();
    return type;
}

namespace
{
// inverse(TR(world pose)) × full, without translation.
void ScalePartOfMatrix(const Transform& transform, const Matrix4x4f& full, Matrix4x4f& matrix)
{
    const Matrix4x4f inverseRigid = transform.GetWorldToLocalMatrixNoScale();
    MatrixProduct4x4(inverseRigid, full, matrix);
    matrix.SetPosition(Vector3f(0.0f, 0.0f, 0.0f));
}
} // namespace

int Transform::GetScaleOnlyMatrix(Matrix4x4f& matrix) const
{
    Matrix4x4f full;
    const int type = GetLocalToWorldMatrixAndType(full);
    if ((type & (kUniformScaleTransform | kNonUniformScaleTransform)) == 0)
        matrix.SetIdentity();
    else
        ScalePartOfMatrix(*this, full, matrix);
    return type;
}

int Transform::CalculateWorldScaleMatrix(Matrix4x4f& matrix) const
{
    Matrix4x4f full;
    const int type = GetLocalToWorldMatrixAndType(full);
    if ((type & kNonUniformScaleTransform) == 0)
        matrix.SetIdentity();
    else
        ScalePartOfMatrix(*this, full, matrix);
    return type;
}

// ---- Hierarchy ----

Transform* Transform::ResolveFatherSlow() const
{
    return ResolveTransform(m_Father, *this, "m_Father");
}

Transform* Transform::GetParent() const
{
    EnsureAcyclicParentChain();
    return ResolveFather();
}

Transform* Transform::GetChild(int index) const
{
    if (index < 0)
        return nullptr;
    // With the chain above ending, a walk that follows only children naming their lister as
    // parent cannot come back to where it was.
    EnsureAcyclicParentChain();
    if (static_cast<size_t>(index) >= m_Children.size())
        return nullptr;
    Transform* child = ResolveTransform(m_Children[static_cast<size_t>(index)], *this, "m_Children");
    if (child == nullptr || !RefersTo(child->m_Father, this))
        return nullptr;
    return child;
}

Transform& Transform::GetRoot()
{
    EnsureAcyclicParentChain();
    Transform* root = this;
    while (Transform* father = root->ResolveFather())
        root = father;
    return *root;
}

int Transform::CountAncestors() const
{
    EnsureAcyclicParentChain();
    int count = 0;
    for (const Transform* ancestor = ResolveFather(); ancestor != nullptr; ancestor = ancestor->ResolveFather())
        ++count;
    return count;
}

void Transform::EraseChild(const Transform* child)
{
    for (TransformList::iterator i = m_Children.begin(); i != m_Children.end(); ++i)
    {
        if (RefersTo(*i, child))
        {
            m_Children.erase(i);
            return;
        }
    }
}

void Transform::RemoveFromParent()
{
    Transform* father = ResolveFather();
    if (father == nullptr)
        return;
    TransformList& siblings = father->m_Children;
    if (!siblings.empty() && RefersTo(siblings.back(), this))
        siblings.pop_back();
    else
        father->EraseChild(this);
    // The parent may be destroyed next: a reference kept to it would point at freed memory.
    m_Father.SetObject(nullptr);
    CountParentLinkChange();
    // Now a root, where the matrices cached below it continued from the parent's.
    InvalidateCachesInHierarchy();
}

Transform* Transform::ResolveChildInWalk(size_t index)
{
    TaggedObjectPtr& reference = m_Children[index];
    if (!reference.IsResolved())
        ++s_CallOutCount;
    Transform* child = ResolveTransform(reference, *this, "m_Children");
    // A child that names another parent is that parent's to visit (see GetChild).
    if (child == nullptr || !RefersTo(child->m_Father, this))
        return nullptr;
    return child;
}

template <class Frame, class Snapshot>
void Transform::TakeChildSnapshot(Frame& frame, Snapshot& snapshot) const
{
    if (frame.count != Frame::kCountUnread)
        return;
    frame.firstChild = static_cast<uint32_t>(snapshot.Size());
    frame.count = static_cast<uint32_t>(m_Children.size());
    frame.listed = true;
    for (const ChildReference& child : m_Children)
        snapshot.Push(child.GetWord());
}

Transform* Transform::ResolveListedChild(size_t index, uintptr_t listedWord)
{
    // Where it was listed, unless the list changed since. A child listed by instance ID may have
    // been resolved meanwhile; one that left is not found.
    size_t position = index;
    if (position >= m_Children.size() || m_Children[position].GetWord() != listedWord)
    {
        position = 0;
        while (position < m_Children.size() && m_Children[position].GetWord() != listedWord)
            ++position;
        if (position == m_Children.size() && (listedWord & 1u) != 0)
        {
            const int32_t instanceID = static_cast<int32_t>(static_cast<uint32_t>(listedWord) & ~1u);
            position = 0;
            while (position < m_Children.size() && m_Children[position].GetInstanceID() != instanceID)
                ++position;
        }
        if (position == m_Children.size())
            return nullptr;
    }
    return ResolveChildInWalk(position);
}

void Transform::InvalidateCachesInHierarchy()
{
    // A subtree known to be wholly invalid is passed over. What this walk invalidates is
    // remembered as such at the count it started at; if resolving a child loaded anything, the
    // count moved on and nothing of this walk is trusted later.
    EnsureAcyclicParentChain();
    const uint64_t at = CacheValidityChangeCount();
    if (m_InvalidSubtreeAt == at)
        return;
    m_HasCachedTransformMatrix = false;
    m_InvalidSubtreeAt = at;
    WalkStack<HierarchyFrame, 32> frames;
    frames.Push(HierarchyFrame::Of(*this));
    while (!frames.Empty())
    {
        HierarchyFrame& frame = frames.Back();
        Transform* current = frame.Check();
        if (current == nullptr || frame.next >= current->m_Children.size())
        {
            frames.Pop();
            continue;
        }
        Transform* child = current->ResolveChildInWalk(frame.next++);
        if (child == nullptr || child->m_InvalidSubtreeAt == CacheValidityChangeCount())
            continue;
        child->m_HasCachedTransformMatrix = false;
        child->m_InvalidSubtreeAt = at;
        frames.Push(HierarchyFrame::Of(*child));
    }
}

void Transform::LeaveHierarchyInMemory()
{
    bool unlinked = false;
    if (Transform* father = FindInMemory(m_Father))
    {
        father->EraseChild(this);
        unlinked = true;
    }
    m_Father.SetObject(nullptr);
    for (ChildReference& entry : m_Children)
    {
        Transform* child = FindInMemory(entry);
        if (child == nullptr || child == this || !RefersTo(child->m_Father, this))
            continue;
        child->m_Father.SetObject(nullptr);
        // Now a root, where the matrices cached below it continued from this transform's.
        child->InvalidateCachesInMemory();
        unlinked = true;
    }
    m_Children.clear();
    m_HasCachedTransformMatrix = false;
    if (unlinked)
        CountParentLinkChange();
}

void Transform::InvalidateCachesInMemory()
{
    // Marks as InvalidateCachesInHierarchy does, so a subtree invalidated already is passed over
    // (a deleted chain orphans one level after another) and a loop in corrupt data ends.
    const uint64_t at = CacheValidityChangeCount();
    std::vector<Transform*> stack(1, this);
    while (!stack.empty())
    {
        Transform* current = stack.back();
        stack.pop_back();
        if (current->m_InvalidSubtreeAt == at)
            continue;
        current->m_HasCachedTransformMatrix = false;
        current->m_InvalidSubtreeAt = at;
        for (ChildReference& entry : current->m_Children)
        {
            Transform* child = FindInMemory(entry);
            if (child != nullptr && RefersTo(child->m_Father, current))
                stack.push_back(child);
        }
    }
}

bool Transform::SetParent(Transform* parent, bool keepWorldPose)
{
    if (parent != nullptr && IsTransformChildOf(parent, this))
        return false;

    Vector3f worldPosition;
    Quaternionf worldRotation;
    GetPositionAndRotation(worldPosition, worldRotation);
    const Matrix3x3f worldRotationAndScale = GetWorldRotationAndScale();

    if (Transform* oldFather = ResolveFather())
        oldFather->EraseChild(this);
    if (parent != nullptr)
        parent->m_Children.push_back(MakeReference(this));
    m_Father.SetObject(parent);
    CountHierarchyChange();
    CountParentLinkChange();

    if (keepWorldPose)
    {
        SetRotation(worldRotation);
        SetPosition(worldPosition);
        SetWorldRotationAndScale(worldRotationAndScale);
        SendTransformChanged(kParentingChanged);
    }
    else
    {
        SendTransformChanged(kParentingChanged | kScaleChangeMask);
    }
    InvalidateCachesInHierarchy();
    return true;
}

template <class BeforeCallOut>
bool Transform::NotifyTransformChanged(int mask, BeforeCallOut& beforeCallOut)
{
    m_HasCachedTransformMatrix = false;
    // Resolving an owner that is not in memory yet loads it, and loading runs its code.
    // An owner held by address is in memory; only one held by instance ID needs the lookup.
    const int32_t gameObjectID = IsGameObjectResolved() ? 0 : GetGameObjectInstanceID();
    if (gameObjectID > 0 && FindObjectByInstanceID(gameObjectID) == nullptr)
    {
        beforeCallOut();
        ++s_CallOutCount;
    }
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
        return false;
    int supported = gameObject->GetSupportedMessages();
    const bool mayListen = MayListenToTransformChanges(gameObject);
    if (supported == -1)
    {
        beforeCallOut();
        ++s_CallOutCount;
        supported = gameObject->RecomputeSupportedMessages();
    }
    if ((supported & kScaleChanged) != 0)
    {
        beforeCallOut();
        ++s_CallOutCount;
        gameObject->DispatchMessage(kTransformChanged, MessageArgument::Int(mask));
    }
    return mayListen;
}

namespace
{
// The two counts a quiet subtree is remembered at. Between calls out of a walk only the loading
// thread's reads move them, and those touch no transform in memory, so a walk reads them again
// only after it called out.
class WalkCounts
{
public:
    WalkCounts() { Refresh(); }
    uint64_t Hierarchy()
    {
        Refresh();
        return m_Hierarchy;
    }
    uint64_t Messages()
    {
        Refresh();
        return m_Messages;
    }
    uint64_t CacheValidity()
    {
        Refresh();
        return m_CacheValidity;
    }
    bool IsQuiet(uint64_t quietAt, uint64_t quietMessagesAt)
    {
        Refresh();
        return quietAt == m_Hierarchy && quietMessagesAt == m_Messages;
    }

private:
    void Refresh()
    {
        if (m_ReadAt == s_CallOutCount && m_Valid)
            return;
        m_Hierarchy = HierarchyChangeCount();
        m_CacheValidity = CacheValidityChangeCount();
        m_Messages = GetSupportedMessagesChangeCount();
        m_ReadAt = s_CallOutCount;
        m_Valid = true;
    }

    uint64_t m_Hierarchy = 0;
    uint64_t m_CacheValidity = 0;
    uint64_t m_Messages = 0;
    uint32_t m_ReadAt = 0;
    bool m_Valid = false;
};
} // namespace

void Transform::SendTransformChanged(int mask)
{
    // Depth first in child order. A handler may destroy any transform, the one it was called for
    // included; one destroyed before its children are read is left with its subtree. The children
    // visited are those listed once a transform's own message is out, each one that is still
    // listed when its turn comes: children that join meanwhile wait for the next notification,
    // and one that leaves or goes does not make a sibling lose its turn. A child list is copied
    // only when the walk is about to call out while the transform waits on the stack; until then
    // it is read where it is.
    //
    // A subtree that an earlier notification found quiet and that nothing changed since is
    // passed over; one this notification finds quiet, all of it visited with no count moving, is
    // remembered as such. Waking every level of a deep copy in turn then costs one full walk.
    EnsureAcyclicParentChain();
    WalkCounts counts;
    if (counts.IsQuiet(m_QuietSubtreeAt, m_QuietSubtreeMessagesAt))
        return;
    // A transform without children whose game object is in memory and known not to listen (the
    // commonest thing a script moves): the walk would only invalidate its cache and remember it
    // as quiet, which is done here without one.
    if (m_Children.empty() && IsGameObjectResolved())
    {
        const GameObject* gameObject = GetGameObjectPtr();
        const int supported = gameObject != nullptr ? gameObject->GetSupportedMessages() : 0;
        if (supported != -1 && (supported & kScaleChanged) == 0)
        {
            m_HasCachedTransformMatrix = false;
            m_InvalidSubtreeAt = counts.CacheValidity();
            m_QuietSubtreeAt = counts.Hierarchy();
            m_QuietSubtreeMessagesAt = counts.Messages();
            return;
        }
    }
    WalkStack<HierarchyFrame, 32> frames;
    ChildSnapshot children;
    size_t listedFrames = 0;
    auto listBeforeCallOut = [&]() {
        for (; listedFrames < frames.Size(); ++listedFrames)
        {
            HierarchyFrame& frame = frames[listedFrames];
            frame.firstChild = static_cast<uint32_t>(children.Size());
            frame.listed = true;
            for (const ChildReference& child : frame.transform->m_Children)
                children.Push(child.GetWord());
        }
    };

    HierarchyFrame root = HierarchyFrame::Of(*this, mask);
    root.hierarchyAt = counts.Hierarchy();
    root.messagesAt = counts.Messages();
    m_InvalidSubtreeAt = counts.CacheValidity();
    root.heard = NotifyTransformChanged(mask, listBeforeCallOut);
    frames.Push(root);
    while (!frames.Empty())
    {
        HierarchyFrame& frame = frames.Back();
        Transform* current = frame.Check();
        if (current != nullptr && frame.count == HierarchyFrame::kCountUnread)
            frame.count = static_cast<uint32_t>(current->m_Children.size());
        if (current == nullptr || frame.next >= frame.count)
        {
            const bool heard = current == nullptr || frame.heard;
            if (!heard && frame.hierarchyAt == counts.Hierarchy() && frame.messagesAt == counts.Messages())
            {
                current->m_QuietSubtreeAt = frame.hierarchyAt;
                current->m_QuietSubtreeMessagesAt = frame.messagesAt;
            }
            if (frame.listed)
            {
                children.Truncate(frame.firstChild);
                --listedFrames;
            }
            frames.Pop();
            if (heard && !frames.Empty())
                frames.Back().heard = true;
            continue;
        }
        const size_t index = frame.next++;
        Transform* child = nullptr;
        if (frame.listed)
        {
            child = current->ResolveListedChild(index, children[frame.firstChild + index]);
        }
        else
        {
            // Nothing ran since this transform's turn: the list is as it was then.
            if (!current->m_Children[index].IsResolved())
                listBeforeCallOut();
            child = current->ResolveChildInWalk(index);
        }
        if (child == nullptr || counts.IsQuiet(child->m_QuietSubtreeAt, child->m_QuietSubtreeMessagesAt))
            continue;
        const int childMask = frames.Back().mask | kPositionChanged;
        HierarchyFrame childFrame = HierarchyFrame::Of(*child, childMask);
        childFrame.hierarchyAt = counts.Hierarchy();
        childFrame.messagesAt = counts.Messages();
        child->m_InvalidSubtreeAt = counts.CacheValidity();
        childFrame.heard = child->NotifyTransformChanged(childMask, listBeforeCallOut);
        // A quiet child without children, with nothing run meanwhile, is done: no frame needed.
        if (!childFrame.heard && childFrame.checkedAt == s_CallOutCount && child->m_Children.empty())
        {
            child->m_QuietSubtreeAt = childFrame.hierarchyAt;
            child->m_QuietSubtreeMessagesAt = childFrame.messagesAt;
            continue;
        }
        frames.Push(childFrame);
    }
}

void Transform::SetFatherInstanceID(int32_t instanceID)
{
    m_Father.SetInstanceID(instanceID);
    m_HasCachedTransformMatrix = false;
    CountParentLinkChange();
}

void Transform::AppendChildInstanceID(int32_t instanceID)
{
    TaggedObjectPtr reference;
    reference.SetInstanceID(instanceID);
    m_Children.push_back(reference);
    CountHierarchyChange();
}

bool IsTransformChildOf(const Transform* transform, const Transform* ancestor)
{
    for (const Transform* current = transform; current != nullptr; current = current->GetParent())
    {
        if (current == ancestor)
            return true;
    }
    return false;
}

// ---- Finding by path ----

Transform* Transform::FindChildByPath(const char* path)
{
    if (path == nullptr)
        return nullptr;
    if (path[0] == '/')
    {
        FindDepthGuard guard;
        return guard.IsTooDeep() ? nullptr : FindActiveTransformWithPath(path);
    }
    return FindRelativePath(path);
}

Transform* Transform::FindRelativePath(const char* path)
{
    // One step per segment, each raising the process-wide depth as a nested search would, so a
    // path through more than 2000 levels gives null however it was reached.
    int raised = 0;
    Transform* current = this;
    Transform* found = nullptr;
    while (current != nullptr)
    {
        ++s_FindChildDepth;
        ++raised;
        if (s_FindChildDepth > kMaxFindDepth)
            break;

        if (path[0] == '.' && path[1] == '.')
        {
            if (path[2] == '/')
            {
                current = current->ResolveFather();
                path += 3;
                continue;
            }
            if (path[2] == '\0')
            {
                found = current->ResolveFather();
                break;
            }
        }

        const char* slash = std::strchr(path, '/');
        const size_t segmentLength = slash != nullptr ? static_cast<size_t>(slash - path) : std::strlen(path);
        Transform* match = nullptr;
        for (size_t i = 0; i < current->m_Children.size() && match == nullptr; ++i)
        {
            Transform* child = ResolveTransform(current->m_Children[i], *current, "m_Children");
            const GameObject* gameObject = child != nullptr ? child->GetGameObjectPtr() : nullptr;
            if (gameObject == nullptr)
                continue;
            const char* name = gameObject->GetName();
            if (std::strlen(name) == segmentLength && std::memcmp(name, path, segmentLength) == 0)
                match = child;
        }
        // The first child of that name decides, whatever its subtree holds.
        if (match == nullptr || slash == nullptr)
        {
            found = match;
            break;
        }
        current = match;
        path = slash + 1;
    }
    s_FindChildDepth -= raised;
    return found;
}

namespace
{
// The game object's transform when its name is the path's whole first segment (and, for a rooted
// path, the transform has no parent); rest is what follows the name and its "/".
Transform* MatchPathStart(GameObject& gameObject, const char* path, bool rooted, const char*& rest)
{
    const char* name = gameObject.GetName();
    const size_t nameLength = std::strlen(name);
    if (std::strncmp(path, name, nameLength) != 0)
        return nullptr;
    rest = path + nameLength;
    // An object "Cube" with a child "Master" must not answer for an object named "CubeMaster".
    if (*rest != '\0' && *rest != '/')
        return nullptr;
    if (*rest == '/')
        ++rest;
    Transform* transform = static_cast<Transform*>(gameObject.FindComponentOfClass(ClassID::Transform));
    if (transform == nullptr || (rooted && transform->ResolveFather() != nullptr))
        return nullptr;
    return transform;
}
} // namespace

Transform* FindActiveTransformWithPath(const char* path)
{
    if (path == nullptr)
        return nullptr;
    const bool rooted = path[0] == '/';
    if (rooted)
        ++path;
    if (*path == '\0')
        return nullptr;

    ActiveGameObjectLists& lists = GetActiveGameObjectLists();
    IntrusiveList* searchOrder[2] = {&lists.tagged, &lists.untagged};
    for (IntrusiveList* list : searchOrder)
    {
        for (GameObject& gameObject : list->Elements<GameObject>())
        {
            const char* rest = nullptr;
            Transform* transform = MatchPathStart(gameObject, path, rooted, rest);
            if (transform == nullptr)
                continue;
            if (*rest == '\0')
            {
                if (gameObject.IsActive())
                    return transform;
                continue;
            }
            Transform* found = transform->FindRelativePath(rest);
            if (found != nullptr && IsGameObjectActive(found))
                return found;
        }
    }
    return nullptr;
}

void BroadcastMessageToHierarchy(Transform& transform, const MessageIdentifier& message,
                                 const MessageArgument& argument)
{
    // Depth first in child order. Every game object's handlers may destroy any object, the
    // transform being visited and those above it included, so each transform is looked up again
    // by instance ID before it is read, and a destroyed one is left with its subtree. The children
    // visited are those listed once a transform's own game object has had the message, each one
    // that is still a child when its turn comes.
    transform.EnsureAcyclicParentChain();
    WalkStack<HierarchyFrame, 32> frames;
    ChildSnapshot children;
    frames.Push(HierarchyFrame::Of(transform));
    ++s_CallOutCount;
    if (GameObject* gameObject = transform.GetGameObjectPtr())
        gameObject->DispatchMessage(message, argument);
    while (!frames.Empty())
    {
        HierarchyFrame& frame = frames.Back();
        Transform* current = frame.Check();
        if (current != nullptr)
            current->TakeChildSnapshot(frame, children);
        if (current == nullptr || frame.next >= frame.count)
        {
            if (frame.count != HierarchyFrame::kCountUnread)
                children.Truncate(frame.firstChild);
            frames.Pop();
            continue;
        }
        const size_t index = frame.next++;
        Transform* child = current->ResolveListedChild(index, children[frame.firstChild + index]);
        if (child == nullptr)
            continue;
        frames.Push(HierarchyFrame::Of(*child));
        ++s_CallOutCount;
        if (GameObject* gameObject = child->GetGameObjectPtr())
            gameObject->DispatchMessage(message, argument);
    }
}
