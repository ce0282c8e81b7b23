// The 36 skinning kernels against the scalar oracle, and the cases that single out their faults:
// the two-bone blend of the translation, stack and heap scratch, the unaligned loop, untouched
// bytes outside the written fields, an unknown bone count, zero normals, and the dispatch of a
// fast record that asks for bounds.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Filters/Deformation/CalculateNormals.h"
#include "Runtime/Filters/Deformation/DeformSkinnedMesh.h"
#include "Runtime/Filters/Deformation/TransformInterleavedVertices.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Tests/Filters/Deformation/SkinningOracle.h"

using namespace skintest;

namespace
{
const uint8_t kSentinel = 0xA5;

enum Dispatcher
{
    kFast,
    kGeneric
};

// One record shape: which kernel it selects and how its vertices are laid out.
struct KernelCase
{
    const char* name;
    Dispatcher dispatcher;
    int bones;
    int stride;
    bool normals;
    bool tangents;
    int normalOffset;
    int tangentOffset;
    int copyOffset;
    int copySize;
    bool bounds;
};

// The 36 members: 6 fast, then 5 generic layout kinds × 3 bone counts × with and without bounds.
std::vector<KernelCase> AllKernels()
{
    std::vector<KernelCase> cases;
    for (int bones : {1, 2, 4})
    {
        cases.push_back({"fast position", kFast, bones, 32, false, false, 0, 0, 12, 20, false});
        cases.push_back({"fast normal", kFast, bones, 32, true, false, 12, 0, 24, 8, false});
        for (bool bounds : {false, true})
        {
            // Fixed layouts: the normal at 12 and words 24, 28 whatever normalOffset says; 4 spare bytes
            // at the end of the tangent layout stay as they were.
            cases.push_back({"fixed normal tangent", kGeneric, bones, 52, true, true, 40, 32, 24, 8, bounds});
            cases.push_back({"fixed normal", kGeneric, bones, 36, true, false, 0, 0, 24, 8, bounds});
            // General layouts: position, a gap, the normal, the copied run, a gap, the tangent.
            cases.push_back({"general normal tangent", kGeneric, bones, 64, true, true, 16, 44, 28, 12, bounds});
            cases.push_back({"general normal", kGeneric, bones, 44, true, false, 16, 0, 28, 12, bounds});
            // Position only; its tangent flag alone reaches no tangent kernel.
            cases.push_back({"position only", kGeneric, bones, 40, false, bounds, 16, 20, 12, 20, bounds});
        }
    }
    return cases;
}

std::string CaseName(const KernelCase& c)
{
    return std::string(c.name) + " / " + std::to_string(c.bones) + " bones" + (c.bounds ? " / bounds" : "");
}

// Random vertices, influences and skin matrices for a case; the output starts as sentinel bytes.
struct SkinFixture
{
    std::vector<uint8_t> input;
    std::vector<uint8_t> output;
    std::vector<uint8_t> expected;
    std::vector<int32_t> influences1;
    std::vector<BoneInfluence2> influences2;
    std::vector<BoneInfluence> influences4;
    std::vector<Matrix4x4f> skinMatrices;
    AABB bounds;
    AABB expectedBounds;
    SkinMeshInfo info;

    SkinFixture(const KernelCase& c, int vertexCount, int boneCount, uint32_t seed, size_t misalign = 0)
    {
        Random random(seed);
        input.resize(static_cast<size_t>(c.stride) * vertexCount + 16);
        output.assign(input.size(), kSentinel);
        for (size_t i = 0; i < input.size() / 4; ++i)
        {
            const float value = random.Range(-2, 2);
            std::memcpy(&input[4 * i], &value, 4);
        }
        skinMatrices.resize(static_cast<size_t>(boneCount) + 1);
        for (Matrix4x4f& m : skinMatrices)
            m = RandomBoneMatrix(random);
        for (int v = 0; v < vertexCount; ++v)
        {
            influences1.push_back(random.Index(boneCount));
            BoneInfluence2 two;
            BoneInfluence four;
            two.weight[0] = random.Range(0, 1);
            two.weight[1] = 1 - two.weight[0];
            for (int i = 0; i < 2; ++i)
                two.boneIndex[i] = random.Index(boneCount);
            for (int i = 0; i < 4; ++i)
            {
                four.weight[i] = random.Range(0, 0.5f);
                four.boneIndex[i] = random.Index(boneCount);
            }
            influences2.push_back(two);
            influences4.push_back(four);
        }
        info.bonesPerVertex = c.bones;
        info.influences = c.bones == 1 ? static_cast<const void*>(influences1.data())
                          : c.bones == 2 ? static_cast<const void*>(influences2.data())
                                         : static_cast<const void*>(influences4.data());
        info.boneCount = boneCount;
        // Offsetting the matrices by one keeps them 16-byte aligned only when the vector is; the
        // fixture copies them so the caller can misalign on purpose.
        info.skinMatrices = skinMatrices.data();
        info.inVertices = input.data() + misalign;
        info.outVertices = output.data() + misalign;
        info.inStride = c.stride;
        info.outStride = c.stride;
        info.copyOffset = c.copyOffset;
        info.copySize = c.copySize;
        info.normalOffset = c.normalOffset;
        info.tangentOffset = c.tangentOffset;
        info.skinNormals = c.normals;
        info.skinTangents = c.tangents;
        info.outBounds = c.bounds ? &bounds : nullptr;
        info.vertexCount = vertexCount;
    }

    void RunOracle()
    {
        expected.assign(output.size(), kSentinel);
        SkinMeshInfo oracle = info;
        oracle.outVertices = expected.data() + (info.outVertices - output.data());
        oracle.outBounds = info.outBounds != nullptr ? &expectedBounds : nullptr;
        OracleSkin(oracle);
    }

    Vector3f OutputVector(const std::vector<uint8_t>& bytes, int vertex, int offset) const
    {
        Vector3f v;
        std::memcpy(&v, bytes.data() + (info.outVertices - output.data()) + vertex * info.outStride + offset, 12);
        return v;
    }
};

void Dispatch(Dispatcher dispatcher, const SkinMeshInfo& info)
{
    if (dispatcher == kFast)
        DeformSkinnedMeshSSE(info);
    else
        DeformSkinnedMeshGeneric(info);
}

bool SameBits(const AABB& a, const AABB& b)
{
    return std::memcmp(&a, &b, sizeof(AABB)) == 0;
}

// The fast normals use the processor's reciprocal estimate (relative error below 1.5 × 2^-12);
// the generic ones the integer estimate with one Newton step (below 1.8e-3).
const float kFastNormalTolerance = 3e-3f;

class SkinningKernelTest : public ::testing::Test
{
protected:
    void SetUp() override { SetSkinningSSEProbeResult(-1); }
    void TearDown() override { SetSkinningSSEProbeResult(-1); }
};
} // namespace

TEST_F(SkinningKernelTest, EveryKernelMatchesTheScalarOracleByteForByte)
{
    for (const KernelCase& c : AllKernels())
    {
        SCOPED_TRACE(CaseName(c));
        SkinFixture fixture(c, 157, 7, 1234u + static_cast<uint32_t>(c.bones));
        Dispatch(c.dispatcher, fixture.info);
        fixture.RunOracle();
        if (c.dispatcher == kFast && c.normals)
        {
            // Positions and the copied bytes exactly; the normal within the stated tolerance.
            for (int v = 0; v < fixture.info.vertexCount; ++v)
            {
                const size_t base = static_cast<size_t>(v) * 32;
                ASSERT_EQ(0, std::memcmp(&fixture.output[base], &fixture.expected[base], 12)) << "vertex " << v;
                ASSERT_EQ(0, std::memcmp(&fixture.output[base + 24], &fixture.expected[base + 24], 8));
                const Vector3f fast = fixture.OutputVector(fixture.output, v, 12);
                const Vector3f exact = fixture.OutputVector(fixture.expected, v, 12);
                ASSERT_NEAR(fast.x, exact.x, kFastNormalTolerance);
                ASSERT_NEAR(fast.y, exact.y, kFastNormalTolerance);
                ASSERT_NEAR(fast.z, exact.z, kFastNormalTolerance);
            }
            continue;
        }
        // Everything, sentinel bytes outside the written fields included.
        ASSERT_EQ(fixture.expected, fixture.output);
        if (c.bounds)
        {
            EXPECT_TRUE(SameBits(fixture.expectedBounds, fixture.bounds));
        }
    }
}

TEST_F(SkinningKernelTest, FastAndGenericGiveTheSamePositionsAndNearlyTheSameNormals)
{
    for (const KernelCase& c : AllKernels())
    {
        if (c.dispatcher != kFast)
            continue;
        SCOPED_TRACE(CaseName(c));
        SkinFixture fast(c, 301, 12, 99u);
        SkinFixture generic(c, 301, 12, 99u);
        DeformSkinnedMeshSSE(fast.info);
        DeformSkinnedMeshGeneric(generic.info);
        for (int v = 0; v < fast.info.vertexCount; ++v)
        {
            const size_t base = static_cast<size_t>(v) * 32;
            ASSERT_EQ(0, std::memcmp(&fast.output[base], &generic.output[base], 12)) << "vertex " << v;
            if (!c.normals)
                continue;
            const Vector3f a = fast.OutputVector(fast.output, v, 12);
            const Vector3f b = generic.OutputVector(generic.output, v, 12);
            ASSERT_NEAR(a.x, b.x, kFastNormalTolerance);
            ASSERT_NEAR(a.y, b.y, kFastNormalTolerance);
            ASSERT_NEAR(a.z, b.z, kFastNormalTolerance);
        }
    }
}

// Half on an identity bone, half on a bone that doubles z and moves nothing: (0, 0, 1) must land
// on (0, 0, 1.5). A kernel that blends only some columns with both weights lands elsewhere.
TEST_F(SkinningKernelTest, EveryTwoBoneKernelBlendsAllFourColumns)
{
    for (const KernelCase& c : AllKernels())
    {
        if (c.bones != 2)
            continue;
        SCOPED_TRACE(CaseName(c));
        SkinFixture fixture(c, 1, 2, 5u);
        fixture.skinMatrices[0].SetIdentity();
        fixture.skinMatrices[1].SetIdentity();
        fixture.skinMatrices[1].Get(2, 2) = 2.0f;
        // A translation on both bones makes a translation blended with one weight only visible too.
        fixture.skinMatrices[0].Get(0, 3) = 1.0f;
        fixture.skinMatrices[1].Get(0, 3) = 1.0f;
        fixture.influences2[0].weight[0] = 0.5f;
        fixture.influences2[0].weight[1] = 0.5f;
        fixture.influences2[0].boneIndex[0] = 0;
        fixture.influences2[0].boneIndex[1] = 1;
        const float point[3] = {0, 0, 1};
        std::memcpy(fixture.input.data(), point, 12);
        Dispatch(c.dispatcher, fixture.info);
        const Vector3f out = fixture.OutputVector(fixture.output, 0, 0);
        EXPECT_EQ(1.0f, out.x);
        EXPECT_EQ(0.0f, out.y);
        EXPECT_EQ(1.5f, out.z);
    }
}

// 31 bones fit the stack scratch, 32 take the heap: the same influences give the same bytes.
TEST_F(SkinningKernelTest, StackAndHeapScratchAgree)
{
    const KernelCase c = {"general normal tangent", kGeneric, 4, 64, true, true, 16, 44, 28, 12, true};
    for (int probe : {0, 1})
    {
        SCOPED_TRACE(probe);
        SetSkinningSSEProbeResult(probe);
        std::vector<Matrix4x4f> bones;
        std::vector<Matrix4x4f> bindPoses;
        Random random(77);
        for (int i = 0; i < 32; ++i)
        {
            bones.push_back(RandomBoneMatrix(random));
            bindPoses.push_back(RandomBoneMatrix(random));
        }
        const Matrix4x4f root = RandomBoneMatrix(random);
        SkinFixture stack(c, 64, 31, 3u);
        SkinFixture heap(c, 64, 31, 3u);
        for (SkinFixture* fixture : {&stack, &heap})
        {
            fixture->info.rootMatrix = root;
            fixture->info.boneWorldMatrices = bones.data();
            fixture->info.bindPoses = bindPoses.data();
            fixture->info.skinMatrices = nullptr;
        }
        heap.info.boneCount = 32;
        DeformSkinnedMesh(stack.info);
        DeformSkinnedMesh(heap.info);
        EXPECT_EQ(stack.output, heap.output);
        EXPECT_TRUE(SameBits(stack.bounds, heap.bounds));

        // And both are the oracle's, skin matrices formed the same way.
        std::vector<Matrix4x4f> skin(32);
        MultiplyMatrixArrayWithBase4x4(stack.info.rootMatrix, bones.data(), bindPoses.data(), skin.data(), 32);
        stack.info.skinMatrices = skin.data();
        stack.RunOracle();
        EXPECT_EQ(stack.expected, stack.output);
    }
}

// Buffers off 16-byte boundaries take the unaligned loop, with the same results.
TEST_F(SkinningKernelTest, MisalignedBuffersGiveTheSameBytes)
{
    for (const KernelCase& c : AllKernels())
    {
        if (c.dispatcher != kFast)
            continue;
        SCOPED_TRACE(CaseName(c));
        SkinFixture aligned(c, 200, 9, 42u);
        SkinFixture misaligned(c, 200, 9, 42u, 4);
        // The same source bytes, four bytes further on.
        std::memmove(misaligned.input.data() + 4, aligned.input.data(), aligned.input.size() - 4);
        std::vector<uint8_t> storage(sizeof(Matrix4x4f) * misaligned.skinMatrices.size() + 16);
        Matrix4x4f* offsetMatrices = reinterpret_cast<Matrix4x4f*>(
            storage.data() + (16 - reinterpret_cast<uintptr_t>(storage.data()) % 16) % 16 + 4);
        std::memcpy(static_cast<void*>(offsetMatrices), misaligned.skinMatrices.data(),
                    sizeof(Matrix4x4f) * misaligned.skinMatrices.size());
        misaligned.info.skinMatrices = offsetMatrices;
        DeformSkinnedMeshSSE(aligned.info);
        DeformSkinnedMeshSSE(misaligned.info);
        EXPECT_EQ(0, std::memcmp(aligned.output.data(), misaligned.output.data() + 4, 200 * 32));
    }
}

TEST_F(SkinningKernelTest, AnUnknownBoneCountWritesNoVertex)
{
    for (Dispatcher dispatcher : {kFast, kGeneric})
    {
        KernelCase c = {"fast position", dispatcher, 4, 32, false, false, 0, 0, 12, 20, dispatcher == kGeneric};
        SkinFixture fixture(c, 16, 4, 8u);
        fixture.info.bonesPerVertex = 3;
        Dispatch(dispatcher, fixture.info);
        EXPECT_EQ(std::vector<uint8_t>(fixture.output.size(), kSentinel), fixture.output);
    }
}

// A zero normal has no direction: both families leave it zero, never NaN.
TEST_F(SkinningKernelTest, AZeroNormalStaysZero)
{
    for (const KernelCase& c : AllKernels())
    {
        if (!c.normals)
            continue;
        SCOPED_TRACE(CaseName(c));
        SkinFixture fixture(c, 4, 3, 11u);
        const int normalOffset = c.copyOffset == 24 && c.copySize == 8 ? 12 : c.normalOffset;
        const float zero[3] = {0, 0, 0};
        for (int v = 0; v < 4; ++v)
            std::memcpy(&fixture.input[static_cast<size_t>(v) * c.stride + normalOffset], zero, 12);
        Dispatch(c.dispatcher, fixture.info);
        for (int v = 0; v < 4; ++v)
        {
            const Vector3f n = fixture.OutputVector(fixture.output, v, normalOffset);
            EXPECT_EQ(0.0f, n.x);
            EXPECT_EQ(0.0f, n.y);
            EXPECT_EQ(0.0f, n.z);
        }
    }
}

// A record in the fast normal layout that asks for bounds runs the generic kernel: its normals
// are then the oracle's exactly, which the fast kernel's reciprocal estimate is not.
TEST_F(SkinningKernelTest, AskingForBoundsSendsAFastRecordToTheGenericKernel)
{
    const KernelCase fastLayout = {"fast normal", kFast, 4, 32, true, false, 12, 0, 24, 8, false};
    SkinFixture withoutBounds(fastLayout, 64, 5, 21u);
    DeformSkinnedMeshSSE(withoutBounds.info);
    withoutBounds.RunOracle();
    EXPECT_NE(withoutBounds.expected, withoutBounds.output) << "the fast kernel should differ in the last bits";

    KernelCase boundsLayout = fastLayout;
    boundsLayout.bounds = true;
    SkinFixture withBounds(boundsLayout, 64, 5, 21u);
    DeformSkinnedMeshSSE(withBounds.info);
    withBounds.RunOracle();
    EXPECT_EQ(withBounds.expected, withBounds.output);
    EXPECT_TRUE(SameBits(withBounds.expectedBounds, withBounds.bounds));
}

TEST_F(SkinningKernelTest, TheProbeIsCachedFromMinusOneAndCanBeOverridden)
{
    EXPECT_TRUE(CPUHasSSE());
    EXPECT_EQ(-1, GetSkinningSSEProbeResult());
    const KernelCase c = {"fast normal", kFast, 2, 32, true, false, 12, 0, 24, 8, false};
    SkinFixture probed(c, 32, 3, 4u);
    std::vector<Matrix4x4f> bones(3);
    for (Matrix4x4f& m : bones)
        m.SetIdentity();
    probed.info.rootMatrix.SetIdentity();
    probed.info.boneWorldMatrices = bones.data();
    DeformSkinnedMesh(probed.info);
    EXPECT_EQ(1, GetSkinningSSEProbeResult());

    // Forced to 0, the same record takes the generic kernel and matches the oracle exactly.
    SetSkinningSSEProbeResult(0);
    SkinFixture generic(c, 32, 3, 4u);
    generic.info.rootMatrix.SetIdentity();
    generic.info.boneWorldMatrices = bones.data();
    DeformSkinnedMesh(generic.info);
    EXPECT_EQ(0, GetSkinningSSEProbeResult());
    // Identity root and bones without bind poses: the skin matrices are identities.
    std::vector<Matrix4x4f> skin(3);
    for (Matrix4x4f& m : skin)
        m.SetIdentity();
    generic.info.skinMatrices = skin.data();
    generic.RunOracle();
    EXPECT_EQ(generic.expected, generic.output);
    EXPECT_NE(probed.output, generic.output);
}

TEST(BoneIndexCheckTest, FindsEveryIndexOutsideTheBones)
{
    struct Case
    {
        int bonesPerVertex;
        int32_t badIndex;
        bool inRange;
    };
    const Case cases[] = {{4, 3, true}, {4, 4, false}, {4, -1, false}, {2, 3, true}, {2, 4, false},
                          {1, 3, true}, {1, 4, false}, {1, -7, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.bonesPerVertex) + " bones, index " + std::to_string(c.badIndex));
        std::vector<int32_t> one(10, 1);
        std::vector<BoneInfluence2> two(10);
        std::vector<BoneInfluence> four(10);
        one[9] = c.badIndex;
        two[9].boneIndex[1] = c.badIndex;
        four[9].boneIndex[3] = c.badIndex;
        const void* influences = c.bonesPerVertex == 1   ? static_cast<const void*>(one.data())
                                 : c.bonesPerVertex == 2 ? static_cast<const void*>(two.data())
                                                         : static_cast<const void*>(four.data());
        EXPECT_EQ(c.inRange, CheckBoneIndices(influences, c.bonesPerVertex, 10, 4));
    }
    EXPECT_FALSE(CheckBoneIndices(nullptr, 4, 1, 4));
}

TEST(CalculateNormalsTest, AreaWeightedOverSharedEdgesAndZeroWhenUnused)
{
    // Two triangles share the edge 0-1: a large one in the xy plane (normal +z, area 2) and a
    // smaller one in the xz plane (normal +y, area 1). Vertex 4 belongs to no triangle.
    const Vector3f positions[] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 1}, {5, 5, 5}};
    const uint32_t triangles[] = {0, 1, 2, 0, 3, 1};
    Vector3f normals[5];
    for (Vector3f& n : normals)
        n = Vector3f(7, 7, 7);
    CalculateNormals(positions, triangles, 5, 2, normals);

    // The shared vertices lean twice as far towards the larger face: (0, 1, 2) normalised.
    const float length = std::sqrt(5.0f);
    for (int shared : {0, 1})
    {
        EXPECT_NEAR(0.0f, normals[shared].x, 1e-6f);
        EXPECT_NEAR(1.0f / length, normals[shared].y, 1e-6f);
        EXPECT_NEAR(2.0f / length, normals[shared].z, 1e-6f);
    }
    EXPECT_NEAR(1.0f, normals[2].z, 1e-6f);
    EXPECT_NEAR(1.0f, normals[3].y, 1e-6f);
    EXPECT_EQ(0.0f, normals[4].x);
    EXPECT_EQ(0.0f, normals[4].y);
    EXPECT_EQ(0.0f, normals[4].z);
}

TEST(TransformInterleavedVerticesTest, WritesOnlyThePresentChannelsPacked)
{
    // Position and first UV set in a 32-byte source: 20 bytes a vertex come out.
    struct SourceVertex
    {
        float position[3];
        float padding[3];
        float uv[2];
    };
    const SourceVertex source[2] = {{{1, 2, 3}, {9, 9, 9}, {0.25f, 0.5f}}, {{-1, 0, 4}, {9, 9, 9}, {1, 0}}};
    Matrix4x4f matrix;
    matrix.SetTranslate(Vector3f(10, 20, 30));
    std::vector<uint8_t> out(48, kSentinel);
    const uint32_t stride = TransformInterleavedVertices(source[0].position, nullptr, nullptr, source[0].uv, nullptr,
                                                         nullptr, out.data(), matrix, 2, sizeof(SourceVertex));
    ASSERT_EQ(20u, stride);
    float written[10];
    std::memcpy(written, out.data(), 40);
    const float expected[10] = {11, 22, 33, 0.25f, 0.5f, 9, 20, 34, 1, 0};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(expected[i], written[i]) << i;
    EXPECT_EQ(kSentinel, out[40]);
}
