#pragma once

// Transform: a game object's place in the scene. It holds a local position, rotation and scale
// relative to its parent transform, and the parent/child hierarchy itself. Everything that draws,
// collides or listens reads world poses and matrices from here, and every pose change reaches the
// components of the game object and of all its descendants as "OnTransformChanged" with a mask
// of what changed (TransformChangeMask).
//
// A pose has one answer however it is asked and whether or not something cached it: the world
// position, TransformPoint, the world rotation-and-scale and the lossy scale all come from the
// full local-to-world matrix, which is always the product of the ancestors' local matrices from
// the root down (a child continues from its parent's cached matrix, which is that same product).
// The matrix is cached with its combined scale type, and a change notification invalidates the
// cache of the whole subtree below the change. The world-to-local matrix is cached the same way,
// as the product of every level's inverse from the root down; InverseTransformPoint and the world
// position setter answer from it. The world rotation is walked up the parent chain.
//
// Every walk terminates on any graph the data stored: a parent chain that comes back on itself is
// broken where it closes, with one error naming that transform, before anything walks it, and a
// walk down the hierarchy follows only children whose parent is the transform that lists them.
//
// Serialized form, after the Component part: "m_LocalRotation", "m_LocalPosition", "m_LocalScale",
// "m_Children" (references to the child transforms) and "m_Father". A read stores the references
// as instance IDs; CheckConsistency repairs a hierarchy that the data got wrong (loops, children
// listed twice or claimed by another parent) before AwakeAfterLoad refreshes the caches.
//
// Main thread only; nothing here takes a lock. Angles are radians except the Euler-angle
// accessors, which are degrees.

#include <cstdint>
#include <memory>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/LabelAllocator.h"
#include "Runtime/BaseClasses/TaggedObjectPtr.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class Matrix3x3f;
class MessageIdentifier;
class MessageArgument;

// The class of a scale, as bits. A single transform's type is always 1, 2, 4 or 12; a combined
// type (a transform and its ancestors) may hold 1 together with 2 or 4, so test single bits.
enum TransformType
{
    kNoScaleTransform = 1,           // the components within 0.0001 of each other and of 1
    kUniformScaleTransform = 2,      // uniform and positive
    kNonUniformScaleTransform = 4,
    kOddNegativeScaleTransform = 8,  // negative or zero; in a combined type: mirrored in the world
};

// The argument of "OnTransformChanged".
enum TransformChangeMask
{
    kPositionChanged = 1,
    kRotationChanged = 2,
    kScaleChanged = 8,
    // The change comes from an animation that animates physics.
    kAnimatePhysicsChanged = 16,
    kParentingChanged = 32,
};

class Transform : public Component
{
    QUARN_DECLARE_OBJECT_CLASS(Transform, Component)
    QUARN_DECLARE_TRANSFER()
public:
    // The mask a scale change sends: scale, rotation and position.
    static constexpr int kScaleChangeMask = kScaleChanged | kRotationChanged | kPositionChanged;

    // No parent, no children, the identity pose, the matrix cache invalid.
    Transform(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Frees the child list; the hierarchy is not touched (destroying a game object takes the
    // transform out of its parent first, and its children out of it, with RemoveFromParent; the
    // pass over unused assets calls LeaveHierarchyInMemory).
    ~Transform() override;

    // The Component part; then the caches of this subtree are invalidated and, unless the mode
    // says the object was loaded on the main thread (bit 0), 11 is sent and the scale type
    // recomputed.
    void AwakeAfterLoad(int mode) override;
    // Repairs a transform that was read: non-finite pose values, an unnormalised rotation, a
    // parent that does not list it, children that cannot be loaded or name another parent.
    void CheckConsistency() override;
    // The identity pose with unit scale.
    void ResetToDefaults() override;
    // kScaleChanged (8) when some component of the game object handles "OnTransformChanged".
    int GetSupportedMessageMask() override;

    // ---- Local pose ----
    const Vector3f& GetLocalPosition() const { return m_LocalPosition; }
    const Quaternionf& GetLocalRotation() const { return m_LocalRotation; }
    const Vector3f& GetLocalScale() const { return m_LocalScale; }
    // Sends 1.
    void SetLocalPosition(const Vector3f& position);
    // Stored normalised (a rotation shorter than 0.00001 becomes the identity); sends 2.
    void SetLocalRotation(const Quaternionf& rotation);
    // Degrees.
    Vector3f GetLocalEulerAngles() const;
    // Degrees; sends 2.
    void SetLocalEulerAngles(const Vector3f& eulerAngles);
    // Sends 11.
    void SetLocalScale(const Vector3f& scale);
    // Sends 11 once.
    void SetLocalTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale);

    // The class of the own scale (1, 2, 4 or 12), kept up to date by every setter.
    int GetScaleType() const { return m_InternalTransformType; }
    void UpdateScaleType();

    // ---- World pose ----
    // The last column of the world matrix.
    Vector3f GetPosition() const;
    Quaternionf GetRotation() const;
    // Both in one walk up the chain.
    void GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) const;
    // Sends 1.
    void SetPosition(const Vector3f& position);
    // Stored normalised; sends 2.
    void SetRotation(const Quaternionf& rotation);
    // As SetRotation without normalising; sends 2.
    void SetRotationRaw(const Quaternionf& rotation);
    // Sends 3 once.
    void SetPositionAndRotation(const Vector3f& position, const Quaternionf& rotation);
    // For rigid bodies and character controllers writing back their pose: no message is sent.
    // The matrix caches of the subtree are still invalidated, so matrix queries see the new pose.
    void SetPositionAndRotationSilently(const Vector3f& position, const Quaternionf& rotation);
    void SetPositionSilently(const Vector3f& position);
    // Rotates by angle about a world-space axis through the transform's position; an axis of
    // squared length 0.00001 or less does nothing. Sends 2.
    void RotateAround(const Vector3f& worldAxis, float angle);
    // The same about an axis in the parent's space, applied after the local rotation.
    void RotateAroundLocal(const Vector3f& parentAxis, float angle);

    // The world matrix applied to the point: TransformPoint of (0, 0, 0) is the position.
    Vector3f TransformPoint(const Vector3f& point) const;
    // Scale components of absolute value 0.00001 or less invert to 0, so results stay finite.
    Vector3f InverseTransformPoint(const Vector3f& point) const;
    Vector3f TransformDirection(const Vector3f& direction) const;
    Vector3f InverseTransformDirection(const Vector3f& direction) const;

    // The world rotation and scale as one 3x3 matrix: the upper 3x3 of the world matrix (the
    // parent's times the own rotation times the own scale).
    Matrix3x3f GetWorldRotationAndScale() const;
    // GetWorldRotationAndScale with the world rotation taken out.
    Matrix3x3f GetWorldScaleMatrix() const;
    // The diagonal of GetWorldScaleMatrix.
    Vector3f GetWorldScaleLossy() const;
    // Sets the local scale so that the world rotation-and-scale comes as close to the matrix as
    // a scale along the local axes can (shear is dropped). Sends 11.
    void SetWorldRotationAndScale(const Matrix3x3f& rotationAndScale);

    // ---- Matrices (those with an out matrix return the combined scale type) ----
    Matrix4x4f GetLocalToWorldMatrix() const;
    // From the cache when it is valid; otherwise computed (from the parent's matrix) and cached.
    int GetLocalToWorldMatrixAndType(Matrix4x4f& matrix) const;
    // Built without the cache; scale components of absolute value 0.00001 or less invert to 0.
    Matrix4x4f GetWorldToLocalMatrix() const;
    // The world rotation and translation, and their inverse.
    Matrix4x4f GetLocalToWorldMatrixNoScale() const;
    Matrix4x4f GetWorldToLocalMatrixNoScale() const;
    // The matrix to draw with. With a non-uniform combined scale it is the rigid world pose and
    // uniformScale is 1 (the scale comes from CalculateWorldScaleMatrix or GetScaleOnlyMatrix);
    // otherwise it is the full matrix and uniformScale the product of the x scales up the chain.
    int GetTransformMatrixAndType(Matrix4x4f& matrix, float& uniformScale) const;
    // The rigid world pose.
    int GetPositionRotationMatrixAndType(Matrix4x4f& matrix) const;
    // The part of the full matrix that the rigid world pose leaves out: the identity unless the
    // combined type has a uniform or non-uniform scale (GetScaleOnlyMatrix) or a non-uniform
    // scale (CalculateWorldScaleMatrix).
    int GetScaleOnlyMatrix(Matrix4x4f& matrix) const;
    int CalculateWorldScaleMatrix(Matrix4x4f& matrix) const;

    // ---- Hierarchy ----
    // Makes this transform the last child of parent (null detaches). False, with nothing changed
    // and nothing sent, when parent is this transform or one of its descendants. Keeping the
    // world pose sends 2, 1 and 11 as the pose is re-expressed, then 32; otherwise the local pose
    // stays and 43 is sent.
    bool SetParent(Transform* parent, bool keepWorldPose = true);
    // The parent, resolved (loaded on demand); null for a root. Once resolved it is the address
    // held, read without a call.
    Transform* ResolveFather() const
    {
        if (m_Father.IsResolved())
            return static_cast<Transform*>(reinterpret_cast<Object*>(m_Father.GetWord()));
        return ResolveFatherSlow();
    }
    // The parent, for walks up the hierarchy: the chain above is first made one that ends.
    Transform* GetParent() const;
    int GetChildrenCount() const { return static_cast<int>(m_Children.size()); }
    // For walks down the hierarchy: null when the stored reference does not resolve to a
    // transform, or resolves to one whose parent is another (data the repair has not seen).
    Transform* GetChild(int index) const;
    // The top of the chain; the transform itself without a parent.
    Transform& GetRoot();
    int CountAncestors() const;
    // Takes this transform out of its parent's child list, keeping the order of the others, and
    // makes it a root: a transform that left its parent never reaches it again, so a parent
    // destroyed next (the destruction of a game object detaches the children it does not destroy
    // with it) leaves nothing pointing at it.
    void RemoveFromParent();
    // Takes this transform out of the hierarchy as far as the hierarchy is in memory, resolving
    // and loading nothing: its parent's entry goes, and the children that name it become roots.
    // For a transform about to be deleted outside the destroy path, in a woken world (whose links
    // the load's repair made agree) where loading must not happen: the pass over unused assets
    // deletes transforms no game object holds, and a prefab's transforms with its game objects.
    // Nothing then keeps the deleted transform's address.
    void LeaveHierarchyInMemory();
    // Segments separated by "/", matched against the game objects' names; ".." is the parent. A
    // path beginning with "/" is looked up among the active root objects instead. Null when
    // nothing matches or the search nests deeper than 2000 levels.
    Transform* FindChildByPath(const char* path);

    // Invalidates the cache, sends "OnTransformChanged" with the mask to the game object when one
    // of its components handles it, then does the same for every child's subtree with bit 1
    // (position) added. Children that join while the children are being notified are not
    // visited in this call; one that a handler destroys or moves away before its turn is passed
    // over. A handler may destroy any transform, this one included.
    void SendTransformChanged(int mask);

    // ---- References as loaders see them ----
    // Loaders and the cloning remap know the hierarchy only as instance IDs; these store them
    // unresolved (resolved on first use) without touching the other side of the link, which
    // CheckConsistency repairs. The matrix caches below are refreshed when the transform is woken
    // (AwakeAfterLoad), after that repair.
    void SetFatherInstanceID(int32_t instanceID);
    void AppendChildInstanceID(int32_t instanceID);
    int32_t GetFatherInstanceID() const { return m_Father.GetInstanceID(); }
    // 0 for an index outside the list.
    int32_t GetChildInstanceID(int index) const
    {
        return index >= 0 && static_cast<size_t>(index) < m_Children.size()
                   ? m_Children[static_cast<size_t>(index)].GetInstanceID()
                   : 0;
    }

private:
    // An entry of the child list: a tagged reference serialized as "PPtr<Transform>". Built
    // implicitly from a plain reference, which is what the hierarchy code hands the list.
    struct ChildReference : TaggedObjectPtr
    {
        ChildReference() = default;
        ChildReference(const TaggedObjectPtr& reference) : TaggedObjectPtr(reference) {}
        static const char* GetTypeString();
    };
    typedef std::vector<ChildReference, LabelAllocator<ChildReference>> TransformList;

    Transform* ResolveFatherSlow() const;
    // TR or TRS of the local pose, by the own scale type.
    void GetLocalMatrix(Matrix4x4f& matrix) const;
    // Computes and caches the full matrix from the parent's cached one (null for a root).
    void CacheLocalToWorldMatrix(const Transform* father) const;
    // Makes the cached world matrix valid, computing it (and the ancestors' that lack one) when
    // it is not.
    void UpdateLocalToWorldMatrix() const;
    // The same for the cached world-to-local matrix (and the world matrix with it).
    void UpdateWorldToLocalMatrix() const;
    void InvalidateCachesInHierarchy();
    // The same through what is in memory alone: the walk resolves and loads nothing.
    void InvalidateCachesInMemory();
    // Steps 1 and 2 of a change notification, for this transform alone; beforeCallOut runs before
    // anything that may run other code. True when its game object may have listened (a component
    // handles the message, or the mask was not known).
    template <class BeforeCallOut>
    bool NotifyTransformChanged(int mask, BeforeCallOut& beforeCallOut);
    // The child at index for a walk that must know when resolving it may have run other code.
    Transform* ResolveChildInWalk(size_t index);
    // Walks that call out list a transform's children once, as stored, and visit each one that is
    // still listed when its turn comes, wherever it is listed then; null when it left.
    template <class Frame, class Snapshot>
    void TakeChildSnapshot(Frame& frame, Snapshot& snapshot) const;
    Transform* ResolveListedChild(size_t index, uintptr_t listedWord);
    friend void BroadcastMessageToHierarchy(Transform& transform, const MessageIdentifier& message,
                                            const MessageArgument& argument);
    void EraseChild(const Transform* child);
    // The child-list part of CheckConsistency: entries that cannot be loaded, repeated entries and
    // children that name another parent go, each kind reported once.
    void RepairChildList();
    // The local rotation that gives the world rotation, not normalised.
    Quaternionf WorldToLocalRotation(const Quaternionf& worldRotation) const;
    // The local position that gives the world position.
    Vector3f WorldToLocalPosition(const Vector3f& worldPosition) const;
    // Steps 4 and 5 of the combined type: a non-uniform scale hides the uniform bit, and the
    // negative bit stays only for a mirrored world transform (judged from the world matrix).
    int CorrectCombinedType(int rawType, const Matrix4x4f& world) const;
    // Makes the parent chain above this transform one that ends at a root: a chain that comes
    // back on itself (corrupt data) is broken at the first transform of the loop, which becomes a
    // root, with one error naming it. Remembered per chain, so a chain checked once costs a
    // comparison until a parent link changes.
    void EnsureAcyclicParentChain() const;
    // The segment search, without the rooted-path rule that applies only at the top.
    Transform* FindRelativePath(const char* path);
    friend Transform* FindActiveTransformWithPath(const char* path);

    // What every pose query and change reads first sits together, so a move touches few cache
    // lines: the parent and the chain check beside the object's own header, then the local pose
    // with the facts a notification checks first and the scale types.
    mutable TaggedObjectPtr m_Father;
    // The parent chain above ends at a root (taken at this parent-link count).
    mutable uint64_t m_AcyclicChainAt;
    Quaternionf m_LocalRotation;
    Vector3f m_LocalPosition;
    Vector3f m_LocalScale;
    // What earlier walks established about this transform and everything below it, each fact
    // valid while the change counts it was taken at are current (see Transform.cpp). Walks skip
    // what they would only repeat, so waking or notifying every level of a deep hierarchy in turn
    // costs about one walk over it instead of one walk per level.
    // No game object in the subtree has a component that handles "OnTransformChanged", and
    // every matrix cache in it is invalid (taken at these hierarchy and supported-messages
    // counts).
    uint64_t m_QuietSubtreeAt;
    uint64_t m_QuietSubtreeMessagesAt;
    // Scale types (TransformType bits; they fit a byte).
    uint8_t m_InternalTransformType;
    mutable uint8_t m_CachedTransformType;
    mutable uint8_t m_CachedRawTransformType;
    mutable bool m_HasCachedTransformMatrix;
    // The inverse below is valid only while the world matrix is too: whatever invalidates the
    // matrix invalidates both, and computing the matrix again clears this flag.
    mutable bool m_HasCachedInverseMatrix;

    // The last full world matrix with its combined type, valid until the next change
    // notification here or above. The uncorrected OR of the scale types goes with it, so a
    // child can continue from this matrix instead of walking the whole chain again.
    alignas(16) mutable Matrix4x4f m_CachedTransformMatrix;

    // Resolving a reference only replaces the stored instance ID by the object's address, so
    // const queries may do it.
    mutable TransformList m_Children;
    // Every matrix cache in the subtree is invalid (taken at the cache-validity count).
    uint64_t m_InvalidSubtreeAt;
    // The world-to-local matrix: the own local inverse times the parent's cached one, so it is
    // the product of every level's inverse from the root down, however it was reached. Made on
    // first use: most transforms are never asked, and the transform stays as small as it was.
    mutable std::unique_ptr<Matrix4x4f> m_CachedInverseMatrix;
};

// True when ancestor is the transform itself or lies above it; false for a null transform.
bool IsTransformChildOf(const Transform* transform, const Transform* ancestor);

// The engine side of finding a game object by name or path: the active game objects with a tag
// are tried first, then those without, and the first whose name is the path's first segment (or
// its whole text) and whose transform has the rest of the path below it wins. A path beginning
// with "/" matches root objects only. Only active game objects count.
Transform* FindActiveTransformWithPath(const char* path);

// Dispatches the message to the transform's game object, then to every child's subtree,
// depth-first in child order. The children are those listed once their parent's game object has
// had the message; one that a handler destroys or moves away before its turn is passed over.
void BroadcastMessageToHierarchy(Transform& transform, const MessageIdentifier& message,
                                 const MessageArgument& argument);
