// The seeds of FuzzClothMesh, made here from our own cooking and kept in Fuzz/corpus.

#include <gtest/gtest.h>

#include <limits>

#include "Fuzz/FuzzClothMeshInput.h"
#include "Tests/External/PhysicsSDK/PhysicsClothTestSupport.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"

namespace
{
// Gives the well-formed cloth that the seeds below bend out of shape. Sheet(2) has 3 × 3 = 9
// points and 8 triangles, so the indices written by hand further down must stay within 0 to 8.
FuzzClothMeshInput Sheet(uint32_t cells)
{
    const ClothSheetGeometry sheet = MakeClothSheet(cells, 1.0f, Vector3f(0.0f, 0.5f, 0.0f));
    FuzzClothMeshInput input;
    input.flags = kPhysicsClothGravity | kPhysicsClothBending | kPhysicsClothCollisionTwoWay;
    input.points = sheet.points;
    input.triangles = sheet.triangles;
    return input;
}

// Copies the bytes out because the stream is local and its buffer can't be used after the return.
// EXPECT_TRUE doesn't stop the test, so a failed cooking is reported and whatever was written
// still comes back.
std::vector<uint8_t> Cooked(const FuzzClothMeshInput& input)
{
    PhysicsClothMeshDesc desc;
    desc.points = input.points.data();
    desc.pointCount = uint32_t(input.points.size());
    desc.triangles = input.triangles.data();
    desc.triangleCount = uint32_t(input.triangles.size() / 3);
    CookingMemoryStream stream(nullptr, 0);
    EXPECT_TRUE(CookClothMesh(desc, stream));
    return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetWriteSize());
}
} // namespace

TEST(PhysicsClothFuzzSeedTest, SeedsAreWhatTheCodeMakes)
{
    fuzzseedcorpus::SeedList seeds;
    seeds.emplace_back("sheet", Sheet(4).Encode());

    FuzzClothMeshInput degenerate = Sheet(2);
    // Triangle 0, 0, 4 collapses to an edge and 4, 4, 4 to a point, while 1, 2, 3 has area but
    // lies across the sheet's own triangles. All the indices are in range.
    degenerate.triangles.insert(degenerate.triangles.end(), {0, 0, 4, 1, 2, 3, 4, 4, 4});
    seeds.emplace_back("degenerate-triangles", degenerate.Encode());

    FuzzClothMeshInput duplicates = Sheet(3);
    // Every edge gets length 0, though the triangles still name three different particles each.
    for (Vector3f& p : duplicates.points)
        p = Vector3f(0.0f, 0.2f, 0.0f);
    duplicates.flags |= kPhysicsClothSelfCollision | kPhysicsClothPressure;
    seeds.emplace_back("all-on-one-spot", duplicates.Encode());

    FuzzClothMeshInput nan = Sheet(2);
    nan.points[3].y = std::numeric_limits<float>::quiet_NaN();
    seeds.emplace_back("nan-point", nan.Encode());

    FuzzClothMeshInput far = Sheet(2);
    // Each coordinate is a finite float, but squaring 3.0e38 overflows to infinity, so a check of
    // the points alone sees nothing odd.
    far.points[8] = Vector3f(3.0e38f, -3.0e38f, 1.0e8f);
    seeds.emplace_back("far-point", far.Encode());

    FuzzClothMeshInput slack = Sheet(3);
    slack.stretching = 0.0f;
    slack.thickness = 0.0f;
    slack.flags |= kPhysicsClothSelfCollision | kPhysicsClothDamping;
    seeds.emplace_back("zero-stiffness-zero-thickness", slack.Encode());

    FuzzClothMeshInput values = Sheet(2);
    // The geometry stays valid, so only the parameters are out of range.
    values.stretching = std::numeric_limits<float>::infinity();
    values.thickness = -1.0f;
    values.pressure = std::numeric_limits<float>::quiet_NaN();
    seeds.emplace_back("hostile-values", values.Encode());

    FuzzClothMeshInput tear = Sheet(5);
    tear.tearFactor = 1.01f;
    tear.flags |= 2u << 28; // the push as a change of velocity
    seeds.emplace_back("tear", tear.Encode());

    // An octahedron, built from a default input because a sheet has open borders: here each edge
    // belongs to two triangles, so the surface encloses a volume for the pressure to act on.
    FuzzClothMeshInput balloon;
    balloon.points = {Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
                      Vector3f(0, -1, 0), Vector3f(0, 0, 1), Vector3f(0, 0, -1)};
    balloon.triangles = {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};
    balloon.pressure = 3.0f;
    balloon.flags = kPhysicsClothPressure | kPhysicsClothGravity;
    seeds.emplace_back("pressure", balloon.Encode());

    FuzzClothMeshInput cooked;
    cooked.mode = 1;
    cooked.cooked = Cooked(Sheet(3));
    seeds.emplace_back("cooked", cooked.Encode());
    // The triangle count past the points claims far more than the stream holds.
    FuzzClothMeshInput forged = cooked;
    // Sheet(3) has 16 points of 12 bytes behind a 16-byte header, which puts the triangle count at
    // byte 16 + 192 = 208. Another sheet size would move it.
    const uint32_t lie = 0x7FFFFFFF;
    std::memcpy(&forged.cooked[16 + 16 * 12], &lie, 4);
    seeds.emplace_back("cooked-count-lie", forged.Encode());

    fuzzseedcorpus::CheckOrWriteSeeds("FuzzClothMesh", seeds);
}
