// Local and world poses, matrices and scale types.

#include <algorithm>
#include <cmath>
#include <string>

#include "Runtime/Math/Matrix3x3.h"
#include "Tests/Graphics/Transform/TransformTestSupport.h"

using namespace transformtest;

namespace
{
// The result depends wholly on SetScale, since nothing else writes the matrix. It serves as the
// right-hand factor of a target in SetWorldRotationAndScale, where a product with it stretches the
// columns of a rotation.
Matrix3x3f Diagonal(float x, float y, float z)
{
    Matrix3x3f matrix;
    matrix.SetScale(Vector3f(x, y, z));
    return matrix;
}

// The 4x4 counterpart gives the expected value for the scale-only matrices; Diagonal4(2, 4, 6)
// stands for a world scale of 2, 4 and 6 along the three axes.
Matrix4x4f Diagonal4(float x, float y, float z)
{
    Matrix4x4f matrix;
    matrix.SetScale(Vector3f(x, y, z));
    return matrix;
}

// One NaN or infinity among the 16 elements is enough to fail. It is used where an axis is scaled
// by zero and a plain reciprocal would give infinity.
bool IsFinite(const Matrix4x4f& matrix)
{
    for (int i = 0; i < 16; ++i)
    {
        if (!std::isfinite(matrix[i]))
            return false;
    }
    return true;
}
} // namespace

// The type is compared as a plain number: 1 for no scale, 2 for a uniform one, 4 for a non-uniform
// one, and 12 as soon as an axis is zero or negative, even when all three are equal as in (-1, -1,
// -1).
TEST_F(TransformTest, ScaleTypeOfOneTransform)
{
    struct Case
    {
        Vector3f scale;
        int type;
    };
    // Two entries bracket the tolerance: a z of 1.00005 still counts as unscaled, while 1.0002
    // already counts as non-uniform.
    const Case cases[] = {
        {Vector3f(1, 1, 1), 1},         {Vector3f(1, 1, 1.00005f), 1}, {Vector3f(2, 2, 2), 2},
        {Vector3f(-1, -1, -1), 12},     {Vector3f(1, 2, 3), 4},        {Vector3f(1, 0, 1), 12},
        {Vector3f(0, 0, 0), 12},        {Vector3f(1, 1, 1.0002f), 4},  {Vector3f(0.5f, 0.5f, 0.5f), 2},
        {Vector3f(2, -2, 2), 12},
    };
    Transform* transform = MakeLooseTransform();
    EXPECT_EQ(1, transform->GetScaleType());
    // One transform runs through all the cases, so each new scale has to replace the type left by
    // the one before; going from (0, 0, 0) to (1, 1, 1.0002) has to drop from 12 to 4.
    for (const Case& c : cases)
    {
        transform->SetLocalScale(c.scale);
        EXPECT_EQ(c.type, transform->GetScaleType()) << c.scale.x << ", " << c.scale.y << ", " << c.scale.z;
    }
}

// The combined type is not simply one of the two inputs. A parent of type 2 over a child of type 1
// gives 3, which is 2 | 1, and a mirrored 12 with an unscaled 1 gives 13. A uniform parent over a
// non-uniform child gives plain 4, not 6.
TEST_F(TransformTest, CombinedTypeOfAHierarchy)
{
    struct Case
    {
        Vector3f parentScale;
        Vector3f childScale;
        int combined;
    };
    const Case cases[] = {
        // Two mirrored axes make a rotation, not a mirror.
        {Vector3f(1, -1, 1), Vector3f(-1, 1, 1), 4},
        {Vector3f(1, 1, 1), Vector3f(-1, 1, 1), 13},
        {Vector3f(2, 2, 2), Vector3f(1, 1, 1), 3},
        {Vector3f(2, 2, 2), Vector3f(1, 2, 3), 4},
        {Vector3f(1, 1, 1), Vector3f(1, 1, 1), 1},
        {Vector3f(-2, -2, -2), Vector3f(1, 1, 1), 13},
    };
    for (const Case& c : cases)
    {
        // A new pair for each case means the first matrix request below meets a child that has not
        // been asked before, and the second one meets the stored answer.
        Transform* parent = MakeLooseTransform();
        Transform* child = MakeLooseTransform();
        // The parent is attached before the scales are set, so both scales below are local values
        // and the child's is not adjusted for its parent. A refused parent would make the rest of
        // the case meaningless, hence ASSERT.
        ASSERT_TRUE(child->SetParent(parent, false));
        parent->SetLocalScale(c.parentScale);
        child->SetLocalScale(c.childScale);
        Matrix4x4f matrix;
        EXPECT_EQ(c.combined, child->GetLocalToWorldMatrixAndType(matrix)) << "child scale x " << c.childScale.x;
        // The cached answer is the same.
        EXPECT_EQ(c.combined, child->GetLocalToWorldMatrixAndType(matrix));
    }
}

// The same pose is read through points, matrices, quaternions and directions, and the answers are
// checked against each other. The chain is built so that a shortcut that drops a scale or swaps
// the order of two rotations gives a visibly different result.
TEST_F(TransformTest, WorldPoseAgreesWithTheMatricesThroughAThreeLevelChain)
{
    Transform* root = MakeLooseTransform();
    Transform* middle = MakeLooseTransform();
    Transform* leaf = MakeLooseTransform();
    middle->SetParent(root, false);
    leaf->SetParent(middle, false);
    root->SetLocalTRS(Vector3f(1, 2, 3), AxisAngleDegrees(Vector3f(0, 1, 0), 90), Vector3f(2, 2, 2));
    // A non-uniform scale above a turned leaf makes the leaf's world matrix sheared. It can then
    // no longer be written as one rotation times one scale per axis, so inverting it has to undo
    // the levels or the whole matrix.
    middle->SetLocalTRS(Vector3f(0, 1, 0), AxisAngleDegrees(Vector3f(1, 0, 0), 30), Vector3f(1, 3, 0.5f));
    leaf->SetLocalTRS(Vector3f(4, -1, 2), AxisAngleDegrees(Vector3f(1, 1, 0), 45), Vector3f(1, 1, 1));

    // Worked by hand for the root alone: (1, 0, 0) scaled by 2 and turned 90° about y is (0, 0, -2).
    EXPECT_TRUE(VectorNear(Vector3f(1, 2, 1), root->TransformPoint(Vector3f(1, 0, 0))));

    const Matrix4x4f localToWorld = leaf->GetLocalToWorldMatrix();
    const Vector3f point(0.5f, -2, 3);
    EXPECT_TRUE(VectorNear(localToWorld.GetPosition(), leaf->GetPosition()));
    EXPECT_TRUE(VectorNear(localToWorld.MultiplyPoint3(point), leaf->TransformPoint(point)));
    EXPECT_TRUE(VectorNear(point, leaf->InverseTransformPoint(leaf->TransformPoint(point))));
    // The leaf's local position is a point in the middle's space, so sending it through the middle
    // alone must land on the leaf's world position; the leaf's own rotation and scale play no
    // part.
    EXPECT_TRUE(VectorNear(middle->TransformPoint(leaf->GetLocalPosition()), leaf->GetPosition()));

    Matrix4x4f product;
    // One matrix object takes both products in turn, so the check has to follow each
    // multiplication before the next one overwrites it.
    MatrixProduct4x4(leaf->GetWorldToLocalMatrix(), localToWorld, product);
    EXPECT_TRUE(MatrixNear(Matrix4x4f::identity, product));
    // The matrices without scale must be inverses of each other too. Pairing one of them with a
    // full matrix would leave the scales 2, 1, 3 and 0.5 in the product.
    MatrixProduct4x4(leaf->GetWorldToLocalMatrixNoScale(), leaf->GetLocalToWorldMatrixNoScale(), product);
    EXPECT_TRUE(MatrixNear(Matrix4x4f::identity, product));

    const Quaternionf rotation = leaf->GetRotation();
    // The outermost rotation stands on the left: the leaf's turn is applied first, then the
    // middle's, then the root's. All scales here are positive, so no mirroring enters the
    // comparison.
    EXPECT_TRUE(QuaternionNear(QuaternionMultiply(root->GetLocalRotation(),
                                                  QuaternionMultiply(middle->GetLocalRotation(), leaf->GetLocalRotation())),
                               rotation));
    Vector3f position;
    Quaternionf walkedRotation;
    // This call returns both values at once and must agree with the two separate getters.
    leaf->GetPositionAndRotation(position, walkedRotation);
    EXPECT_TRUE(VectorNear(leaf->GetPosition(), position));
    EXPECT_TRUE(QuaternionNear(rotation, walkedRotation));

    const Vector3f direction(0, 0, 1);
    // Directions are only rotated. With scales of 2 and 3 above the leaf, a direction sent through
    // the full matrix would not keep its length of 1.
    EXPECT_TRUE(VectorNear(RotateVectorByQuaternion(rotation, direction), leaf->TransformDirection(direction)));
    EXPECT_TRUE(VectorNear(direction, leaf->InverseTransformDirection(leaf->TransformDirection(direction))));

    // The rotation-and-scale matrix is the upper 3x3 of the full matrix.
    EXPECT_TRUE(Matrix3Near(Matrix3x3f(localToWorld), leaf->GetWorldRotationAndScale()));
}

// World values have to be converted into the parent's space when set, and reading them back
// converts the other way. A parent that is moved, turned and unevenly scaled makes each part of
// the conversion matter.
TEST_F(TransformTest, WorldSettersGiveBackWhatWasSetUnderATurnedScaledParent)
{
    Transform* parent = MakeLooseTransform();
    Transform* child = MakeLooseTransform();
    child->SetParent(parent, false);
    parent->SetLocalTRS(Vector3f(5, 0, -1), AxisAngleDegrees(Vector3f(0, 0, 1), 60), Vector3f(2, 1, 4));

    const Vector3f position(1, 2, 3);
    const Quaternionf rotation = AxisAngleDegrees(Vector3f(1, 2, 3), 70);
    // Traced by hand: (1, 2, 3) less the parent's position is (-4, 2, 4), turning by -60° about z
    // gives about (-0.268, 4.464, 4), and dividing by (2, 1, 4) leaves a local position of about
    // (-0.134, 4.464, 1).
    child->SetPosition(position);
    child->SetRotation(rotation);
    EXPECT_TRUE(VectorNear(position, child->GetPosition()));
    EXPECT_TRUE(QuaternionNear(rotation, child->GetRotation()));

    const Vector3f otherPosition(-3, 0, 1);
    const Quaternionf otherRotation = AxisAngleDegrees(Vector3f(0, 1, 0), -20);
    // The second pose differs in both parts, so values left over from the separate setters above
    // cannot satisfy the checks.
    child->SetPositionAndRotation(otherPosition, otherRotation);
    EXPECT_TRUE(VectorNear(otherPosition, child->GetPosition()));
    EXPECT_TRUE(QuaternionNear(otherRotation, child->GetRotation()));
}

TEST_F(TransformTest, RotationsAreStoredNormalisedExceptByTheRawSetter)
{
    Transform* transform = MakeLooseTransform();
    // A quaternion of length zero has no direction to normalise, and dividing by its length would
    // give NaN. It is stored as the identity, exactly.
    transform->SetLocalRotation(Quaternionf(0, 0, 0, 0));
    EXPECT_EQ(Quaternionf::identity(), transform->GetLocalRotation());
    // The length is 5, from 3 and 4, so the stored components are 3/5 = 0.6 and 4/5 = 0.8.
    transform->SetLocalRotation(Quaternionf(0, 3, 0, 4));
    EXPECT_TRUE(QuaternionNear(Quaternionf(0, 0.6f, 0, 0.8f), transform->GetLocalRotation()));
    // The transform has no parent, so the world rotation can be checked through the local one.
    transform->SetRotation(Quaternionf(0, 0, 0, 2));
    EXPECT_TRUE(QuaternionNear(Quaternionf::identity(), transform->GetLocalRotation()));
    // The raw setter keeps the length of 2. The comparison is exact, because a near match with the
    // normalised value would be the wrong result here.
    transform->SetRotationRaw(Quaternionf(0, 0, 0, 2));
    EXPECT_EQ(Quaternionf(0, 0, 0, 2), transform->GetLocalRotation());
    // This also replaces the unnormalised rotation left by the raw setter; the combined setter
    // normalises its rotation as the single one does.
    transform->SetLocalTRS(Vector3f(), Quaternionf(2, 0, 0, 0), Vector3f(1, 1, 1));
    EXPECT_TRUE(QuaternionNear(Quaternionf(1, 0, 0, 0), transform->GetLocalRotation()));
}

TEST_F(TransformTest, EulerAnglesAreDegrees)
{
    Transform* transform = MakeLooseTransform();
    transform->SetLocalEulerAngles(Vector3f(10, 20, 30));
    // The angles go into a quaternion and come back out through trigonometry, so a wider tolerance
    // of 0.001 degrees is allowed.
    EXPECT_TRUE(VectorNear(Vector3f(10, 20, 30), transform->GetLocalEulerAngles(), 1e-3f));
    // The factor is pi / 180: QuaternionFromEuler takes radians, while the transform's own Euler
    // functions take and return degrees.
    EXPECT_TRUE(QuaternionNear(QuaternionFromEuler(Vector3f(10, 20, 30) * 0.017453292f), transform->GetLocalRotation()));

    // A quarter turn about y, read back in degrees.
    transform->SetLocalRotation(AxisAngleDegrees(Vector3f(0, 1, 0), 90));
    EXPECT_TRUE(VectorNear(Vector3f(0, 90, 0), transform->GetLocalEulerAngles(), 1e-3f));
}

TEST_F(TransformTest, RotateAroundTurnsAboutAWorldAxisAndRotateAroundLocalAboutAParentAxis)
{
    Transform* parent = MakeLooseTransform();
    Transform* child = MakeLooseTransform();
    child->SetParent(parent, false);
    // Turning the parent by 90° about x separates the world axes from the parent's axes. Under an
    // unturned parent the two rotate functions would give the same result and the test could not
    // tell them apart.
    parent->SetLocalRotation(AxisAngleDegrees(Vector3f(1, 0, 0), 90));
    child->SetLocalRotation(AxisAngleDegrees(Vector3f(0, 0, 1), 30));

    const Quaternionf before = child->GetRotation();
    // The angle is pi / 2, since both rotate functions take radians although the expected values
    // are built in degrees.
    const float quarterTurn = 1.5707964f;
    child->RotateAround(Vector3f(0, 1, 0), quarterTurn);
    // A turn about a world axis goes on the left of the old world rotation. On the right it would
    // be a turn about the child's own axis.
    EXPECT_TRUE(QuaternionNear(QuaternionMultiply(AxisAngleDegrees(Vector3f(0, 1, 0), 90), before), child->GetRotation()));

    const Quaternionf local = child->GetLocalRotation();
    // The axis has length 2 on purpose: the result must still be one quarter turn, so the axis
    // length must not affect the angle. The new turn goes on the left of the local rotation, which
    // makes it a turn in the parent's space.
    child->RotateAroundLocal(Vector3f(0, 0, 2), quarterTurn);
    EXPECT_TRUE(
        QuaternionNear(QuaternionMultiply(AxisAngleDegrees(Vector3f(0, 0, 1), 90), local), child->GetLocalRotation()));

    // Axes of squared length 0.00001 or less are ignored.
    const Quaternionf unchanged = child->GetLocalRotation();
    // The squared length is 0.003 * 0.003 = 0.000009, just under the limit, although the axis
    // itself is well above zero. Equality is exact below, so the stored rotation may not even be
    // normalised again.
    child->RotateAround(Vector3f(0.003f, 0, 0), quarterTurn);
    child->RotateAroundLocal(Vector3f(0, 0.003f, 0), quarterTurn);
    EXPECT_EQ(unchanged, child->GetLocalRotation());
}

// For a non-uniform scale the drawing matrix stays rigid and the scale comes separately. The
// parent's scale is uniform, so the world matrix has no shear and splits cleanly into those two
// parts.
TEST_F(TransformTest, DrawingMatrixLeavesNonUniformScaleToTheScaleMatrices)
{
    Transform* parent = MakeLooseTransform();
    Transform* child = MakeLooseTransform();
    child->SetParent(parent, false);
    parent->SetLocalTRS(Vector3f(1, 2, 3), AxisAngleDegrees(Vector3f(0, 1, 0), 40), Vector3f(2, 2, 2));
    child->SetLocalTRS(Vector3f(0, 1, 0), AxisAngleDegrees(Vector3f(1, 0, 0), 10), Vector3f(1, 2, 3));

    Matrix4x4f drawing;
    // The start value of 0 is neither valid result, so the check for 1 proves that the call writes
    // the output even when it has no uniform scale to report.
    float uniformScale = 0;
    EXPECT_EQ(4, child->GetTransformMatrixAndType(drawing, uniformScale));
    EXPECT_EQ(1.0f, uniformScale);
    EXPECT_TRUE(MatrixNear(child->GetLocalToWorldMatrixNoScale(), drawing));

    Matrix4x4f scale;
    EXPECT_EQ(4, child->CalculateWorldScaleMatrix(scale));
    // The parent's 2 multiplies each of the child's 1, 2 and 3, giving 2, 4 and 6.
    EXPECT_TRUE(MatrixNear(Diagonal4(2, 4, 6), scale));
    // The same matrix object is overwritten here, so the product below tests the result of
    // GetScaleOnlyMatrix and not that of the call before it.
    EXPECT_EQ(4, child->GetScaleOnlyMatrix(scale));
    // The rigid drawing matrix times the scale part is the full matrix again.
    Matrix4x4f recombined;
    // The scale is the right-hand factor and so acts first, along the child's own axes. With the
    // factors swapped it would stretch along the world axes and the result would not match.
    MatrixProduct4x4(drawing, scale, recombined);
    EXPECT_TRUE(MatrixNear(child->GetLocalToWorldMatrix(), recombined));
    EXPECT_TRUE(VectorNear(Vector3f(2, 4, 6), child->GetWorldScaleLossy()));

    Matrix4x4f rigid;
    EXPECT_EQ(4, child->GetPositionRotationMatrixAndType(rigid));
    EXPECT_TRUE(MatrixNear(drawing, rigid));
}

// A uniform scale of 2 under one of 3 gives 6, and the drawing matrix then equals the full world
// matrix.
TEST_F(TransformTest, DrawingMatrixCarriesAUniformScale)
{
    Transform* parent = MakeLooseTransform();
    Transform* child = MakeLooseTransform();
    child->SetParent(parent, false);
    parent->SetLocalTRS(Vector3f(1, 2, 3), AxisAngleDegrees(Vector3f(0, 1, 0), 40), Vector3f(2, 2, 2));
    child->SetLocalTRS(Vector3f(0, 1, 0), Quaternionf::identity(), Vector3f(3, 3, 3));

    Matrix4x4f drawing;
    float uniformScale = 0;
    EXPECT_EQ(2, child->GetTransformMatrixAndType(drawing, uniformScale));
    EXPECT_FLOAT_EQ(6.0f, uniformScale);
    EXPECT_TRUE(MatrixNear(child->GetLocalToWorldMatrix(), drawing));

    Matrix4x4f scale;
    // The two scale functions part ways here. GetScaleOnlyMatrix reports the whole scale of 6,
    // while CalculateWorldScaleMatrix gives the identity, because the drawing matrix already holds
    // the uniform scale and applying it again would give 36.
    EXPECT_EQ(2, child->GetScaleOnlyMatrix(scale));
    EXPECT_TRUE(MatrixNear(Diagonal4(6, 6, 6), scale));
    EXPECT_EQ(2, child->CalculateWorldScaleMatrix(scale));
    EXPECT_TRUE(MatrixNear(Matrix4x4f::identity, scale));

    // Without any scale the scale part is the identity.
    parent->SetLocalScale(Vector3f(1, 1, 1));
    // Both levels must return to 1 for the type to drop from 2 to 1; either scale left alone would
    // still show in the world scale.
    child->SetLocalScale(Vector3f(1, 1, 1));
    EXPECT_EQ(1, child->GetScaleOnlyMatrix(scale));
    EXPECT_TRUE(MatrixNear(Matrix4x4f::identity, scale));
}

// The caller gives a world rotation and scale, and the child has to remove its parent's share:
// world scales of 4, 6 and 8 under a parent scaled by 2 leave 2, 3 and 4.
TEST_F(TransformTest, SetWorldRotationAndScaleFindsTheLocalScale)
{
    Transform* parent = MakeLooseTransform();
    Transform* child = MakeLooseTransform();
    child->SetParent(parent, false);
    parent->SetLocalTRS(Vector3f(), AxisAngleDegrees(Vector3f(0, 0, 1), 90), Vector3f(2, 2, 2));
    child->SetLocalRotation(AxisAngleDegrees(Vector3f(1, 0, 0), 90));

    Matrix3x3f target;
    // The target is built on the rotation the child already has, with the diagonal on the right so
    // that it scales along the child's axes. That keeps the expected local scale free of any
    // mixing between axes.
    QuaternionToMatrix3x3(child->GetRotation(), target);
    target *= Diagonal(4, 6, 8);
    child->SetWorldRotationAndScale(target);
    EXPECT_TRUE(VectorNear(Vector3f(2, 3, 4), child->GetLocalScale()));
    EXPECT_EQ(4, child->GetScaleType());
    EXPECT_TRUE(Matrix3Near(target, child->GetWorldRotationAndScale()));
}

TEST_F(TransformTest, ZeroScaleInvertsToZeroAndKeepsResultsFinite)
{
    Transform* parent = MakeLooseTransform();
    Transform* child = MakeLooseTransform();
    child->SetParent(parent, false);
    parent->SetLocalScale(Vector3f(0, 2, 2));
    child->SetLocalPosition(Vector3f(1, 1, 1));

    // The flattened x axis inverts to 0 instead of infinity, so x = 3 comes back as 0, while y and
    // z are halved by the scale of 2.
    EXPECT_TRUE(VectorNear(Vector3f(0, 0.5f, 0.5f), parent->InverseTransformPoint(Vector3f(3, 1, 1))));
    EXPECT_TRUE(IsFinite(child->GetWorldToLocalMatrix()));
    // No local x can put the child at world x = 7, because the parent sends every x to 0. The
    // local x becomes 0, and 4 / 2 gives 2 on the other two axes.
    child->SetPosition(Vector3f(7, 4, 4));
    EXPECT_TRUE(VectorNear(Vector3f(0, 2, 2), child->GetLocalPosition()));

    // Keeping the world pose under a parent that flattens everything cannot be done; the local
    // scale stays what it was instead of turning into infinities.
    Transform* other = MakeLooseTransform();
    other->SetLocalScale(Vector3f(3, 3, 3));
    ASSERT_TRUE(other->SetParent(parent, true));
    EXPECT_TRUE(VectorNear(Vector3f(3, 3, 3), other->GetLocalScale()));
}

TEST_F(TransformTest, MovingTheRootRefreshesCachedMatricesBelowIt)
{
    Transform* root = MakeTransform("Root");
    Transform* child = MakeTransform("Child");
    Transform* grandchild = MakeTransform("Grandchild");
    child->SetParent(root, false);
    grandchild->SetParent(child, false);
    grandchild->SetLocalPosition(Vector3f(0, 0, 1));
    // These two reads are more than checks of the start pose: they fill the matrix caches below
    // the root, which the later moves have to invalidate.
    EXPECT_TRUE(VectorNear(Vector3f(0, 0, 1), grandchild->GetLocalToWorldMatrix().GetPosition()));
    EXPECT_TRUE(VectorNear(Vector3f(0, 0, 0), child->GetLocalToWorldMatrix().GetPosition()));

    root->SetPosition(Vector3f(10, 0, 0));
    EXPECT_TRUE(VectorNear(Vector3f(10, 0, 1), grandchild->GetLocalToWorldMatrix().GetPosition()));

    // The quarter turn about y takes the offset (0, 0, 1) to (1, 0, 0). With the root still at
    // (10, 0, 0) the grandchild ends at (11, 0, 0).
    root->SetLocalRotation(AxisAngleDegrees(Vector3f(0, 1, 0), 90));
    EXPECT_TRUE(VectorNear(Vector3f(11, 0, 0), grandchild->GetLocalToWorldMatrix().GetPosition()));
    EXPECT_TRUE(VectorNear(grandchild->GetPosition(), grandchild->GetLocalToWorldMatrix().GetPosition()));
}

// The world-to-local matrix is cached like the world matrix: after any change above a leaf whose
// inverse was cached, the leaf answers exactly as the same chain built afresh, never asked before.
TEST_F(TransformTest, TheCachedInverseFollowsEveryChangeAboveIt)
{
    struct Case
    {
        const char* name;
        // The leaf is not passed in, since each change has to happen above it.
        std::function<void(Transform& root, Transform& middle, Transform& other)> change;
    };
    const Case cases[] = {
        {"root moved", [](Transform& root, Transform&, Transform&) { root.SetPosition(Vector3f(4, -2, 7)); }},
        {"root turned",
         [](Transform& root, Transform&, Transform&) { root.SetLocalRotation(AxisAngleDegrees(Vector3f(1, 2, 0), 40)); }},
        {"middle scaled", [](Transform&, Transform& middle, Transform&) { middle.SetLocalScale(Vector3f(2, 0.5f, 3)); }},
        {"middle scaled to zero", [](Transform&, Transform& middle, Transform&) { middle.SetLocalScale(Vector3f(0, 1, 1)); }},
        {"root moved silently", [](Transform& root, Transform&, Transform&) { root.SetPositionSilently(Vector3f(1, 1, 1)); }},
        {"middle reparented", [](Transform&, Transform& middle, Transform& other) { middle.SetParent(&other, false); }},
    };
    const Vector3f point(3, -5, 8);
    const Vector3f world(-2, 6, 1);
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        // Two identical chains under two identical spare parents; only the first is asked before
        // the change.
        Transform* leaves[2];
        // Each row holds root, middle, leaf and spare parent in that order. The call to change
        // below picks entries 0, 1 and 3, so the order matters.
        Transform* chains[2][4];
        for (int copy = 0; copy < 2; ++copy)
        {
            Transform* root = MakeTransform("Root");
            Transform* middle = MakeTransform("Middle");
            Transform* leaf = MakeTransform("Leaf");
            Transform* other = MakeTransform("Other");
            middle->SetParent(root, false);
            leaf->SetParent(middle, false);
            root->SetLocalTRS(Vector3f(1, 2, 3), AxisAngleDegrees(Vector3f(0, 1, 0), 30), Vector3f(2, 2, 2));
            middle->SetLocalTRS(Vector3f(0, 5, 0), AxisAngleDegrees(Vector3f(1, 0, 0), -50), Vector3f(1, 3, 1));
            leaf->SetLocalTRS(Vector3f(1, 0, -1), AxisAngleDegrees(Vector3f(0, 0, 1), 70), Vector3f(1, 1, 1));
            other->SetLocalTRS(Vector3f(-3, 0, 2), AxisAngleDegrees(Vector3f(1, 1, 1), 15), Vector3f(1, 1, 1));
            Transform* chain[4] = {root, middle, leaf, other};
            std::copy(chain, chain + 4, chains[copy]);
            leaves[copy] = leaf;
        }
        // The results are dropped; the calls are there to make the first leaf cache its inverse.
        // Without them both chains would be equally fresh and a stale cache could go unnoticed.
        leaves[0]->InverseTransformPoint(point);
        leaves[0]->GetWorldToLocalMatrix();
        for (Transform** chain : chains)
            testCase.change(*chain[0], *chain[1], *chain[3]);

        EXPECT_TRUE(leaves[1]->InverseTransformPoint(point) == leaves[0]->InverseTransformPoint(point));
        const Matrix4x4f fresh = leaves[1]->GetWorldToLocalMatrix();
        const Matrix4x4f cached = leaves[0]->GetWorldToLocalMatrix();
        // The elements are compared exactly, without a tolerance: a cached inverse has to be
        // rebuilt to the same floats as one computed for the first time.
        EXPECT_TRUE(std::equal(fresh.m_Data, fresh.m_Data + 16, cached.m_Data));
        // Going out and back cannot recover the point once an axis has been flattened to zero, so
        // that one case is let through by name. Renaming it in the table means renaming it here.
        EXPECT_TRUE(VectorNear(point, leaves[0]->InverseTransformPoint(leaves[0]->TransformPoint(point)), 0.001f) ||
                    testCase.name == std::string("middle scaled to zero"));
        // Setting a world position needs the inverse of the parent's pose, so a stale inverse
        // higher up would show as different local positions in the two copies.
        for (Transform* leaf : leaves)
            leaf->SetPosition(world);
        EXPECT_TRUE(leaves[1]->GetLocalPosition() == leaves[0]->GetLocalPosition());
    }
}

TEST_F(TransformTest, SilentSettersSendNothingButMatricesSeeTheNewPose)
{
    Transform* root = MakeTransform("Root", "root");
    Transform* child = MakeTransform("Child", "child");
    child->SetParent(root, false);
    child->SetLocalPosition(Vector3f(0, 1, 0));
    EXPECT_TRUE(VectorNear(Vector3f(0, 1, 0), child->GetLocalToWorldMatrix().GetPosition()));
    // Messages from building the hierarchy are cleared here, so the empty lists expected below
    // speak only for the silent setters. The matrix read just before has filled the cache those
    // setters must invalidate.
    TakeReceived();

    root->SetPositionSilently(Vector3f(5, 0, 0));
    EXPECT_EQ(Strings{}, TakeReceived());
    EXPECT_TRUE(VectorNear(Vector3f(5, 1, 0), child->GetLocalToWorldMatrix().GetPosition()));

    // The root goes back to the origin and turns 90° about z, which carries the child's offset (0,
    // 1, 0) to (-1, 0, 0).
    root->SetPositionAndRotationSilently(Vector3f(0, 0, 0), AxisAngleDegrees(Vector3f(0, 0, 1), 90));
    EXPECT_EQ(Strings{}, TakeReceived());
    EXPECT_TRUE(VectorNear(Vector3f(-1, 0, 0), child->GetLocalToWorldMatrix().GetPosition()));
    EXPECT_TRUE(QuaternionNear(AxisAngleDegrees(Vector3f(0, 0, 1), 90), root->GetLocalRotation()));
}

namespace
{
// Reproducible on any machine: a fixed sequence, not the library's distributions.
class PoseSequence
{
public:
    // In [low, high).
    float Next(float low, float high)
    {
        // The 64-bit multiplication and addition wrap around, which is well defined for unsigned
        // integers and is part of how the sequence advances.
        m_State = m_State * 6364136223846793005ull + 1442695040888963407ull;
        // The shift keeps the top 24 bits, which a float holds exactly. Divided by 2^24 they give
        // at least 0 and less than 1; a state whose top bit alone is set gives 0.5.
        const float unit = static_cast<float>(m_State >> 40) / static_cast<float>(1ull << 24);
        return low + (high - low) * unit;
    }

private:
    uint64_t m_State = 57;
};

// Everything a pose answers, read in the order a caller might: the matrix first or last.
struct PoseAnswers
{
    Vector3f position;
    Vector3f origin;
    Vector3f point;
    Quaternionf rotation;
    Vector3f lossyScale;
    Matrix3x3f rotationAndScale;
    Matrix4x4f matrix;
};

// The flag decides whether the world matrix is requested before or after the other values, because
// a matrix request can fill caches that the other getters then read.
PoseAnswers Ask(const Transform& transform, bool matrixFirst)
{
    PoseAnswers answers;
    if (matrixFirst)
        answers.matrix = transform.GetLocalToWorldMatrix();
    answers.position = transform.GetPosition();
    answers.origin = transform.TransformPoint(Vector3f(0.0f, 0.0f, 0.0f));
    // The same point is written out again in OnePoseGivesOneAnswerCachedOrNot, where it goes
    // through the matrix. The two must stay equal or every chain counts as differing.
    answers.point = transform.TransformPoint(Vector3f(0.25f, -3.0f, 7.5f));
    answers.rotation = transform.GetRotation();
    answers.lossyScale = transform.GetWorldScaleLossy();
    answers.rotationAndScale = transform.GetWorldRotationAndScale();
    if (!matrixFirst)
        answers.matrix = transform.GetLocalToWorldMatrix();
    return answers;
}

// Exactly the same floats (an answer computed twice may not differ even in its last bit).
bool SameAnswers(const PoseAnswers& a, const PoseAnswers& b)
{
    // Components are compared with !=, so a NaN in either set makes the answers differ, even when
    // both hold one.
    for (int i = 0; i < 3; ++i)
    {
        if (a.position[i] != b.position[i] || a.origin[i] != b.origin[i] || a.point[i] != b.point[i] ||
            a.lossyScale[i] != b.lossyScale[i])
            return false;
    }
    for (int i = 0; i < 4; ++i)
    {
        if (a.rotation[i] != b.rotation[i])
            return false;
    }
    for (int i = 0; i < 9; ++i)
    {
        if (a.rotationAndScale[i] != b.rotationAndScale[i])
            return false;
    }
    for (int i = 0; i < 16; ++i)
    {
        if (a.matrix[i] != b.matrix[i])
            return false;
    }
    return true;
}
} // namespace

// 2,000 four-level chains, far from the origin and turned and scaled every way: every answer is
// the same before anything cached the matrices, once they are cached, and however they came to be
// cached (the leaf's matrix first, or the chain from the top); the position is the matrix's last
// column and TransformPoint of the origin; and all of it is the pose the local values describe.
TEST_F(TransformTest, OnePoseGivesOneAnswerCachedOrNot)
{
    // Each chain is four levels deep, so this makes 8,000 transforms.
    const int kChains = 2000;
    PoseSequence sequence;
    std::vector<std::vector<Transform*>> chains;
    for (int chain = 0; chain < kChains; ++chain)
    {
        std::vector<Transform*> levels;
        for (int level = 0; level < 4; ++level)
        {
            Transform* transform = MakeLooseTransform();
            if (level > 0)
                transform->SetParent(levels.back(), false);
            // The root lies up to 10,000 away on each axis, where neighbouring floats are about
            // 0.001 apart. A different order of operations then readily shows up as a different
            // result, while the lower levels stay within 50.
            const float reach = level == 0 ? 10000.0f : 50.0f;
            const Vector3f position(sequence.Next(-reach, reach), sequence.Next(-reach, reach),
                                    sequence.Next(-reach, reach));
            // The z component starts at 0.1, so the axis cannot come near zero length and leave
            // the rotation undefined.
            const Vector3f axis(sequence.Next(-1, 1), sequence.Next(-1, 1), sequence.Next(0.1f, 1));
            const float angle = sequence.Next(-180, 180);
            // Unit, uniform, non-uniform and mirrored scales, one after another.
            Vector3f scale(1, 1, 1);
            // Four consecutive levels take four different kinds, so each chain has one of each and
            // only the order shifts: chain 0 runs 0, 1, 2, 3 and chain 1 runs 1, 2, 3, 0. With
            // just one mirrored level, the whole chain is mirrored.
            const int kind = (chain + level) % 4;
            if (kind == 1)
                scale = Vector3f(1, 1, 1) * sequence.Next(0.5f, 3);
            else if (kind == 2)
                scale = Vector3f(sequence.Next(0.5f, 3), sequence.Next(0.5f, 3), sequence.Next(0.5f, 3));
            else if (kind == 3)
                scale = Vector3f(-sequence.Next(0.5f, 3), sequence.Next(0.5f, 3), sequence.Next(0.5f, 3));
            transform->SetLocalTRS(position, AxisAngleDegrees(axis, angle), scale);
            levels.push_back(transform);
        }
        chains.push_back(levels);
    }

    // Mismatches are counted and reported once at the end, so a general fault gives one line with
    // a total instead of thousands of failures.
    int differing = 0;
    for (const std::vector<Transform*>& levels : chains)
    {
        Transform& root = *levels.front();
        Transform& leaf = *levels.back();
        // Nothing has asked the leaf's chain yet: no matrix is cached.
        const PoseAnswers uncached = Ask(leaf, false);
        const PoseAnswers cached = Ask(leaf, false);
        // Matrices invalidated (the same pose set again), then cached by the leaf's matrix first.
        root.SetLocalPosition(root.GetLocalPosition());
        const PoseAnswers matrixFirst = Ask(leaf, true);
        // Invalidated again, then cached from the top down before the leaf is asked.
        root.SetLocalPosition(root.GetLocalPosition());
        // Only the order of the calls matters, so the positions are dropped. The levels are stored
        // root first, which makes each parent answer before its child.
        for (const Transform* level : levels)
            level->GetPosition();
        const PoseAnswers topDown = Ask(leaf, false);

        // The cross-checks between position, origin, point and matrix use only the first set of
        // answers. The other three sets must equal it exactly, so the checks hold for them too.
        const bool same = SameAnswers(uncached, cached) && SameAnswers(uncached, matrixFirst) &&
                          SameAnswers(uncached, topDown) && uncached.position == uncached.origin &&
                          uncached.position == uncached.matrix.GetPosition() &&
                          uncached.point == uncached.matrix.MultiplyPoint3(Vector3f(0.25f, -3.0f, 7.5f));
        if (!same)
            ++differing;

        // The pose itself, walked level by level from the leaf up as the local values describe
        // it (to float rounding at a distance of some 10,000).
        Vector3f walked = leaf.GetLocalPosition();
        Quaternionf walkedRotation = leaf.GetLocalRotation();
        // The leaf at index 3 supplied the start values, so the walk begins at its parent, index
        // 2, and ends at the root. The index is signed so that it can fall below 0 and end the
        // loop.
        for (int level = 2; level >= 0; --level)
        {
            const Transform& ancestor = *levels[static_cast<size_t>(level)];
            // Each ancestor scales first, then rotates, then adds its position. Any other order
            // describes a different pose when the scale is uneven or mirrored.
            walked = RotateVectorByQuaternion(ancestor.GetLocalRotation(), Scale(ancestor.GetLocalScale(), walked)) +
                     ancestor.GetLocalPosition();
            walkedRotation = QuaternionMultiply(ancestor.GetLocalRotation(), walkedRotation);
        }
        // This walk rounds differently from the code under test, so it needs a tolerance. 0.02 is
        // about twenty float steps at a distance of 10,000.
        EXPECT_TRUE(VectorNear(walked, uncached.position, 0.02f));
        EXPECT_TRUE(QuaternionNear(walkedRotation, uncached.rotation));
    }
    EXPECT_EQ(0, differing) << "of " << kChains << " chains";
}
