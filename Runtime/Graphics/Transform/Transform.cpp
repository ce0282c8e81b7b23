#include "Runtime/Graphics/Transform/Transform.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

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

// A reference that resolves to an object of another class (possible only with corrupt data)
// becomes null for good, so every resolved word in a hierarchy is known to be a transform.
Transform* ResolveTransform(TaggedObjectPtr& reference)
{
    if (reference.IsResolved())
        return static_cast<Transform*>(reinterpret_cast<Object*>(reference.GetWord()));
    Object* object = reference.Resolve();
    Transform* transform = DynamicObjectCast<Transform>(object);
    if (transform == nullptr && object != nullptr)
        reference.SetObject(nullptr);
    return transform;
}

// Compares without resolving, so nothing is loaded and no other object is touched.
bool RefersTo(const TaggedObjectPtr& reference, const Object* object)
{
    if (reference.IsResolved())
        return reference.GetWord() == reinterpret_cast<uintptr_t>(object);
    return reference.GetInstanceID() == object->GetInstanceID();
}

TaggedObjectPtr MakeReference(Transform* transform)
{
    TaggedObjectPtr reference;
    reference.SetObject(transform);
    return reference;
}

// 1/s per component, 0 where |s| is at most 0.00001.
Vector3f InverseScaleSafe(const Vector3f& scale)
{
    Vector3f inverse;
    for (int i = 0; i < 3; ++i)
        inverse[i] = std::fabs(scale[i]) > kScaleInverseEpsilon ? 1.0f / scale[i] : 0.0f;
    return inverse;
}

// R(rotation) × diag(scale).
Matrix3x3f RotationScaleMatrix(const Quaternionf& rotation, const Vector3f& scale)
{
    Matrix3x3f matrix;
    QuaternionToMatrix3x3(rotation, matrix);
    for (int column = 0; column < 3; ++column)
    {
        for (int row = 0; row < 3; ++row)
            matrix.Get(row, column) *= scale[column];
    }
    return matrix;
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
      m_LocalRotation(Quaternionf::identity()),
      m_LocalPosition(0.0f, 0.0f, 0.0f),
      m_LocalScale(1.0f, 1.0f, 1.0f),
      m_InternalTransformType(kNoScaleTransform),
      m_Children(LabelAllocator<ChildReference>(allocator)),
      m_CachedTransformType(kNoScaleTransform),
      m_CachedRawTransformType(kNoScaleTransform),
      m_HasCachedTransformMatrix(false)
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
    Super::Transfer(transfer);
    transfer.Transfer(m_LocalRotation, "m_LocalRotation", kSimpleEditorMask);
    transfer.Transfer(m_LocalPosition, "m_LocalPosition", kSimpleEditorMask);
    transfer.Transfer(m_LocalScale, "m_LocalScale", kSimpleEditorMask);
    transfer.Transfer(m_Children, "m_Children", kHierarchyReferenceMetaFlags);
    transfer.TransferWithTypeString(m_Father, "m_Father", PPtr<Transform>::GetTypeString(), kFatherMetaFlags);
    // A matrix cached before a read shows the old pose; AwakeAfterLoad refreshes the subtree.
    if (TransferFunction::IsReading())
        m_HasCachedTransformMatrix = false;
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

    // A parent chain that comes back here would make every world query walk forever.
    BreakParentCycle();

    Transform* father = ResolveFather();
    if (father != nullptr)
    {
        bool listed = false;
        for (size_t i = 0; i < father->m_Children.size() && !listed; ++i)
            listed = RefersTo(father->m_Children[i], this);
        if (!listed)
            father->m_Children.push_back(MakeReference(this));
    }

    for (size_t i = 0; i < m_Children.size();)
    {
        Transform* child = ResolveTransform(m_Children[i]);
        if (child == nullptr)
        {
            ErrorStringObject("CheckConsistency: Transform child can't be loaded", GetInstanceID());
            m_Children.erase(m_Children.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (child->ResolveFather() != this)
        {
            ErrorStringObject("CheckConsistency: Transform child has another parent", child->GetInstanceID());
            m_Children.erase(m_Children.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
    }

    // A child listed twice would be left behind as a dangling entry when it is destroyed, since
    // taking a transform out of its parent removes one entry. Later copies go.
    if (m_Children.size() > 1)
    {
        std::vector<uintptr_t> words;
        words.reserve(m_Children.size());
        for (size_t i = 0; i < m_Children.size(); ++i)
            words.push_back(m_Children[i].GetWord());
        std::sort(words.begin(), words.end());
        if (std::adjacent_find(words.begin(), words.end()) != words.end())
        {
            for (size_t i = 1; i < m_Children.size();)
            {
                bool seen = false;
                for (size_t j = 0; j < i && !seen; ++j)
                    seen = m_Children[j].GetWord() == m_Children[i].GetWord();
                if (seen)
                {
                    ErrorStringObject("CheckConsistency: Transform child is listed more than once",
                                      m_Children[i].GetInstanceID());
                    m_Children.erase(m_Children.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
                ++i;
            }
        }
    }
}

void Transform::BreakParentCycle()
{
    // Floyd's walk: the fast walker comes back to this transform before the two walkers meet
    // exactly when this transform lies on a loop. A loop further up that does not pass through
    // here is repaired when its own members are checked.
    const Transform* slow = this;
    const Transform* fast = this;
    for (;;)
    {
        for (int step = 0; step < 2; ++step)
        {
            fast = fast->ResolveFather();
            if (fast == nullptr)
                return;
            if (fast == this)
            {
                ErrorStringObject("CheckConsistency: Transform parent chain leads back to the transform itself",
                                  GetInstanceID());
                Transform* father = ResolveFather();
                m_Father.SetObject(nullptr);
                if (father != nullptr)
                    father->EraseChild(this);
                return;
            }
        }
        slow = slow->ResolveFather();
        if (slow == fast)
            return;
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
    Vector3f worldPosition = m_LocalPosition;
    Quaternionf worldRotation = m_LocalRotation;
    for (const Transform* ancestor = ResolveFather(); ancestor != nullptr; ancestor = ancestor->ResolveFather())
    {
        worldPosition = RotateVectorByQuaternion(ancestor->m_LocalRotation, Scale(ancestor->m_LocalScale, worldPosition)) +
                        ancestor->m_LocalPosition;
        worldRotation = QuaternionMultiply(ancestor->m_LocalRotation, worldRotation);
    }
    position = worldPosition;
    rotation = worldRotation;
}

Vector3f Transform::GetPosition() const
{
    return TransformPoint(Vector3f(0.0f, 0.0f, 0.0f));
}

Quaternionf Transform::GetRotation() const
{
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
    Vector3f result = point;
    for (const Transform* transform = this; transform != nullptr; transform = transform->ResolveFather())
    {
        result = RotateVectorByQuaternion(transform->m_LocalRotation, Scale(transform->m_LocalScale, result)) +
                 transform->m_LocalPosition;
    }
    return result;
}

Vector3f Transform::InverseTransformPoint(const Vector3f& point) const
{
    const Transform* father = ResolveFather();
    Vector3f result = father != nullptr ? father->InverseTransformPoint(point) : point;
    result = RotateVectorByQuaternion(Conjugate(m_LocalRotation), result - m_LocalPosition);
    if (m_InternalTransformType != kNoScaleTransform)
        result = Scale(result, InverseScaleSafe(m_LocalScale));
    return result;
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
    Matrix3x3f result = RotationScaleMatrix(m_LocalRotation, m_LocalScale);
    for (const Transform* ancestor = ResolveFather(); ancestor != nullptr; ancestor = ancestor->ResolveFather())
        result = RotationScaleMatrix(ancestor->m_LocalRotation, ancestor->m_LocalScale) * result;
    return result;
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
    const Vector3f previousScale = m_LocalScale;
    m_LocalScale = Vector3f(1.0f, 1.0f, 1.0f);
    Matrix3x3f withoutOwnScale = GetWorldRotationAndScale();
    if (withoutOwnScale.Invert())
    {
        const Matrix3x3f scale = withoutOwnScale * rotationAndScale;
        m_LocalScale = Vector3f(scale.Get(0, 0), scale.Get(1, 1), scale.Get(2, 2));
    }
    else
    {
        // Under a parent with a zero scale no local scale reaches the target; keeping the old
        // one loses nothing that could have been kept.
        m_LocalScale = previousScale;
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

int Transform::CorrectCombinedType(int rawType) const
{
    int type = rawType;
    if ((type & kNonUniformScaleTransform) != 0)
        type &= ~kUniformScaleTransform;
    if ((type & kOddNegativeScaleTransform) != 0)
    {
        const Matrix3x3f scale = GetWorldScaleMatrix();
        const int negativeCount = (scale.Get(0, 0) < 0.0f ? 1 : 0) + (scale.Get(1, 1) < 0.0f ? 1 : 0) +
                                  (scale.Get(2, 2) < 0.0f ? 1 : 0);
        if (negativeCount % 2 == 0)
            type &= ~kOddNegativeScaleTransform;
    }
    return type;
}

int Transform::GetLocalToWorldMatrixAndType(Matrix4x4f& matrix) const
{
    if (!m_HasCachedTransformMatrix)
    {
        // The parent's matrix is the product of every ancestor's local matrix, so continuing from
        // it (cached or freshly computed) gives the same matrix as walking the whole chain, and
        // a whole subtree costs one product per transform.
        Matrix4x4f local;
        GetLocalMatrix(local);
        int rawType = m_InternalTransformType;
        const Transform* father = ResolveFather();
        if (father != nullptr)
        {
            Matrix4x4f fatherMatrix;
            father->GetLocalToWorldMatrixAndType(fatherMatrix);
            rawType |= father->m_CachedRawTransformType;
            MatrixProduct4x4(fatherMatrix, local, m_CachedTransformMatrix);
        }
        else
        {
            m_CachedTransformMatrix = local;
        }
        m_CachedRawTransformType = rawType;
        m_CachedTransformType = CorrectCombinedType(rawType);
        m_HasCachedTransformMatrix = true;
    }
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

Matrix4x4f Transform::GetWorldToLocalMatrix() const
{
    // inverse(L_self) × inverse(L_parent) × ... × inverse(L_root), built from this end.
    Matrix4x4f result;
    LocalInverseMatrix(m_LocalPosition, m_LocalRotation, m_LocalScale, m_InternalTransformType, result);
    for (const Transform* ancestor = ResolveFather(); ancestor != nullptr; ancestor = ancestor->ResolveFather())
    {
        Matrix4x4f ancestorInverse;
        LocalInverseMatrix(ancestor->m_LocalPosition, ancestor->m_LocalRotation, ancestor->m_LocalScale,
                           ancestor->m_InternalTransformType, ancestorInverse);
        MatrixProduct4x4(result, ancestorInverse, result);
    }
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

Transform* Transform::ResolveFather() const
{
    return ResolveTransform(m_Father);
}

Transform* Transform::GetChild(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_Children.size())
        return nullptr;
    return ResolveTransform(m_Children[static_cast<size_t>(index)]);
}

Transform& Transform::GetRoot()
{
    Transform* root = this;
    while (Transform* father = root->ResolveFather())
        root = father;
    return *root;
}

int Transform::CountAncestors() const
{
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
}

void Transform::InvalidateCachesInHierarchy()
{
    m_HasCachedTransformMatrix = false;
    for (size_t i = 0; i < m_Children.size(); ++i)
    {
        if (Transform* child = ResolveTransform(m_Children[i]))
            child->InvalidateCachesInHierarchy();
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

void Transform::SendTransformChanged(int mask)
{
    m_HasCachedTransformMatrix = false;

    if (GameObject* gameObject = GetGameObjectPtr())
    {
        int supported = gameObject->GetSupportedMessages();
        if (supported == -1)
            supported = gameObject->RecomputeSupportedMessages();
        if ((supported & kScaleChanged) != 0)
        {
            const MessageArgument argument = MessageArgument::Int(mask);
            gameObject->DispatchMessage(kTransformChanged, argument);
        }
    }

    // Children that join during the walk are not visited in this call; children that leave
    // must not be read past the end of the shortened list.
    const size_t count = m_Children.size();
    for (size_t i = 0; i < count && i < m_Children.size(); ++i)
    {
        if (Transform* child = ResolveTransform(m_Children[i]))
            child->SendTransformChanged(mask | kPositionChanged);
    }
}

void Transform::SetFatherInstanceID(int32_t instanceID)
{
    m_Father.SetInstanceID(instanceID);
    m_HasCachedTransformMatrix = false;
}

void Transform::AppendChildInstanceID(int32_t instanceID)
{
    TaggedObjectPtr reference;
    reference.SetInstanceID(instanceID);
    m_Children.push_back(reference);
}

bool IsTransformChildOf(const Transform* transform, const Transform* ancestor)
{
    for (const Transform* current = transform; current != nullptr; current = current->ResolveFather())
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
    FindDepthGuard guard;
    if (guard.IsTooDeep())
        return nullptr;

    if (path[0] == '.' && path[1] == '.')
    {
        if (path[2] == '/')
        {
            Transform* father = ResolveFather();
            return father != nullptr ? father->FindRelativePath(path + 3) : nullptr;
        }
        if (path[2] == '\0')
            return ResolveFather();
    }

    const char* slash = std::strchr(path, '/');
    const size_t segmentLength = slash != nullptr ? static_cast<size_t>(slash - path) : std::strlen(path);
    for (size_t i = 0; i < m_Children.size(); ++i)
    {
        Transform* child = ResolveTransform(m_Children[i]);
        const GameObject* gameObject = child != nullptr ? child->GetGameObjectPtr() : nullptr;
        if (gameObject == nullptr)
            continue;
        const char* name = gameObject->GetName();
        if (std::strlen(name) != segmentLength || std::memcmp(name, path, segmentLength) != 0)
            continue;
        // The first child of that name decides, whatever its subtree holds.
        return slash != nullptr ? child->FindRelativePath(slash + 1) : child;
    }
    return nullptr;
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
    if (GameObject* gameObject = transform.GetGameObjectPtr())
        gameObject->DispatchMessage(message, argument);
    for (int i = 0; i < transform.GetChildrenCount(); ++i)
    {
        if (Transform* child = transform.GetChild(i))
            BroadcastMessageToHierarchy(*child, message, argument);
    }
}
