// The mesh's stored form: the type tree, bit-exact round trips in both byte orders, the index
// buffer's alignment, the upgrades of versions 1 to 4, the compressed form and its quantisation,
// and stored data that does not fit the vertices.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Filters/Mesh/CompressedMesh.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Fuzz/FuzzMeshInput.h"
#include "Runtime/Animation/CompressedAnimationCurve.h"
#include "Tests/Filters/Mesh/MeshTestSupport.h"
#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace managertransfertest;

namespace
{
// Fixture for the stored-form tests. Its meshes come from MakeMesh, so the base class deletes them
// at the end of the test, including the many that loops create.
class MeshTransferTest : public meshtest::MeshTestBase
{
protected:
    void SetUp() override
    {
        MeshTestBase::SetUp();
        RegisterStandardTransferConversions();
    }

    // The stored name "Crate" takes 12 bytes: a 4-byte count, five letters and three bytes of
    // padding. Tests that read into a mesh mostly pass an empty name, so a name seen afterwards
    // came from the stream.
    Mesh* NewMesh(const char* name = "Crate") { return MakeMesh(name); }

    // Four vertices with every channel, two sub-meshes (a list and a strip), skin, bind poses and
    // collision data.
    Mesh* FullMesh(bool sixteenBit = true)
    {
        Mesh* mesh = NewMesh();
        // Picks the index width before the buffer is filled below; the flag and the bytes must
        // agree, because the buffer itself is untyped.
        mesh->SetUse16BitIndices(sixteenBit);
        // The corners span x 0 to 1, y 0 to 2 and z -3 to 0, which is the box given to SetBounds
        // at the end. Vertex 3 alone leaves the z = 0 plane.
        mesh->GetVerticesForWriting() = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 2, 0), Vector3f(1, 2, -3)};
        mesh->GetNormalsForWriting() = {Vector3f(0, 0, 1), Vector3f(0.6f, 0.8f, 0), Vector3f(0, 0, -1),
                                        Vector3f(0.48f, 0.6f, 0.64f)};
        mesh->GetTangentsForWriting() = {Vector4f(1, 0, 0, 1), Vector4f(0, 1, 0, -1), Vector4f(0.6f, 0, 0.8f, 1),
                                         Vector4f(0, 0.6f, -0.8f, -1)};
        mesh->GetUVForWriting() = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1), Vector2f(0.25f, 0.75f)};
        mesh->GetUV1ForWriting() = {Vector2f(2, 2), Vector2f(3, 2), Vector2f(2, 4), Vector2f(2.5f, 3)};
        mesh->GetColorsForWriting() = {ColorRGBA32(1, 2, 3, 4), ColorRGBA32(255, 0, 128, 7), ColorRGBA32(9, 9, 9, 9),
                                       ColorRGBA32(0, 0, 0, 255)};
        // The influences differ in how many bones they use: two, one, four and none. That reaches
        // the different lengths the compressed skin can have.
        BoneInfluence a;
        a.weight[0] = 0.5f;
        a.weight[1] = 0.5f;
        a.boneIndex[0] = 1;
        a.boneIndex[1] = 2;
        BoneInfluence b;
        b.weight[0] = 1.0f;
        b.boneIndex[0] = 3;
        BoneInfluence c;
        c.weight[0] = 0.4f;
        c.weight[1] = 0.3f;
        c.weight[2] = 0.2f;
        c.weight[3] = 0.1f;
        c.boneIndex[0] = 0;
        c.boneIndex[1] = 1;
        c.boneIndex[2] = 2;
        c.boneIndex[3] = 3;
        mesh->GetSkinForWriting() = {a, b, c, BoneInfluence()};
        Matrix4x4f pose;
        // Sixteen different values from -7.5 to 7.5, so a transposed or shifted matrix would show.
        for (int i = 0; i < 16; ++i)
            pose[i] = static_cast<float>(i) - 7.5f;
        mesh->GetBindposesForWriting() = {pose, Matrix4x4f()};
        // The first three indices are the list's triangle and the last four are the strip. The
        // strip uses vertices 1 to 3, hence its firstVertex of 1 and vertexCount of 3.
        const std::vector<uint32_t> indices = {0, 1, 2, 1, 3, 2, 3};
        std::vector<uint8_t>& buffer = mesh->GetIndexBufferForWriting();
        const size_t size = sixteenBit ? 2 : 4;
        // Seven indices take 14 bytes at 16 bits or 28 at 32 bits. The copy below takes the low
        // bytes of each 32-bit value, which relies on a little-endian host.
        buffer.assign(indices.size() * size, 0);
        for (size_t i = 0; i < indices.size(); ++i)
            std::memcpy(&buffer[i * size], &indices[i], size);
        SubMesh list;
        list.indexCount = 3;
        list.triangleCount = 1;
        list.vertexCount = 3;
        list.localAABB = AABB(Vector3f(0.5f, 1, 0), Vector3f(0.5f, 1, 0));
        SubMesh strip;
        // The strip begins after the list's three indices: byte 6 with 16-bit indices, byte 12
        // with 32-bit ones. firstByte counts bytes, not indices.
        strip.firstByte = static_cast<uint32_t>(3 * size);
        strip.indexCount = 4;
        strip.isTriStrip = 1;
        strip.triangleCount = 2;
        strip.firstVertex = 1;
        strip.vertexCount = 3;
        mesh->GetSubMeshesForWriting() = {list, strip};
        mesh->GetCollisionTrianglesForWriting() = {0, 1, 2, 1, 3, 2};
        mesh->SetCollisionVertexCount(4);
        mesh->SetMeshUsageFlags(kMeshUsageCookTriangles);
        mesh->SetBounds(AABB(Vector3f(0.5f, 1, -1.5f), Vector3f(0.5f, 1, 1.5f)));
        return mesh;
    }
};

// A written compressed mesh with the compressed form the writer put in it replaced by another;
// empty when the writer's form is not found.
std::vector<uint8_t> WithCompressedForm(std::vector<uint8_t> bytes, CompressedMesh written,
                                        CompressedMesh replacement)
{
    // Both forms are serialised alone, and the first place where the writer's bytes occur is cut
    // out and replaced. The caller must therefore pass a form equal to the one the writer made,
    // compressed from the same mesh at the same level.
    const std::vector<uint8_t> writtenBytes = transfertest::WriteValue(written);
    const std::vector<uint8_t> replacementBytes = transfertest::WriteValue(replacement);
    size_t at = 0;
    for (; at + writtenBytes.size() <= bytes.size(); ++at)
    {
        if (std::memcmp(&bytes[at], writtenBytes.data(), writtenBytes.size()) == 0)
            break;
    }
    // Also true when the stream is shorter than the form, because the loop then never runs and at
    // stays 0.
    if (at + writtenBytes.size() > bytes.size())
        return {};
    // Erase and insert rather than overwrite, since the replacement may be longer or shorter; what
    // follows it in the stream moves along.
    bytes.erase(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(at + writtenBytes.size()));
    bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(at), replacementBytes.begin(), replacementBytes.end());
    return bytes;
}

// Above 65,536, so its last index, 69,999, needs 17 bits. Three coordinates each make 210,000
// packed items, still under the 2^18 (262,144) items that the count checks below allow for values
// of 0 bits.
const int kFarVertexCount = 70000;

// A stored compressed mesh of 70,000 vertices at one point (positions of 0 bits) whose one
// triangle names vertex 69,999: more vertices than 16-bit indices address, in a few bytes. The
// small mesh given (three vertices, 32-bit indices, one triangle) is what the writer starts from.
std::vector<uint8_t> FarIndexMeshBytes(Mesh& small)
{
    // The mesh stays at compression 1 after the call. A caller that wants to write it plainly
    // afterwards must set it back to 0.
    small.SetMeshCompression(1);
    CompressedMesh written;
    written.Compress(small, 1);
    CompressedMesh far = written;
    // A fresh vector has no packed bytes. With the item count set and the start at 1, the 210,000
    // coordinates all stand for the value 1.
    far.m_Vertices = PackedFloatVector();
    far.m_Vertices.m_NumItems = kFarVertexCount * 3;
    far.m_Vertices.m_Start = 1.0f;
    const uint32_t triangle[3] = {0, 1, kFarVertexCount - 1};
    far.m_Triangles.PackInts(triangle, 3);
    return WithCompressedForm(Write(small), written, far);
}

std::vector<uint16_t> Indices16(const Mesh& mesh)
{
    // Reads the buffer as 16-bit values whatever width the mesh claims, so use it on meshes with
    // 16-bit indices. The copy goes through memcpy because the source is a byte array.
    std::vector<uint16_t> indices(mesh.GetIndexBuffer().size() / 2);
    std::memcpy(indices.data(), mesh.GetIndexBuffer().data(), indices.size() * 2);
    return indices;
}

void ExpectSameBytes(const void* a, const void* b, size_t size, const char* what)
{
    // Compares bits rather than values: 0 and -0 differ here, and two identical NaNs match.
    EXPECT_EQ(0, std::memcmp(a, b, size)) << what;
}

template<class T>
void ExpectSameArray(const std::vector<T>& expected, const std::vector<T>& actual, const char* what)
{
    // The sizes must match before the bytes are compared, or the comparison would run past the
    // shorter array. A failure returns from this helper only, so ExpectSameMesh goes on to the
    // next array.
    ASSERT_EQ(expected.size(), actual.size()) << what;
    // An empty vector may give a null pointer, which memcmp must not be handed even for 0 bytes.
    if (!expected.empty())
        ExpectSameBytes(expected.data(), actual.data(), expected.size() * sizeof(T), what);
}

// Exact equality, channel by channel, so it fits plain meshes. A mesh that went through the
// compressed form has rounded values and needs tolerances instead.
void ExpectSameMesh(const Mesh& expected, const Mesh& actual)
{
    EXPECT_STREQ(expected.GetName(), actual.GetName());
    EXPECT_EQ(expected.Uses16BitIndices(), actual.Uses16BitIndices());
    EXPECT_EQ(expected.GetMeshCompression(), actual.GetMeshCompression());
    ExpectSameArray(expected.GetIndexBuffer(), actual.GetIndexBuffer(), "index buffer");
    ExpectSameArray(expected.GetSubMeshes(), actual.GetSubMeshes(), "sub-meshes");
    ExpectSameArray(expected.GetVertices(), actual.GetVertices(), "vertices");
    ExpectSameArray(expected.GetNormals(), actual.GetNormals(), "normals");
    ExpectSameArray(expected.GetTangents(), actual.GetTangents(), "tangents");
    ExpectSameArray(expected.GetUV(), actual.GetUV(), "uv");
    ExpectSameArray(expected.GetUV1(), actual.GetUV1(), "uv1");
    ExpectSameArray(expected.GetColors(), actual.GetColors(), "colors");
    ExpectSameArray(expected.GetSkin(), actual.GetSkin(), "skin");
    ExpectSameArray(expected.GetBindposes(), actual.GetBindposes(), "bind poses");
    ExpectSameArray(expected.GetCollisionTriangles(), actual.GetCollisionTriangles(), "collision triangles");
    EXPECT_EQ(expected.GetCollisionVertexCount(), actual.GetCollisionVertexCount());
    EXPECT_EQ(expected.GetMeshUsageFlags(), actual.GetMeshUsageFlags());
    ExpectSameBytes(&expected.GetBounds(), &actual.GetBounds(), sizeof(AABB), "bounds");
}

// The mesh as a big-endian file holds it: every number reversed, but each index reversed as an
// index (the generic swapper sees only bytes there) and the colour bytes as they are (the generic
// swapper reverses the "rgba" word). For an uncompressed mesh.
std::vector<uint8_t> BigEndianFile(Mesh& mesh)
{
    // The two writes have the same layout, so an offset found for one holds in the other. The
    // little-endian bytes serve as the source of the colours.
    const std::vector<uint8_t> little = Write(mesh);
    std::vector<uint8_t> big = WriteBigEndian(mesh);
    // The name is a 4-byte count and its letters padded to a multiple of four: "Crate" gives 4 + 8
    // = 12, an empty name 4.
    const size_t nameSize = 4 + ((std::strlen(mesh.GetName()) + 3) & ~size_t(3));
    // Adds up what stands before the index bytes: the name, m_Use16BitIndices, the sub-mesh count,
    // 48 bytes per sub-mesh (six 4-byte numbers and a box of six floats), the compression byte
    // with its padding, and the index byte count. FullMesh gives 12 + 4 + 4 + 96 + 4 + 4 = 124. A
    // change to the fields before the index buffer must be followed here.
    const size_t indexBytes = nameSize + 4 + 4 + mesh.GetSubMeshes().size() * 48 + 4 + 4;
    const size_t indexSize = static_cast<size_t>(mesh.GetIndexSize());
    // Turns each index around in place, so the 16-bit index 1, bytes 1 0, becomes 0 1.
    for (size_t i = 0; i + indexSize <= mesh.GetIndexBuffer().size(); i += indexSize)
        std::reverse(big.begin() + static_cast<ptrdiff_t>(indexBytes + i),
                     big.begin() + static_cast<ptrdiff_t>(indexBytes + i + indexSize));
    // Found from the end, because the arrays in between vary in size. Behind the colours come the
    // collision triangle count, the triangles, the collision vertex count and the usage flags: 4 +
    // 24 + 4 + 4 = 36 bytes for FullMesh.
    const size_t colorsEnd = little.size() - (4 + 4 * mesh.GetCollisionTriangles().size() + 4 + 4);
    const size_t colorsStart = colorsEnd - 4 * mesh.GetColors().size();
    std::copy(little.begin() + static_cast<ptrdiff_t>(colorsStart), little.begin() + static_cast<ptrdiff_t>(colorsEnd),
              big.begin() + static_cast<ptrdiff_t>(colorsStart));
    return big;
}

// Outline lines of the root's children: "name type flags" plus " align" where the stream aligns.
std::vector<std::string> ChildOutline(const TypeTree& node)
{
    std::vector<std::string> lines;
    for (const TypeTree& child : node.m_Children)
    {
        char flags[16];
        // The alignment bits are masked out of the number and spelled as words instead, so the
        // expected lines stay readable.
        std::snprintf(flags, sizeof(flags), "%x", child.m_MetaFlags & ~static_cast<uint32_t>(kAnyChildAlignsMask | kAlignAfterMask));
        std::string line = child.m_Name + " " + child.m_TypeName + " " + flags;
        if ((child.m_MetaFlags & kAlignAfterMask) != 0)
            line += " align";
        for (const TypeTree& grandChild : child.m_Children)
        {
            // Looks one level down and no further: this is where the alignment of a string or a
            // vector shows, on its inner array.
            if ((grandChild.m_MetaFlags & kAlignAfterMask) != 0)
                line += " inner-align";
        }
        lines.push_back(line);
    }
    return lines;
}

// Searches direct children only. The pointer leads into the given tree, so the tree has to outlive
// it.
const TypeTree* FindChild(const TypeTree& node, const char* name)
{
    for (const TypeTree& child : node.m_Children)
    {
        if (child.m_Name == name)
            return &child;
    }
    return nullptr;
}
} // namespace

TEST_F(MeshTransferTest, TypeTreeListsTheFieldsOfVersionFive)
{
    const TypeTree tree = TypeTreeOf(*NewMesh());
    EXPECT_EQ("Mesh", tree.m_TypeName);
    EXPECT_EQ(5, tree.m_Version);
    // The list is in stream order, and BigEndianFile counts its offsets by that order. Adding or
    // moving a field means changing both.
    EXPECT_EQ((std::vector<std::string>{
                  "m_Name string 1 inner-align", "m_Use16BitIndices int 1", "m_SubMeshes vector 1",
                  "m_MeshCompression UInt8 0 align", "m_IndexBuffer vector 1 inner-align", "m_Vertices vector 1",
                  "m_Skin vector 1", "m_BindPose vector 1", "m_UV vector 1", "m_UV1 vector 1", "m_Tangents vector 1",
                  "m_Normals vector 1 align", "m_CompressedMesh CompressedMesh 1", "m_LocalAABB AABB 1",
                  "m_Colors vector 1", "m_CollisionTriangles vector 1", "m_CollisionVertexCount int 1",
                  "m_MeshUsageFlags int 1"}),
              ChildOutline(tree));

    const TypeTree* compressed = FindChild(tree, "m_CompressedMesh");
    ASSERT_NE(nullptr, compressed);
    std::vector<std::string> packed;
    for (const TypeTree& child : compressed->m_Children)
        packed.push_back(child.m_Name + " " + child.m_TypeName);
    EXPECT_EQ((std::vector<std::string>{"m_Vertices PackedBitVector", "m_UV PackedBitVector",
                                        "m_BindPoses PackedBitVector", "m_Normals PackedBitVector",
                                        "m_Tangents PackedBitVector", "m_Weights PackedBitVector",
                                        "m_NormalSigns PackedBitVector", "m_TangentSigns PackedBitVector",
                                        "m_BoneIndices PackedBitVector", "m_Triangles PackedBitVector"}),
              packed);

    const TypeTree* colors = FindChild(tree, "m_Colors");
    ASSERT_NE(nullptr, colors);
    // Steps from the vector to its inner array and there to the second child, the element; the
    // first child is the array's size.
    const TypeTree& color = *std::next(colors->m_Children.front().m_Children.begin());
    EXPECT_EQ("ColorRGBA", color.m_TypeName);
    EXPECT_EQ(2, color.m_Version);
    EXPECT_EQ("rgba", color.m_Children.front().m_Name);
    EXPECT_EQ("UInt32", color.m_Children.front().m_TypeName);

    // A compressed mesh describes its empty temporaries: the same tree.
    Mesh* compressedMesh = FullMesh();
    // Compression must not change the tree, since a reader matches stored data against one layout
    // per version.
    compressedMesh->SetMeshCompression(1);
    EXPECT_EQ(Outline(tree), Outline(TypeTreeOf(*compressedMesh)));
}

// Sends one mesh through four readings: native, byte-swapped, and converting by type tree in
// either byte order. All four must give back the same bits, for both index widths.
TEST_F(MeshTransferTest, VersionFiveRoundTripsBitExactInBothByteOrders)
{
    for (bool sixteenBit : {true, false})
    {
        SCOPED_TRACE(sixteenBit ? "16-bit indices" : "32-bit indices");
        Mesh* original = FullMesh(sixteenBit);
        const std::vector<uint8_t> bytes = Write(*original);

        Mesh* native = NewMesh("");
        // Starts with the opposite index width, so a match shows that the flag was read and not
        // just left alone.
        native->SetUse16BitIndices(!sixteenBit);
        Read(*native, bytes);
        ExpectSameMesh(*original, *native);
        // Writing the read mesh again must give the same bytes, which also covers fields that
        // ExpectSameMesh does not compare.
        EXPECT_EQ(bytes, Write(*native));

        const std::vector<uint8_t> bigEndian = BigEndianFile(*original);
        Mesh* swapped = NewMesh("");
        ReadSwapped(*swapped, bigEndian);
        ExpectSameMesh(*original, *swapped);
        Mesh* convertedSwapped = NewMesh("");
        SafeRead(*convertedSwapped, TypeTreeOf(*original), bigEndian, kSwapEndianess);
        ExpectSameMesh(*original, *convertedSwapped);

        Mesh* converted = NewMesh("");
        SafeRead(*converted, TypeTreeOf(*original), bytes);
        ExpectSameMesh(*original, *converted);
    }
}

// Checks the padding behind the index bytes by reading the stream at fixed offsets. The empty name
// and missing sub-meshes keep the offsets small.
TEST_F(MeshTransferTest, ThreeSixteenBitIndicesAreSixBytesAndTwoPadBytes)
{
    Mesh* mesh = NewMesh("");
    mesh->GetVerticesForWriting() = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    mesh->GetIndexBufferForWriting() = {0, 0, 1, 0, 2, 0};
    mesh->GetSubMeshesForWriting().clear();
    const std::vector<uint8_t> bytes = Write(*mesh);
    // Name (count 0), m_Use16BitIndices, no sub-meshes, the compression byte and its padding.
    const size_t indexBuffer = 4 + 4 + 4 + 4;
    EXPECT_EQ(6, transfertest::ReadInt32At(bytes, indexBuffer));
    // Eight bytes behind the count: the six index bytes and two zeros.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 1, 0, 2, 0, 0, 0}),
              std::vector<uint8_t>(bytes.begin() + indexBuffer + 4, bytes.begin() + indexBuffer + 12));
    // The vertex count follows at 16 + 12 = 28. Without the padding it would stand at 26, and all
    // later fields would be misread.
    EXPECT_EQ(3, transfertest::ReadInt32At(bytes, indexBuffer + 12));
}

TEST_F(MeshTransferTest, BigEndianIndicesAreSwappedAndColoursKeepTheirBytes)
{
    Mesh* mesh = NewMesh();
    mesh->GetVerticesForWriting() = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    mesh->GetColorsForWriting() = {ColorRGBA32(1, 2, 3, 4), ColorRGBA32(5, 6, 7, 8), ColorRGBA32(9, 10, 11, 12)};
    mesh->GetIndexBufferForWriting() = {1, 0, 2, 0};
    // Two indices make no triangle, so no sub-mesh refers to them; this also leaves no 48-byte
    // records to skip in the offset below.
    mesh->GetSubMeshesForWriting().clear();
    const std::vector<uint8_t> bigEndian = BigEndianFile(*mesh);
    // The index bytes follow the name (12), m_Use16BitIndices, the sub-mesh count, the compression
    // byte with its padding, and the byte count: each index in the file's order.
    const size_t indexBytes = 12 + 4 + 4 + 4 + 4;
    ASSERT_EQ((std::vector<uint8_t>{0, 1, 0, 2}),
              std::vector<uint8_t>(bigEndian.begin() + indexBytes, bigEndian.begin() + indexBytes + 4));
    // Counts back from the end over the usage flags, the collision vertex count, the empty
    // triangle count and three 4-byte colours, to the red byte of the first colour. The two
    // ASSERTs check the test's own big-endian bytes before a reader is judged by them.
    ASSERT_EQ(ColorRGBA32(1, 2, 3, 4).r, bigEndian[bigEndian.size() - 4 - 4 - 4 - 12]);
    for (StoredReader reader : {kSwappedRead, kConvertingRead})
    {
        SCOPED_TRACE(ReaderName(reader));
        Mesh* read = NewMesh("");
        if (reader == kSwappedRead)
            ReadSwapped(*read, bigEndian);
        else
            SafeRead(*read, TypeTreeOf(*mesh), bigEndian, kSwapEndianess);
        // A reader that left the index bytes alone would give 256 and 512 here instead of 1 and 2.
        EXPECT_EQ((std::vector<uint16_t>{1, 2}), Indices16(*read));
        ExpectSameArray(mesh->GetColors(), read->GetColors(), "colors");
    }
}

// Separates what compression keeps exactly (indices, sub-meshes, colours, bind poses, collision
// data) from what it rounds (positions, texture coordinates, normals, tangents, skin weights), and
// holds the rounded values to a tolerance.
TEST_F(MeshTransferTest, CompressedMeshesWriteEmptyArraysAndComeBackWithinTheirQuantisation)
{
    Mesh* original = FullMesh();
    original->SetMeshCompression(2);
    const std::vector<uint8_t> bytes = Write(*original);

    Mesh* read = NewMesh("");
    Read(*read, bytes);
    EXPECT_EQ(2, read->GetMeshCompression());
    EXPECT_EQ(Indices16(*original), Indices16(*read));
    ExpectSameArray(original->GetSubMeshes(), read->GetSubMeshes(), "sub-meshes");
    ExpectSameArray(original->GetColors(), read->GetColors(), "colors");
    ExpectSameArray(original->GetBindposes(), read->GetBindposes(), "bind poses");
    ExpectSameArray(original->GetCollisionTriangles(), read->GetCollisionTriangles(), "collision");
    ASSERT_EQ(4u, read->GetVertices().size());
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        // Positions: 20 bits over a range of 3; texture coordinates 16 bits adjusted to their range.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(original->GetVertices()[i][c], read->GetVertices()[i][c], 3.0f / 1048575.0f * 1.01f);
        // The two UV sets together run from 0 to 4, so one step of 16 bits is 4 / 65535.
        EXPECT_NEAR(original->GetUV()[i].x, read->GetUV()[i].x, 4.0f / 65535.0f);
        EXPECT_NEAR(original->GetUV1()[i].y, read->GetUV1()[i].y, 4.0f / 65535.0f);
        // Normals and tangents: x and y in 8 bits, z rebuilt with its sign.
        for (int c = 0; c < 3; ++c)
        {
            // The tolerance is far wider than an 8-bit step because z comes from a square root.
            // For the normal (0.6, 0.8, 0), an error of about 0.005 in 1 - x*x - y*y already gives
            // a z of about 0.07.
            EXPECT_NEAR(original->GetNormals()[i][c], read->GetNormals()[i][c], 0.1f) << c;
            EXPECT_NEAR(original->GetTangents()[i][c], read->GetTangents()[i][c], 0.1f) << c;
        }
        // Exact, because w is either 1 or -1 and survives as a sign.
        EXPECT_EQ(original->GetTangents()[i].w, read->GetTangents()[i].w);
    }
    // Skin in 31sts: (.5, .5) stores 15 and 16; (.4, .3, .2, .1) decodes the rest into the fourth.
    const BoneInfluence& half = read->GetSkin()[0];
    // 0.5 * 31 is 15.5 and is stored as 15; the other half gets 16, so the two add up to 31. The
    // weights come back slightly unequal but with a full sum.
    EXPECT_EQ(15.0f / 31.0f, half.weight[0]);
    EXPECT_EQ(16.0f / 31.0f, half.weight[1]);
    EXPECT_EQ(2, half.boneIndex[1]);
    const BoneInfluence& four = read->GetSkin()[2];
    // 12 + 9 + 6 is 27, which leaves 4 of 31 for the fourth weight, where 0.1 * 31 would be 3.1.
    EXPECT_EQ(4.0f / 31.0f, four.weight[3]);
    EXPECT_EQ(3, four.boneIndex[3]);
    // The fourth influence was default-made, without weight, and comes back bound fully to one
    // bone.
    EXPECT_EQ(1.0f, read->GetSkin()[3].weight[0]);

    // The plain arrays in the stream are empty: reading the same bytes as an uncompressed layout
    // gives nothing but the bind poses.
    EXPECT_EQ(bytes, Write(*read)) << "a second write quantises the same values to the same codes";
}

// Checks both the stored codes and the decoded weights for one vertex at a time. Weights are
// stored in 31sts until they add up to 31, and after three of them the fourth is what remains, so
// it is not stored itself.
TEST_F(MeshTransferTest, CompressedSkinWeightsFollowTheirStoredSteps)
{
    struct Case
    {
        const char* name;
        float weights[4];
        std::vector<uint32_t> stored;
        std::vector<uint32_t> bones;
        float decoded[4];
    };
    // In "three with a remainder", 0.5, 0.3 and 0.2 become 15, 9 and 6, a sum of 30. The missing 1
    // falls to the fourth weight although it was 0, so a fourth bone index has to be stored too.
    // "No weight" is stored like one full bone.
    const Case cases[] = {
        {"one bone", {1, 0, 0, 0}, {31}, {10}, {1, 0, 0, 0}},
        {"two halves", {0.5f, 0.5f, 0, 0}, {15, 16}, {10, 11}, {15 / 31.0f, 16 / 31.0f, 0, 0}},
        {"four bones", {0.4f, 0.3f, 0.2f, 0.1f}, {12, 9, 6}, {10, 11, 12, 13}, {12 / 31.0f, 9 / 31.0f, 6 / 31.0f, 4 / 31.0f}},
        {"three with a remainder", {0.5f, 0.3f, 0.2f, 0}, {15, 9, 6}, {10, 11, 12, 13},
         {15 / 31.0f, 9 / 31.0f, 6 / 31.0f, 1 / 31.0f}},
        {"no weight", {0, 0, 0, 0}, {31}, {10}, {1, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh* mesh = NewMesh();
        mesh->GetVerticesForWriting() = {Vector3f(1, 2, 3)};
        BoneInfluence influence;
        for (int i = 0; i < 4; ++i)
        {
            influence.weight[i] = c.weights[i];
            // Bones 10 to 13, so a bone index cannot be mistaken for its slot number.
            influence.boneIndex[i] = 10 + i;
        }
        mesh->GetSkinForWriting() = {influence};
        CompressedMesh compressed;
        compressed.Compress(*mesh, 1);
        // m_NumItems gives the number of packed values, and the output array must hold that many
        // before UnpackInts writes to it.
        std::vector<uint32_t> stored(compressed.m_Weights.m_NumItems);
        compressed.m_Weights.UnpackInts(stored.data());
        std::vector<uint32_t> bones(compressed.m_BoneIndices.m_NumItems);
        compressed.m_BoneIndices.UnpackInts(bones.data());
        EXPECT_EQ(c.stored, stored);
        EXPECT_EQ(c.bones, bones);

        Mesh* decoded = NewMesh();
        compressed.Decompress(*decoded);
        ASSERT_EQ(1u, decoded->GetSkin().size());
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c.decoded[i], decoded->GetSkin()[0].weight[i]) << i;
    }
}

// Positions survive while both UV sets are lost, and the loss is reported once, on writing.
TEST_F(MeshTransferTest, CompressingOnlyASecondUVSetDropsTheUVsWithAnError)
{
    Mesh* mesh = NewMesh();
    mesh->GetVerticesForWriting() = {Vector3f(0, 0, 0), Vector3f(1, 1, 1)};
    mesh->GetUV1ForWriting() = {Vector2f(0, 0), Vector2f(1, 1)};
    mesh->SetMeshCompression(1);
    // Emptied right before the write, so the count below covers this write alone.
    m_Log.Clear();
    const std::vector<uint8_t> bytes = Write(*mesh);
    EXPECT_EQ(1, m_Log.CountOf("Mesh compression doesn't work on Meshes wich only have a UV1 channel but no UV0 "
                             "channel. UVs will be dropped."));
    Mesh* read = NewMesh("");
    Read(*read, bytes);
    EXPECT_TRUE(read->GetUV().empty());
    EXPECT_TRUE(read->GetUV1().empty());
    EXPECT_EQ(2u, read->GetVertices().size());
}

// Written by the project's file writer into a data folder and loaded back through the persistent
// manager, as a game's assets load: the plain mesh exactly, the compressed one within its steps,
// both woken after loading without an error.
TEST_F(MeshTransferTest, PlainAndCompressedMeshesWrittenToAFileLoadThroughThePersistentManager)
{
    Mesh* plain = FullMesh();
    plain->SetName("Plain");
    Mesh* wide = FullMesh(false);
    wide->SetName("Wide");
    // The compressed mesh keeps FullMesh's bounds, channels and 16-bit indices, so it differs from
    // the plain one in its name and compression level only.
    Mesh* compressed = FullMesh();
    compressed->SetName("Packed");
    compressed->SetMeshCompression(3);

    const std::string root = testfolder::MakeTemporaryFolder("quarn-mesh");
    ASSERT_FALSE(root.empty());
    const std::string dataFolder = root + "/Game_Data";
    DataFolderWriter writer;
    SerializedFileWriter& file = writer.AddFile(GetSharedAssetsFileName(0));
    // The local IDs 1, 2 and 3 given here are the ones used to ask for the objects after loading.
    ASSERT_TRUE(file.AddObject(*plain, 1));
    ASSERT_TRUE(file.AddObject(*wide, 2));
    ASSERT_TRUE(file.AddObject(*compressed, 3));
    ASSERT_TRUE(writer.Write(dataFolder));

    // The manager is asked for a bare file name, so the base folder has to point at the written
    // data before anything is loaded.
    SetBaseFolder(dataFolder);
    m_Log.Clear();
    {
        PathTablePersistentManager manager(2);
        const std::string path = GetSharedAssetsFileName(0);
        // Turning the PPtr into a pointer is what brings the object in from the file;
        // GetInstanceIDForLocalID gives just its instance ID.
        Mesh* loadedPlain = PPtr<Mesh>(manager.GetInstanceIDForLocalID(path, 1));
        Mesh* loadedWide = PPtr<Mesh>(manager.GetInstanceIDForLocalID(path, 2));
        Mesh* loadedCompressed = PPtr<Mesh>(manager.GetInstanceIDForLocalID(path, 3));
        ASSERT_NE(nullptr, loadedPlain);
        ASSERT_NE(nullptr, loadedWide);
        ASSERT_NE(nullptr, loadedCompressed);
        ExpectSameMesh(*plain, *loadedPlain);
        ExpectSameMesh(*wide, *loadedWide);

        EXPECT_STREQ("Packed", loadedCompressed->GetName());
        EXPECT_EQ(3, loadedCompressed->GetMeshCompression());
        ASSERT_EQ(compressed->GetVertices().size(), loadedCompressed->GetVertices().size());
        for (size_t i = 0; i < compressed->GetVertices().size(); ++i)
        {
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(compressed->GetVertices()[i][c], loadedCompressed->GetVertices()[i][c], 1e-5f);
        }
        EXPECT_EQ(Indices16(*compressed), Indices16(*loadedCompressed));
        EXPECT_EQ(compressed->GetNormals().size(), loadedCompressed->GetNormals().size());
        EXPECT_EQ(compressed->GetSkin().size(), loadedCompressed->GetSkin().size());
        ExpectSameArray(compressed->GetColors(), loadedCompressed->GetColors(), "colors");
        // Woken after loading: the device buffer was made from the decompressed channels.
        EXPECT_NE(nullptr, loadedCompressed->GetVBO());
        EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();

        // Loaded meshes were not made through MakeMesh, so TearDown does not know them. They are
        // deleted here, while the manager still exists.
        for (Mesh* loaded : {loadedPlain, loadedWide, loadedCompressed})
            DeleteObject(loaded);
    }
    SetBaseFolder(std::string());
    testfolder::RemoveFolder(root);
}

// The writer's big-endian files: a mesh's indices and colours come out as the swapped reader
// expects them, so every mesh loads the same from either byte order.
TEST_F(MeshTransferTest, BigEndianMeshFilesOfTheWriterLoadEqualToLittleEndianOnes)
{
    Mesh* plain = FullMesh();
    plain->SetName("Plain");
    Mesh* wide = FullMesh(false);
    wide->SetName("Wide");
    Mesh* compressed = FullMesh();
    compressed->SetName("Packed");
    compressed->SetMeshCompression(3);
    const std::vector<Mesh*> originals = {plain, wide, compressed};

    const std::string root = testfolder::MakeTemporaryFolder("quarn-mesh");
    ASSERT_FALSE(root.empty());
    // What each loaded mesh writes again (little-endian), per byte order.
    std::vector<std::vector<uint8_t>> rewritten[2];
    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        const std::string dataFolder = root + (bigEndian ? "/Big_Data" : "/Little_Data");
        DataFolderWriter writer;
        SerializedFileWriter& file = writer.AddFile(GetSharedAssetsFileName(0));
        // Set before any object is added, so the whole file is in one byte order.
        file.SetBigEndian(bigEndian);
        for (size_t i = 0; i < originals.size(); ++i)
            ASSERT_TRUE(file.AddObject(*originals[i], static_cast<int32_t>(i + 1)));
        ASSERT_TRUE(writer.Write(dataFolder));

        SetBaseFolder(dataFolder);
        m_Log.Clear();
        {
            PathTablePersistentManager manager(2);
            for (size_t i = 0; i < originals.size(); ++i)
            {
                Mesh* loaded = PPtr<Mesh>(manager.GetInstanceIDForLocalID(GetSharedAssetsFileName(0),
                                                                           static_cast<int32_t>(i + 1)));
                ASSERT_NE(nullptr, loaded);
                // The compressed mesh differs from its source by rounding, so it is judged by the
                // rewritten bytes at the end instead.
                if (originals[i]->GetMeshCompression() == 0)
                    ExpectSameMesh(*originals[i], *loaded);
                // Written in the same order whatever the file's order was, so the two lists can be
                // compared byte for byte.
                rewritten[bigEndian ? 1 : 0].push_back(Write(*loaded));
                DeleteObject(loaded);
            }
            EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
        }
        SetBaseFolder(std::string());
    }
    // Equal sizes first, since the loop indexes both lists by the length of the first.
    ASSERT_EQ(rewritten[0].size(), rewritten[1].size());
    for (size_t i = 0; i < rewritten[0].size(); ++i)
        EXPECT_EQ(rewritten[0][i], rewritten[1][i]) << originals[i]->GetName();
    testfolder::RemoveFolder(root);
}

// ---- Older versions, as their files stored them ----

namespace
{
// The 16-byte record of older files. The order of the Transfer calls is the stored order, so it
// must stay as it is, and the type and field names are what the converting reader matches by.
struct StoredSubMeshV4
{
    static const char* GetTypeString() { return "SubMesh"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(firstByte, "firstByte");
        transfer.Transfer(indexCount, "indexCount");
        transfer.Transfer(isTriStrip, "isTriStrip");
        transfer.Transfer(triangleCount, "triangleCount");
    }
    uint32_t firstByte = 0;
    uint32_t indexCount = 0;
    uint32_t isTriStrip = 0;
    uint32_t triangleCount = 0;
};

// Versions 3 and 4: sub-meshes without vertex ranges or bounds, plain channels.
struct StoredMeshV3V4
{
    static const char* GetTypeString() { return "Mesh"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Marks the tree with the version under test; the mesh's reader chooses its upgrade by
        // that number. The record ends after the vertices, so the other channels are absent from
        // the stream rather than stored empty.
        transfer.SetFieldVersion(version);
        transfer.Transfer(name, "m_Name");
        transfer.TransferWithTypeString(use16BitIndices, "m_Use16BitIndices", "int");
        transfer.Transfer(subMeshes, "m_SubMeshes");
        transfer.Transfer(compression, "m_MeshCompression");
        transfer.AlignStream();
        transfer.Transfer(indexBuffer, "m_IndexBuffer");
        transfer.AlignStream();
        transfer.Transfer(vertices, "m_Vertices");
    }
    int version = 4;
    std::string name = "Old";
    int32_t use16BitIndices = 1;
    std::vector<StoredSubMeshV4> subMeshes;
    uint8_t compression = 0;
    std::vector<uint8_t> indexBuffer;
    std::vector<Vector3f> vertices;
};

// One triangle of 16-bit vertex numbers. The members have no initial value, so fill all three when
// making one.
struct StoredFace
{
    static const char* GetTypeString() { return "Face"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(v1, "v1");
        transfer.Transfer(v2, "v2");
        transfer.Transfer(v3, "v3");
    }
    uint16_t v1, v2, v3;
};

// One old sub-mesh, given as separate triangles or as a strip. The test fills one of the two lists
// per record.
struct StoredMeshData
{
    static const char* GetTypeString() { return "MeshData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(faces, "faces");
        transfer.Transfer(strips, "strips");
        transfer.TransferWithTypeString(triangleCount, "triangleCount", "int");
    }
    std::vector<StoredFace> faces;
    std::vector<uint16_t> strips;
    // Left at 0 by the test, which still expects all indices: the result has to come from the
    // lists.
    int32_t triangleCount = 0;
};

struct StoredLOD
{
    static const char* GetTypeString() { return "LOD"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(meshData, "m_MeshData");
    }
    std::vector<StoredMeshData> meshData;
};

// The old per-vertex record. On reading, normal goes to the normals, and tangent with handedness
// as its w goes to the tangents.
struct StoredTangent
{
    static const char* GetTypeString() { return "Tangent"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(normal, "normal");
        transfer.Transfer(tangent, "tangent");
        transfer.Transfer(handedness, "handedness");
    }
    Vector3f normal;
    Vector3f tangent;
    float handedness = 0;
};

// Versions 1 and 2: per-LOD faces (version 1) and one tangent-space record per vertex.
struct StoredMeshV1V2
{
    static const char* GetTypeString() { return "Mesh"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetFieldVersion(version);
        transfer.Transfer(name, "m_Name");
        // Version 1 holds its triangles inside the LODs, version 2 in a flat index buffer. Both
        // branches share the remaining fields.
        if (version == 1)
            transfer.Transfer(lods, "m_LODData");
        else
            transfer.Transfer(indexBuffer, "m_IndexBuffer");
        transfer.Transfer(vertices, "m_Vertices");
        transfer.Transfer(tangentSpace, "m_TangentSpace");
    }
    int version = 1;
    std::string name = "Ancient";
    std::vector<StoredLOD> lods;
    std::vector<uint8_t> indexBuffer;
    std::vector<Vector3f> vertices;
    std::vector<StoredTangent> tangentSpace;
};
} // namespace

// The one triangle uses vertices 1, 3 and 2, so the range must start at 1 and hold 3 - 1 + 1 = 3
// vertices. Their corners run from (0, 0, 0) to (4, 2, 6), which gives the centre and extent (2,
// 1, 3).
TEST_F(MeshTransferTest, VersionsThreeAndFourReadPlainArraysAndGetSubMeshRangesFromTheirIndices)
{
    StoredMeshV3V4 stored;
    stored.vertices = {Vector3f(0, 0, 0), Vector3f(4, 0, 0), Vector3f(0, 2, 0), Vector3f(4, 2, 6)};
    // The 16-bit indices 1, 3 and 2 as little-endian bytes.
    stored.indexBuffer = {1, 0, 3, 0, 2, 0};
    StoredSubMeshV4 subMesh;
    subMesh.indexCount = 3;
    subMesh.triangleCount = 1;
    stored.subMeshes = {subMesh};
    for (int version : {3, 4})
    {
        SCOPED_TRACE(version);
        stored.version = version;
        // A version-3 tree may hold anything under the name; the arrays are plain whatever it says.
        stored.compression = version == 3 ? 1 : 0;
        Mesh* mesh = NewMesh("");
        SafeReadStored(*mesh, stored);
        EXPECT_STREQ("Old", mesh->GetName());
        EXPECT_EQ(0, mesh->GetMeshCompression());
        EXPECT_EQ((std::vector<uint16_t>{1, 3, 2}), Indices16(*mesh));
        ASSERT_EQ(1, mesh->GetSubMeshCount());
        const SubMesh& range = mesh->GetSubMeshData(0);
        EXPECT_EQ(1u, range.firstVertex);
        EXPECT_EQ(3u, range.vertexCount);
        EXPECT_EQ(Vector3f(2, 1, 3), range.localAABB.m_Center);
        EXPECT_EQ(Vector3f(2, 1, 3), range.localAABB.m_Extent);
    }
}

// Two LODs are stored, the first with a list and a strip, the second with one triangle. The result
// must be the first LOD's records in order, one sub-mesh each.
TEST_F(MeshTransferTest, VersionsOneAndTwoBuildFromTheFirstLODAndTheTangentSpace)
{
    StoredMeshV1V2 stored;
    stored.vertices = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 0)};
    for (size_t i = 0; i < 4; ++i)
    {
        StoredTangent record;
        // The normal's sign changes with every vertex and the handedness after two, so mixed-up
        // records or fields would show in the checks.
        record.normal = Vector3f(0, 0, i % 2 == 0 ? 1.0f : -1.0f);
        record.tangent = Vector3f(1, 0, 0);
        record.handedness = i < 2 ? 1.0f : -1.0f;
        stored.tangentSpace.push_back(record);
    }
    StoredMeshData faces;
    faces.faces = {StoredFace{0, 1, 2}, StoredFace{1, 3, 2}};
    StoredMeshData strip;
    strip.strips = {0, 1, 2, 3};
    StoredLOD first;
    first.meshData = {faces, strip};
    StoredMeshData other;
    other.faces = {StoredFace{3, 2, 1}};
    StoredLOD second;
    second.meshData = {other};
    stored.lods = {first, second};

    Mesh* v1 = NewMesh("");
    SafeReadStored(*v1, stored);
    ASSERT_EQ(2, v1->GetSubMeshCount());
    EXPECT_TRUE(v1->Uses16BitIndices());
    // Six indices from the two faces, then the four of the strip. The triangle 3, 2, 1 of the
    // second LOD must not appear.
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 1, 3, 2, 0, 1, 2, 3}), Indices16(*v1));
    EXPECT_EQ(0u, v1->GetSubMeshData(0).isTriStrip);
    EXPECT_NE(0u, v1->GetSubMeshData(1).isTriStrip);
    ASSERT_EQ(4u, v1->GetNormals().size());
    EXPECT_EQ(Vector3f(0, 0, -1), v1->GetNormals()[1]);
    ASSERT_EQ(4u, v1->GetTangents().size());
    EXPECT_EQ(-1.0f, v1->GetTangents()[3].w);

    // An empty LOD list leaves no sub-meshes and no indices.
    stored.lods.clear();
    Mesh* noLODs = NewMesh("");
    SafeReadStored(*noLODs, stored);
    EXPECT_EQ(0, noLODs->GetSubMeshCount());
    EXPECT_TRUE(noLODs->GetIndexBuffer().empty());

    // The same record now serves as version 2: the LODs are no longer written and the flat index
    // buffer takes their place.
    stored.version = 2;
    stored.indexBuffer = {0, 0, 1, 0, 2, 0};
    Mesh* v2 = NewMesh("");
    SafeReadStored(*v2, stored);
    EXPECT_EQ(4u, v2->GetNormals().size());
    // The tangent (1, 0, 0) with the handedness 1 as its fourth component.
    EXPECT_EQ(Vector4f(1, 0, 0, 1), v2->GetTangents()[0]);
    EXPECT_EQ((std::vector<uint16_t>{0, 1, 2}), Indices16(*v2));
}

// ---- Stored data that does not fit ----

TEST_F(MeshTransferTest, DataThatDoesNotFitTheVerticesIsDroppedAloneWithOneError)
{
    // One kind of damage with the result expected for it. Plain function pointers suffice because
    // the lambdas capture nothing.
    struct Case
    {
        const char* name;
        void (*damage)(Mesh& mesh);
        void (*check)(const Mesh& read);
    };
    const Case cases[] = {
        {"normals of another length",
         [](Mesh& mesh) { mesh.GetNormalsForWriting().pop_back(); },
         [](const Mesh& read) {
             EXPECT_TRUE(read.GetNormals().empty());
             EXPECT_EQ(4u, read.GetTangents().size());
         }},
        {"colours of another length",
         [](Mesh& mesh) { mesh.GetColorsForWriting().push_back(ColorRGBA32()); },
         [](const Mesh& read) {
             EXPECT_TRUE(read.GetColors().empty());
             EXPECT_EQ(4u, read.GetUV().size());
         }},
        {"a sub-mesh past the index buffer",
         [](Mesh& mesh) { mesh.GetSubMeshesForWriting()[1].indexCount = 400; },
         [](const Mesh& read) {
             // The strip asks for 400 indices, 800 bytes, in a buffer of 14. It is emptied but
             // stays in the list, so the sub-mesh numbers do not shift.
             EXPECT_EQ(3u, read.GetSubMeshData(0).indexCount);
             EXPECT_EQ(0u, read.GetSubMeshData(1).indexCount);
             EXPECT_EQ(2, read.GetSubMeshCount());
         }},
        {"an index past the vertices",
         [](Mesh& mesh) { mesh.GetIndexBufferForWriting()[2] = 9; },
         [](const Mesh& read) {
             // Byte 2 is the low byte of the second index, which now names vertex 9 of 4. That
             // index belongs to the list, so the strip keeps its four indices.
             EXPECT_EQ(0u, read.GetSubMeshData(0).indexCount);
             EXPECT_EQ(4u, read.GetSubMeshData(1).indexCount);
         }},
        {"a vertex range past the vertices",
         [](Mesh& mesh) { mesh.GetSubMeshesForWriting()[1].vertexCount = 50; },
         [](const Mesh& read) {
             // Here the indices are good and just the stored range is wrong, so the strip is kept
             // and its range is taken from the indices again: vertices 1 to 3.
             EXPECT_EQ(4u, read.GetSubMeshData(1).indexCount);
             EXPECT_EQ(1u, read.GetSubMeshData(1).firstVertex);
             EXPECT_EQ(3u, read.GetSubMeshData(1).vertexCount);
         }},
        {"collision data past the vertices",
         [](Mesh& mesh) {
             mesh.GetCollisionTrianglesForWriting()[4] = 70;
             mesh.SetCollisionVertexCount(71);
         },
         [](const Mesh& read) {
             // The triangles named vertex 70 with a count of 71. The check accepts whatever valid
             // triangles replace them, as long as there are some.
             for (uint32_t index : read.GetCollisionTriangles())
                 EXPECT_LT(index, 4u);
             EXPECT_LE(read.GetCollisionVertexCount(), 4);
             EXPECT_FALSE(read.GetCollisionTriangles().empty());
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh* original = FullMesh();
        c.damage(*original);
        const std::vector<uint8_t> bytes = Write(*original);
        // The same damage must end the same way through all three readers, whose paths through the
        // stream differ.
        for (StoredReader reader : kAllReaders)
        {
            SCOPED_TRACE(ReaderName(reader));
            m_Log.Clear();
            Mesh* read = NewMesh("");
            switch (reader)
            {
            case kNativeRead:
                Read(*read, bytes);
                break;
            case kSwappedRead:
                ReadSwapped(*read, BigEndianFile(*original));
                break;
            case kConvertingRead:
                SafeRead(*read, TypeTreeOf(*original), bytes);
                break;
            }
            c.check(*read);
            EXPECT_EQ(4u, read->GetVertices().size());
            const std::vector<LogCapture::Entry> entries = m_Log.GetEntries();
            // Exactly one error per read. It is an ASSERT because the lines below take entry 0.
            ASSERT_EQ(1u, entries.size()) << m_Log.Dump();
            EXPECT_EQ(kLogModeError, entries[0].mode);
            // The reading mesh was made with an empty name, so "Crate" in the message shows that
            // the error comes after the stored name was read.
            EXPECT_NE(std::string::npos, entries[0].message.find("Mesh 'Crate'")) << entries[0].message;
            EXPECT_EQ(read->GetInstanceID(), entries[0].context);
        }
    }
}

// Damages one packed array at a time and checks that its count is held against the vertex count or
// the stored bytes. Losing one array must leave the unrelated ones alone, with a single error.
TEST_F(MeshTransferTest, CompressedCountsAreCheckedBeforeDecompressing)
{
    struct Case
    {
        const char* name;
        void (*damage)(CompressedMesh& compressed);
        void (*check)(const Mesh& read);
    };
    const Case cases[] = {
        {"normals for more vertices",
         [](CompressedMesh& compressed) {
             // Normals are stored as x and y, so 40 floats mean 20 normals for a mesh of 4
             // vertices, where 8 would fit.
             std::vector<float> floats(40, 0.5f);
             compressed.m_Normals.PackFloats(floats.data(), 40, 8, false);
         },
         [](const Mesh& read) {
             EXPECT_TRUE(read.GetNormals().empty());
             EXPECT_EQ(4u, read.GetTangents().size());
         }},
        {"UVs neither 2n nor 4n",
         [](CompressedMesh& compressed) {
             // Four vertices need 8 floats for one UV set or 16 for two; 6 fits neither, so both
             // sets go.
             std::vector<float> floats(6, 0.5f);
             compressed.m_UV.PackFloats(floats.data(), 6, 16, true);
         },
         [](const Mesh& read) {
             EXPECT_TRUE(read.GetUV().empty());
             EXPECT_TRUE(read.GetUV1().empty());
         }},
        {"weights for more vertices",
         [](CompressedMesh& compressed) {
             // A weight of 31 is a whole influence by itself, so these 20 values describe 20
             // vertices.
             std::vector<uint32_t> weights(20, 31);
             compressed.m_Weights.PackInts(weights.data(), 20);
         },
         [](const Mesh& read) { EXPECT_TRUE(read.GetSkin().empty()); }},
        {"bone indices fewer than the weights need",
         [](CompressedMesh& compressed) {
             // FullMesh's influences need 2 + 1 + 4 + 1 = 8 bone indices, and one is given.
             const uint32_t bones[] = {1};
             compressed.m_BoneIndices.PackInts(bones, 1);
         },
         [](const Mesh& read) { EXPECT_TRUE(read.GetSkin().empty()); }},
        {"packed bytes shorter than items x bits",
         [](CompressedMesh& compressed) { compressed.m_Tangents.m_Data.resize(1); },
         [](const Mesh& read) {
             // The item count and bit size still describe all tangents, so the shortage shows only
             // when the bytes are counted too.
             EXPECT_TRUE(read.GetTangents().empty());
             EXPECT_EQ(4u, read.GetNormals().size());
         }},
        {"positions not whole vertices",
         [](CompressedMesh& compressed) { compressed.m_Vertices.m_NumItems = 11; },
         [](const Mesh& read) {
             // 11 is not a multiple of 3. Without positions there is no vertex count for the rest
             // to match, so the normals go as well and the sub-meshes are emptied.
             EXPECT_TRUE(read.GetVertices().empty());
             EXPECT_TRUE(read.GetNormals().empty());
             EXPECT_EQ(0u, read.GetSubMeshData(0).indexCount);
         }},
        // Items of 0 bits are one value repeated in no stored bytes: the counts that no other count
        // holds stay within 2^18 of them (the mesh of 70,000 vertices at one point below reads).
        {"positions of 0 bits past 2^18 items",
         [](CompressedMesh& compressed) {
             // 3 * 87,382 is 262,146, the first whole number of vertices past 2^18 = 262,144;
             // 87,381 vertices would give 262,143.
             compressed.m_Vertices = PackedFloatVector();
             compressed.m_Vertices.m_NumItems = 3 * 87382;
         },
         [](const Mesh& read) {
             EXPECT_TRUE(read.GetVertices().empty());
             EXPECT_EQ(0u, read.GetSubMeshData(0).indexCount);
         }},
        {"indices of 0 bits past 2^18 items",
         [](CompressedMesh& compressed) {
             // One item past the limit. Losing the indices empties the sub-meshes but leaves the
             // vertices in place.
             compressed.m_Triangles = PackedIntVector();
             compressed.m_Triangles.m_NumItems = (1u << 18) + 1;
         },
         [](const Mesh& read) {
             EXPECT_TRUE(read.GetIndexBuffer().empty());
             EXPECT_EQ(0u, read.GetSubMeshData(1).indexCount);
             EXPECT_EQ(4u, read.GetVertices().size());
         }},
        {"bind poses of 0 bits past 2^18 items",
         [](CompressedMesh& compressed) {
             // 16,384 matrices of 16 floats are exactly 2^18 items, so this count is one matrix
             // too many.
             compressed.m_BindPoses = PackedFloatVector();
             compressed.m_BindPoses.m_NumItems = 16 * 16385;
         },
         [](const Mesh& read) {
             EXPECT_TRUE(read.GetBindposes().empty());
             EXPECT_EQ(4u, read.GetVertices().size());
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh* original = FullMesh();
        original->SetMeshCompression(1);
        // The damaged form stands in the stream where the writer put the sound one.
        CompressedMesh sound;
        // The level must equal the one set on the mesh above, or these bytes would not be found in
        // the written stream.
        sound.Compress(*original, 1);
        CompressedMesh damaged = sound;
        c.damage(damaged);
        const std::vector<uint8_t> bytes = WithCompressedForm(Write(*original), sound, damaged);
        // Empty means the writer's form was not found, and the case would then test nothing.
        ASSERT_FALSE(bytes.empty());

        m_Log.Clear();
        Mesh* read = NewMesh("");
        Read(*read, bytes);
        c.check(*read);
        ASSERT_EQ(1u, m_Log.GetEntries().size()) << m_Log.Dump();
        EXPECT_NE(std::string::npos, m_Log.GetEntries()[0].message.find("Mesh 'Crate'"));
    }
}

// A stored mesh naming vertices past 65,535 goes to a device that draws 32-bit indices as they
// are; a device that cannot is refused with one error naming the mesh, however often it is drawn.
TEST_F(MeshTransferTest, AStoredMeshPast65535VerticesUploads32BitIndicesOrIsRefusedOnce)
{
    // gGraphicsCaps is shared by the whole process, so the value is kept here and put back at the
    // end.
    const bool had32BitIndices = gGraphicsCaps.has32BitIndices;
    for (bool device32 : {true, false})
    {
        SCOPED_TRACE(device32 ? "32-bit indices" : "16-bit indices only");
        gGraphicsCaps.has32BitIndices = device32;
        m_Log.Clear();
        Mesh* small = NewMesh("Far");
        small->SetUse16BitIndices(false);
        small->GetVerticesForWriting() = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
        const uint32_t triangle[3] = {0, 1, 2};
        // Three 32-bit indices, 12 bytes, matching the flag set above.
        small->GetIndexBufferForWriting().assign(reinterpret_cast<const uint8_t*>(triangle),
                                                 reinterpret_cast<const uint8_t*>(triangle) + 12);
        SubMesh subMesh;
        subMesh.indexCount = 3;
        subMesh.triangleCount = 1;
        subMesh.vertexCount = 3;
        small->GetSubMeshesForWriting() = {subMesh};
        const std::vector<uint8_t> bytes = FarIndexMeshBytes(*small);
        ASSERT_FALSE(bytes.empty());
        // Stored plainly, 70,000 positions alone would take 840,000 bytes; this shows that the
        // vertex count comes from items of 0 bits.
        ASSERT_GT(1000u, bytes.size());

        Mesh* read = NewMesh("");
        Read(*read, bytes);
        ASSERT_EQ(kFarVertexCount, read->GetVertexCount());
        ASSERT_FALSE(read->Uses16BitIndices());
        uint32_t missing = 0;
        VBO* vbo = read->GetUpdatedVBO(kVertexChannelMaskVertex, missing);
        if (device32)
        {
            ASSERT_NE(nullptr, vbo);
            // The cast holds because the fixture's device creates CountingVBO objects, which
            // derive from RecordingVBO.
            const IndexBufferData& uploaded = static_cast<RecordingVBO*>(vbo)->GetIndexDataRecord();
            ASSERT_EQ(4u, uploaded.stride);
            ASSERT_EQ(3u, uploaded.count);
            // Cut to 16 bits, 69,999 would become 4,463, so the last index shows that nothing was
            // narrowed on the way.
            EXPECT_EQ(uint32_t(kFarVertexCount - 1), static_cast<const uint32_t*>(uploaded.indices)[2]);
            EXPECT_TRUE(m_Log.GetEntries().empty()) << m_Log.Dump();
        }
        else
        {
            EXPECT_EQ(nullptr, vbo);
            // Asked a second time on purpose: the refusal repeats, while the error below must
            // still be counted once.
            EXPECT_EQ(nullptr, read->GetUpdatedVBO(kVertexChannelMaskVertex, missing));
            EXPECT_EQ(1, m_Log.CountOf("Mesh 'Far' has more vertices than 16-bit indices address and the graphics "
                                       "device cannot draw 32-bit indices; it is not drawn."))
                << m_Log.Dump();
        }
    }
    gGraphicsCaps.has32BitIndices = had32BitIndices;
}

// ---- Seed corpora of the fuzz targets ----

namespace
{
std::vector<uint8_t> WithHeader(std::vector<uint8_t> header, const std::vector<uint8_t>& body)
{
    // Puts the bytes that steer a fuzz target in front of the data it reads.
    header.insert(header.end(), body.begin(), body.end());
    return header;
}
} // namespace

// Builds the starting inputs of two fuzz targets from meshes and curves written here, and hands
// them to the corpus helper. A change to the stored form changes these bytes, so the seeds have to
// follow it.
TEST_F(MeshTransferTest, FuzzSeedsAreWhatTheWriterMakes)
{
    using namespace fuzzmeshinput;
    Mesh* plain = FullMesh();
    Mesh* wide = FullMesh(false);
    Mesh* compressed = FullMesh();
    compressed->SetMeshCompression(1);
    // One triangle over 70,000 vertices; and three vertices whose triangle names vertex 69,999.
    Mesh* far = NewMesh("Far");
    far->SetUse16BitIndices(false);
    far->GetVerticesForWriting() = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    uint32_t triangle[3] = {0, 1, 2};
    far->GetIndexBufferForWriting().assign(reinterpret_cast<const uint8_t*>(triangle),
                                           reinterpret_cast<const uint8_t*>(triangle) + 12);
    SubMesh subMesh;
    subMesh.indexCount = 3;
    subMesh.triangleCount = 1;
    subMesh.vertexCount = 3;
    far->GetSubMeshesForWriting() = {subMesh};
    // Taken while the mesh still holds a valid triangle. The call leaves compression on, so it is
    // switched off again before the same mesh is written plainly with an index past its vertices.
    const std::vector<uint8_t> farBytes = FarIndexMeshBytes(*far);
    far->SetMeshCompression(0);
    // Now the plain mesh has three vertices but names vertex 69,999, the input for
    // "index-past-vertices".
    triangle[2] = kFarVertexCount - 1;
    far->GetIndexBufferForWriting().assign(reinterpret_cast<const uint8_t*>(triangle),
                                           reinterpret_cast<const uint8_t*>(triangle) + 12);
    // The header here is two bytes: the reader, then its options. For the converting reader the
    // low part of the second byte is the version less one, so 4 goes with version 5 and 0 with
    // version 1.
    fuzzseedcorpus::CheckOrWriteSeeds(
        "FuzzMeshTransfer",
        {{"native-16bit", WithHeader({kNativeReader, 0}, Write(*plain))},
         {"native-32bit", WithHeader({kNativeReader, 0}, Write(*wide))},
         {"native-compressed", WithHeader({kNativeReader, 0}, Write(*compressed))},
         {"swapped", WithHeader({kSwappedReader, 0}, BigEndianFile(*plain))},
         {"converting-v5", WithHeader({kConvertingReader, 4}, Write(*plain))},
         {"converting-v4", WithHeader({kConvertingReader, 3}, Write(*plain))},
         {"converting-v2-big", WithHeader({kConvertingReader, 1 | kConvertingBigEndian}, BigEndianFile(*plain))},
         {"converting-v1", WithHeader({kConvertingReader, 0}, Write(*plain))},
         {"far-index-32bit-device", WithHeader({kNativeReader, 0}, farBytes)},
         {"far-index-16bit-device", WithHeader({kNativeReader, kNo32BitIndexDevice}, farBytes)},
         {"index-past-vertices", WithHeader({kNativeReader, kNo32BitIndexDevice}, Write(*far))}});
    // The helper's fatal failures and skips end the helper, not this test, so they are looked at
    // before going on.
    if (HasFatalFailure() || IsSkipped())
        return;

    CompressedMesh packed;
    packed.Compress(*plain, 1);
    CompressedMesh packedWide;
    packedWide.Compress(*wide, 1);
    QuaternionCurve curve;
    curve.path = "Root/Arm";
    KeyframeQuat first(0.0f, Quaternionf(0, 0, 0, 1));
    // Four components of size 0.5 make a unit quaternion, and their mixed signs exercise the
    // stored signs.
    KeyframeQuat second(0.5f, Quaternionf(0.5f, -0.5f, 0.5f, -0.5f));
    // A slope on one side of one key, so the packed slopes are not all zero.
    second.outSlope = Quaternionf(0.25f, 0, 0, 0);
    const KeyframeQuat keys[] = {first, second};
    curve.curve.Assign(keys, keys + 2);
    CompressedAnimationCurve packedCurve;
    packedCurve.CompressQuaternionCurve(curve);
    // These headers have three bytes. The big-endian curve is made with the help of its type tree,
    // because reversing the bytes needs the size of each field.
    fuzzseedcorpus::CheckOrWriteSeeds(
        "FuzzPackedBitVector",
        {{"mesh", WithHeader({0, 2, 5}, transfertest::WriteValue(packed))},
         {"mesh-32bit", WithHeader({kPacked32BitIndices, 0, 255}, transfertest::WriteValue(packedWide))},
         {"curve", WithHeader({kPackedCurve, 1, 3}, transfertest::WriteValue(packedCurve))},
         {"curve-big", WithHeader({kPackedCurve | kPackedBigEndian, 0, 8},
                                  transfertest::MakeBigEndian(transfertest::BuildTypeTree(packedCurve),
                                                              transfertest::WriteValue(packedCurve)))}});
}
