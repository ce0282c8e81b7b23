#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Runtime/Camera/PotentiallyVisibleSet.h"
#include "Runtime/Camera/Renderer.h"
#include "Tests/Camera/PVSStreamWriter.h"
#include "Tests/Camera/SceneTestSupport.h"

namespace cameratest
{
namespace
{
// Two cells split at x = 0 inside a 20-unit cube: cell 0 (x <= 0) sees object 0, cell 1 sees
// objects 0 and 1; object 2 is never visible. The object tree splits at x = 0 the same way.
PVSDescription TwoCellLevel()
{
    PVSDescription pvs;
    pvs.ResizeMatrix(2, 2);
    pvs.SetVisible(0, 0);
    pvs.SetVisible(0, 1);
    pvs.SetVisible(1, 1);
    pvs.cellRow = {0, 1};
    pvs.objectColumn = {0, 1, -1};
    pvs.objectRenderer = {0, 1, 2};
    pvs.boundsMin = Vector3f(-10, -10, -10);
    pvs.boundsMax = Vector3f(10, 10, 10);
    pvs.cellTree = {KDInner(0, 0.0f, 1, 2), KDLeaf(0), KDLeaf(1)};
    pvs.objectTree = {KDInner(0, 0.0f, 1, 2), KDLeaf(0), KDLeaf(1)};
    return pvs;
}

PotentiallyVisibleSet::DecodeResult Decode(const PVSDescription& description, PotentiallyVisibleSet& pvs,
                                           size_t rendererArraySize = 3)
{
    const std::vector<uint8_t> stream = EncodePVS(description);
    return pvs.Decode(stream.data(), stream.size(), rendererArraySize);
}

TEST(PotentiallyVisibleSetTests, EncodedStreamsDecodeToTheSameVisibility)
{
    // Rows and columns shared between cells and objects, a matrix that is not square, and a
    // scatter of bits that needs every block side.
    PVSDescription description;
    description.ResizeMatrix(11, 6);
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 11; ++column)
            description.SetVisible(column, row, (row * 7 + column * 3) % 5 < 2 || row == 5);
    description.cellRow = {0, 3, 3, -1, 5, 1, 2, 4};
    description.objectColumn = {10, 0, -1, 4, 4, 7, 1, 2, 3, 5, 6, 8, 9};
    description.objectRenderer = {12, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    description.boundsMin = Vector3f(-1, -2, -3);
    description.boundsMax = Vector3f(4, 5, 6);
    description.cellTree = {KDLeaf(2)};

    PotentiallyVisibleSet pvs;
    ASSERT_EQ(PotentiallyVisibleSet::kDecoded, Decode(description, pvs, 13));
    for (int cell = -1; cell <= 8; ++cell)
    {
        for (int object = -1; object <= 13; ++object)
        {
            bool expected = false;
            if (cell >= 0 && cell < 8 && object >= 0 && object < 13)
            {
                const int row = description.cellRow[cell];
                const int column = description.objectColumn[object];
                expected = row >= 0 && column >= 0 && description.visible[size_t(row) * 11 + column];
            }
            EXPECT_EQ(expected, pvs.IsPVSObjectVisible(object, cell)) << "object " << object << " cell " << cell;
        }
    }
    EXPECT_EQ(Vector3f(4, 5, 6), pvs.GetBoundsMax());
    EXPECT_EQ(2, pvs.FindPVSCell(Vector3f(4, 5, 6))) << "the bounds themselves are inside";
    EXPECT_EQ(-1, pvs.FindPVSCell(Vector3f(4.01f, 5, 6)));
    // A cell outside the set sees every object.
    EXPECT_EQ(13, pvs.CountVisiblePVSObjects(-1));
}

TEST(PotentiallyVisibleSetTests, BlocksOutsideTheMatrixReadNothingAndEdgeBlocksSetOnlyInside)
{
    struct Case
    {
        int columns;
        int rows;
        bool everyCell;
        // Quadrants outside written full rather than as blocks of their own: 1 x 3, 5 x 3 and
        // 9 x 2 have such quadrants starting past the last column beside rows that exist.
        bool outsideFull;
    };
    // 3 x 1 and 5 x 3 leave whole quadrants outside and blocks across the edge; with every cell set
    // the edge blocks are filled in one digit.
    const Case cases[] = {{3, 1, false, false}, {5, 3, false, false}, {3, 1, true, false}, {5, 3, true, false},
                          {9, 2, false, false}, {1, 3, false, true},  {5, 3, false, true}, {9, 2, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << (c.outsideFull ? ", outside full" : ""));
        PVSDescription description;
        description.ResizeMatrix(c.columns, c.rows);
        for (int row = 0; row < c.rows; ++row)
            for (int column = 0; column < c.columns; ++column)
                description.SetVisible(column, row, c.everyCell || (column + row) % 2 == 0);
        for (int row = 0; row < c.rows; ++row)
            description.cellRow.push_back(row);
        for (int column = 0; column < c.columns; ++column)
            description.objectColumn.push_back(column);
        description.boundsMin = Vector3f(-7, -8, -9);
        description.boundsMax = Vector3f(7, 8, 9);
        description.outsideQuadrantsAsBlocks = !c.outsideFull;
        description.outsideQuadrantsFull = c.outsideFull;

        PotentiallyVisibleSet pvs;
        ASSERT_EQ(PotentiallyVisibleSet::kDecoded, Decode(description, pvs, 1));
        for (int row = 0; row < c.rows; ++row)
            for (int column = 0; column < c.columns; ++column)
                EXPECT_EQ(description.visible[size_t(row) * c.columns + column] != 0,
                          pvs.IsPVSObjectVisible(column, row));
        // Bits past the matrix would show as extra set bits; a bit read for an outside block
        // would shift the bounds that follow.
        size_t setBits = 0;
        for (uint8_t byte : pvs.GetMatrixBytes())
            for (int bit = 0; bit < 8; ++bit)
                setBits += (byte >> bit) & 1u;
        size_t expectedBits = 0;
        for (uint8_t cell : description.visible)
            expectedBits += cell;
        EXPECT_EQ(expectedBits, setBits);
        EXPECT_EQ(Vector3f(-7, -8, -9), pvs.GetBoundsMin());
        EXPECT_EQ(Vector3f(7, 8, 9), pvs.GetBoundsMax());
    }
}

TEST(PotentiallyVisibleSetTests, BoxesOutsideTheBoundsOrWithoutACellAreAlwaysPotentiallyVisible)
{
    PotentiallyVisibleSet pvs;
    ASSERT_EQ(PotentiallyVisibleSet::kDecoded, Decode(TwoCellLevel(), pvs));
    // Object 1's region (x > 0) is not visible from cell 0.
    EXPECT_FALSE(pvs.IsAABBPotentiallyVisible(0, Vector3f(2, 0, 0), Vector3f(3, 1, 1)));
    EXPECT_TRUE(pvs.IsAABBPotentiallyVisible(1, Vector3f(2, 0, 0), Vector3f(3, 1, 1)));
    // Straddling the split reaches object 0 too.
    EXPECT_TRUE(pvs.IsAABBPotentiallyVisible(0, Vector3f(-1, 0, 0), Vector3f(3, 1, 1)));
    for (int axis = 0; axis < 3; ++axis)
    {
        Vector3f max(3, 1, 1);
        max[axis] = 10.5f;
        EXPECT_TRUE(pvs.IsAABBPotentiallyVisible(0, Vector3f(2, 0, 0), max)) << "sticks out on axis " << axis;
    }
    EXPECT_TRUE(pvs.IsAABBPotentiallyVisible(-1, Vector3f(2, 0, 0), Vector3f(3, 1, 1)));
    EXPECT_TRUE(pvs.IsAABBPotentiallyVisible(2, Vector3f(2, 0, 0), Vector3f(3, 1, 1)));
}

// Each stream is wrong in one way; none may be used, and none may allocate what its header claims
// or walk forever.
TEST(PotentiallyVisibleSetTests, MalformedStreamsAreRefusedWhole)
{
    struct Case
    {
        const char* fault;
        std::function<void(PVSDescription&)> change;
        size_t rendererArraySize;
    };
    const Case cases[] = {
        {"cell row past the matrix", [](PVSDescription& d) { d.cellRow[1] = 2; }, 3},
        {"object column past the matrix", [](PVSDescription& d) { d.objectColumn[0] = 2; }, 3},
        {"renderer past the object array", [](PVSDescription&) {}, 2},
        {"child index past the tree", [](PVSDescription& d) { d.cellTree[0] = KDInner(0, 0.0f, 1, 7); }, 3},
        {"child that loops to itself", [](PVSDescription& d) { d.objectTree[2] = KDInner(1, 0.0f, 2, 0); }, 3},
        {"child with two parents",
         [](PVSDescription& d) { d.objectTree = {KDInner(0, 0.0f, 1, 2), KDInner(1, 0.0f, 2, 0), KDLeaf(0)}; }, 3},
        {"inner node on axis 3", [](PVSDescription& d) { d.cellTree[0] = KDInner(3, 0.0f, 1, 2); }, 3},
        {"leaf naming no cell", [](PVSDescription& d) { d.cellTree[2] = KDLeaf(2); }, 3},
        {"leaf naming no object", [](PVSDescription& d) { d.objectTree[1] = KDLeaf(3); }, 3},
        {"renderer count beyond the stream", [](PVSDescription& d) { d.claimedRendererCount = 0x7FFFFFFF; }, 3},
        {"cell nodes beyond the stream", [](PVSDescription& d) { d.claimedCellNodeCount = 0xFFFFFFFFll; }, 3},
        {"object nodes beyond the stream", [](PVSDescription& d) { d.claimedObjectNodeCount = 100000000; }, 3},
        {"matrix of 2^31 x 2^31 cells",
         [](PVSDescription& d) { d.claimedColumnCount = d.claimedRowCount = 0x7FFFFFFF; }, 3},
        {"more rows than cells", [](PVSDescription& d) { d.claimedRowCount = 3; }, 3},
        {"more columns than objects", [](PVSDescription& d) { d.claimedColumnCount = 4; }, 3},
    };
    for (const Case& c : cases)
    {
        PVSDescription description = TwoCellLevel();
        c.change(description);
        PotentiallyVisibleSet pvs;
        EXPECT_EQ(PotentiallyVisibleSet::kMalformed, Decode(description, pvs, c.rendererArraySize)) << c.fault;
        EXPECT_EQ(-1, pvs.FindPVSCell(Vector3f(1, 0, 0))) << c.fault;
        EXPECT_EQ(0, pvs.GetRendererCount()) << c.fault;
    }

    const std::vector<uint8_t> good = EncodePVS(TwoCellLevel());
    PotentiallyVisibleSet pvs;
    for (size_t size = 0; size < good.size() - 1; ++size)
        EXPECT_EQ(PotentiallyVisibleSet::kMalformed, pvs.Decode(good.data(), size, 3)) << "cut to " << size;
    EXPECT_EQ(PotentiallyVisibleSet::kDecoded, pvs.Decode(good.data(), good.size(), 3));

    // Rows and columns no cell or object can name: 60 bytes must not decode 16384 x 16384 cells.
    const std::vector<uint8_t> freeMatrix = FreeMatrixStream(16384);
    EXPECT_GE(64u, freeMatrix.size());
    EXPECT_EQ(PotentiallyVisibleSet::kMalformed, pvs.Decode(freeMatrix.data(), freeMatrix.size(), 0));
    EXPECT_TRUE(pvs.GetMatrixBytes().empty());
    // The same stream of a matrix its one cell and object can name decodes.
    const std::vector<uint8_t> oneCell = FreeMatrixStream(1);
    ASSERT_EQ(PotentiallyVisibleSet::kDecoded, pvs.Decode(oneCell.data(), oneCell.size(), 0));
    EXPECT_TRUE(pvs.IsPVSObjectVisible(0, 0));

    PVSDescription oldVersion = TwoCellLevel();
    oldVersion.version = 4;
    EXPECT_EQ(PotentiallyVisibleSet::kWrongVersion, Decode(oldVersion, pvs));
}

TEST(PotentiallyVisibleSetTests, CodeTreesAreLimitedAndAbsentTreesNeverUsed)
{
    // The header of a 2 x 2 matrix over two cells and two objects, each with its own row or
    // column, then the code trees as given.
    auto stream = [](const std::function<void(BitWriter&)>& trees) {
        BitWriter writer;
        writer.Write(0, 32);
        writer.Write(5, 16);
        writer.Write(2, 5);
        for (int count : {2, 2, 2, 2})
            writer.Write(uint32_t(count), 2);
        for (int word = 0; word < 4; ++word)
            writer.Write(0, 32);
        for (int table = 0; table < 2; ++table)
        {
            writer.Write(1, 5);
            for (uint32_t entry : {0u, 1u})
            {
                writer.WriteBit(true);
                writer.Write(entry, 1);
            }
        }
        writer.Write(0, 6);
        trees(writer);
        for (int word = 0; word < 6 + 4; ++word)
            writer.Write(0, 32);
        return writer.GetBytes();
    };
    // A side-2 tree of one leaf: every block symbol costs no bits.
    const std::vector<uint8_t> oneLeaf = stream([](BitWriter& w) {
        w.WriteBit(true);
        w.WriteBit(false);
        w.Write(9, 8);
        w.WriteBit(false);
        w.WriteBit(false);
    });
    PotentiallyVisibleSet pvs;
    ASSERT_EQ(PotentiallyVisibleSet::kDecoded, pvs.Decode(oneLeaf.data(), oneLeaf.size(), 0));
    EXPECT_EQ(std::vector<uint8_t>({9}), pvs.GetMatrixBytes());

    const std::vector<uint8_t> absentTree = stream([](BitWriter& w) {
        for (int tree = 0; tree < 3; ++tree)
            w.WriteBit(false);
    });
    EXPECT_EQ(PotentiallyVisibleSet::kMalformed, pvs.Decode(absentTree.data(), absentTree.size(), 0));

    // 256 inner nodes before the first leaf: past 511 nodes whatever follows.
    const std::vector<uint8_t> tooLarge = stream([](BitWriter& w) {
        w.WriteBit(true);
        for (int node = 0; node < 600; ++node)
            w.WriteBit(true);
    });
    EXPECT_EQ(PotentiallyVisibleSet::kMalformed, pvs.Decode(tooLarge.data(), tooLarge.size(), 0));
}

class SceneWithPVSTest : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        left = &MakeRenderer("left", Vector3f(-3, 0, -5));
        right = &MakeRenderer("right", Vector3f(3, 0, -5));
        never = &MakeRenderer("never", Vector3f(0, 0, -5));
        // Inside the bounds in object 1's region, and sticking out of the bounds below z = -10.
        MakeRenderer("dynamicRight", Vector3f(3, 2, -5));
        MakeRenderer("dynamicOut", Vector3f(0, 0, -9.8f));
        ProcessPendingRendererUpdates();
    }

    void Load(const PVSDescription& description)
    {
        const std::vector<uint8_t> stream = EncodePVS(description);
        m_Scene->SetPVSData(stream.data(), stream.size());
        m_Scene->GetPVSObjectsArray() = {PPtr<Renderer>(left), PPtr<Renderer>(right), PPtr<Renderer>(never)};
        m_Scene->AwakeAfterLoad(kAwakeLoadedOnMainThread);
    }

    Strings CullFrom(const Vector3f& position, bool usePVS = true)
    {
        TestView view = PerspectiveView(90, 0.3f, 100);
        view.position = position;
        m_Visible.clear();
        Cull(m_Culler, view, m_Visible, ++m_Stamp, usePVS);
        return Labels(m_Visible);
    }

    TestRenderer* left = nullptr;
    TestRenderer* right = nullptr;
    TestRenderer* never = nullptr;
    // The culler keeps the list it filled until it culls again or is flushed.
    VisibleSlotList m_Visible;
    Culler m_Culler;
    int m_Stamp = 0;
};

TEST_F(SceneWithPVSTest, CellsCullByVisibilityAndCellMinusOneByFrustumAlone)
{
    Load(TwoCellLevel());
    ASSERT_NE(nullptr, m_Scene->GetPVS());
    // Dynamic renderers were registered latest first.
    EXPECT_EQ(Strings({"left", "dynamicOut"}), CullFrom(Vector3f(-1, 0, 0)));
    EXPECT_EQ(3, m_Scene->GetPVSRendererCount());
    EXPECT_EQ(Strings({"left", "right", "dynamicOut", "dynamicRight"}), CullFrom(Vector3f(1, 0, 0)));
    const Strings everything = {"left", "right", "never", "dynamicOut", "dynamicRight"};
    EXPECT_EQ(everything, CullFrom(Vector3f(0, 20, 0))) << "outside the bounds: cell -1";
    EXPECT_EQ(everything, CullFrom(Vector3f(-1, 0, 0), false));

    // An object not visible from the cell hears nothing even inside the frustum.
    TakeHeard();
    m_Scene->ReleaseStaleSlots(m_Stamp);
    CullFrom(Vector3f(-1, 0, 0));
    for (const std::string& heard : TakeHeard())
        EXPECT_EQ(std::string::npos, heard.find("never:OnBecameVisible")) << heard;
}

TEST_F(SceneWithPVSTest, AMalformedStreamLeavesTheLevelWithoutPVS)
{
    PVSDescription description = TwoCellLevel();
    description.cellTree[0] = KDInner(0, 0.0f, 1, 1);
    Load(description);
    EXPECT_EQ(nullptr, m_Scene->GetPVS());
    EXPECT_EQ(1, m_Log.CountOf("PVS data is malformed; the level is culled without it"));
    EXPECT_EQ(Strings({"dynamicOut", "dynamicRight", "never", "right", "left"}), CullFrom(Vector3f(-1, 0, 0)))
        << "every renderer is culled by layer and frustum alone";
    EXPECT_EQ(0, m_Scene->GetPVSRendererCount());
}

// A renderer named by two entries would leave one of them behind when it goes; such a level is
// refused, and destroying the renderer leaves nothing for the next cull to read.
TEST_F(SceneWithPVSTest, ALevelNamingARendererTwiceIsRefusedAsMalformed)
{
    const std::vector<uint8_t> stream = EncodePVS(TwoCellLevel());
    m_Scene->SetPVSData(stream.data(), stream.size());
    m_Scene->GetPVSObjectsArray() = {PPtr<Renderer>(left), PPtr<Renderer>(right), PPtr<Renderer>(left)};
    m_Scene->AwakeAfterLoad(kAwakeLoadedOnMainThread);
    EXPECT_EQ(nullptr, m_Scene->GetPVS());
    EXPECT_EQ(1, m_Log.CountOf("PVS data is malformed; the level is culled without it"));
    EXPECT_EQ(Strings({"dynamicOut", "dynamicRight", "never", "right", "left"}), CullFrom(Vector3f(-1, 0, 0)));

    // The array changed after the check: the renderer still joins the PVS once.
    m_Log.Clear();
    Load(TwoCellLevel());
    m_Scene->GetPVSObjectsArray()[2] = PPtr<Renderer>(left);
    // "never" is dynamic now, and its box reaches into the region of object 0.
    EXPECT_EQ(Strings({"left", "dynamicOut", "never"}), CullFrom(Vector3f(-1, 0, 0)));
    EXPECT_EQ(2, m_Scene->GetPVSRendererCount());
    left->GetGameObjectPtr()->Deactivate(kWillDestroyGameObjectDeactivate);
    DeleteObject(left);
    EXPECT_EQ(Strings({"right", "dynamicOut", "dynamicRight", "never"}), CullFrom(Vector3f(1, 0, 0)));
}

TEST_F(SceneWithPVSTest, APVSRendererThatLeavesAndReturnsIsCulledAsDynamic)
{
    Load(TwoCellLevel());
    CullFrom(Vector3f(-1, 0, 0));
    right->SetEnabled(false);
    right->SetEnabled(true);
    ProcessPendingRendererUpdates();
    EXPECT_EQ(2, m_Scene->GetPVSRendererCount());
    // Its box now goes through the object tree: object 1's region, which cell 0 cannot see.
    EXPECT_EQ(Strings({"left", "dynamicOut"}), CullFrom(Vector3f(-1, 0, 0)));
    EXPECT_EQ(Strings({"left", "dynamicOut", "dynamicRight", "right"}), CullFrom(Vector3f(1, 0, 0)));
}
} // namespace
} // namespace cameratest
