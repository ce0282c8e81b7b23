/*
 * Builds the seed inputs for the PVS fuzz target from one small level and a few altered copies of
 * it. GridLevel describes the level, EncodePVS turns it into a stream, and MakeInput joins that
 * stream with a query point and a renderer argument. CheckOrWriteSeeds then receives the whole
 * named set under "FuzzPVS". A change to the encoder or to GridLevel therefore changes the seeds'
 * bytes.
 */
#include <gtest/gtest.h>

#include "Fuzz/FuzzPVSInput.h"
#include "Tests/Camera/PVSStreamWriter.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"

namespace cameratest
{
namespace
{
// Four cells in a 2 x 2 grid over x and y, eight objects, rows and columns shared, and an object
// tree over x: the seeds reach every part of the stream and of the queries.
PVSDescription GridLevel()
{
    PVSDescription pvs;
    pvs.ResizeMatrix(5, 3);
    // Hides every third cell along the diagonals: row 0 lacks columns 0 and 3, row 1 column 2, row
    // 2 columns 1 and 4. No row is full or empty.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 5; ++column)
            pvs.SetVisible(column, row, (row + column) % 3 != 0);
    // Cells 1 and 3 share row 1, objects 2 and 6 share column 2, and object 5 has no column, so it
    // is never visible.
    pvs.cellRow = {0, 1, 2, 1};
    pvs.objectColumn = {0, 1, 2, 3, 4, -1, 2, 0};
    pvs.objectRenderer = {0, 1, 2, 3, 4, 5, 6, 7};
    pvs.boundsMin = Vector3f(-10, -10, -20);
    pvs.boundsMax = Vector3f(10, 10, 0);
    pvs.cellTree = {KDInner(0, 0.0f, 1, 2), KDInner(1, 0.0f, 3, 4), KDInner(1, 0.0f, 5, 6),
                    KDLeaf(0),              KDLeaf(1),              KDLeaf(2),
                    KDLeaf(3)};
    pvs.objectTree = {KDInner(0, 0.0f, 1, 2), KDLeaf(0), KDInner(0, -4.0f, 3, 4), KDLeaf(3), KDLeaf(6)};
    return pvs;
}

TEST(PVSFuzzSeedTests, SeedsAreWrittenByTheEncoder)
{
    const float insideFirstCell[3] = {-2, -2, -5};
    const float insideLastCell[3] = {2, 2, -5};
    // Within the bounds in x and y, but z = 30 lies above the maximum of 0.
    const float outside[3] = {0, 0, 30};
    PVSDescription cycle = GridLevel();
    // Node 2 names itself as its second child, so a walk that simply followed the children would
    // never end.
    cycle.objectTree[2] = KDInner(0, 0.0f, 3, 2);
    PVSDescription tooManyRenderers = GridLevel();
    // Only the header's count changes; the stream still holds eight renderer entries.
    tooManyRenderers.claimedRendererCount = 0x7FFFFFFF;
    PVSDescription outsideBlocks = GridLevel();
    outsideBlocks.outsideQuadrantsAsBlocks = true;

    fuzzseedcorpus::CheckOrWriteSeeds(
        "FuzzPVS", {
                       {"grid-first-cell", fuzzpvs::MakeInput(8, insideFirstCell, EncodePVS(GridLevel()))},
                       {"grid-last-cell", fuzzpvs::MakeInput(8, insideLastCell, EncodePVS(GridLevel()))},
                       {"grid-outside", fuzzpvs::MakeInput(8, outside, EncodePVS(GridLevel()))},
                       {"grid-outside-blocks", fuzzpvs::MakeInput(8, insideLastCell, EncodePVS(outsideBlocks))},
                       {"object-tree-cycle", fuzzpvs::MakeInput(8, insideFirstCell, EncodePVS(cycle))},
                       {"renderer-count-lie", fuzzpvs::MakeInput(8, insideFirstCell, EncodePVS(tooManyRenderers))},
                       {"renderers-missing", fuzzpvs::MakeInput(3, insideFirstCell, EncodePVS(GridLevel()))},
                       {"renderer-listed-twice",
                        fuzzpvs::MakeInput(7 | fuzzpvs::kRepeatFirstRenderer, insideFirstCell, EncodePVS(GridLevel()))},
                       {"matrix-16384-squared", fuzzpvs::MakeInput(8, insideFirstCell, FreeMatrixStream(16384))},
                   });
}
} // namespace
} // namespace cameratest
