// The terrain classes' rows of the Terrain table: every member in its order (scripts bind by name,
// and the module keeps its classes' members together), and the members that share one body.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tests/Export/InternalCallTableLookup.h"

namespace
{
using bindingtest::ClassMembers;
using bindingtest::FindModule;

// Looks up the registered function by its full "Class::member" name with a linear scan of the
// module's table. The names and functions arrays run in parallel, so the index of the matching
// name picks the function. An absent name gives nullptr, and two absent names would therefore
// compare equal, so callers must rule out null before they compare results.
const void* FunctionOf(const InternalCallModule& module, const std::string& name)
{
    // The names array carries no length; a null entry ends it, and the loop must test for that
    // entry before it compares the name.
    for (int index = 0; module.table->names[index] != nullptr; ++index)
        if (name == module.table->names[index])
            return module.table->functions[index];
    return nullptr;
}
} // namespace

// Checks both directions: the rows of each listed class must match exactly, and the module's table
// may hold nothing beyond the listed classes.
TEST(TerrainTable, EachTerrainClassRegistersItsMembersInOrder)
{
    // The module pointer is used in all the steps below, so a failed lookup has to end the test
    // here rather than count as one more mismatch.
    const InternalCallModule* module = FindModule("Terrain");
    ASSERT_NE(nullptr, module);
    struct ClassCase
    {
        const char* className;
        // Names without the class prefix, in registration order. The comparison below is between
        // whole vectors, so a swapped pair fails just like a missing member.
        std::vector<std::string> members;
    };
    const ClassCase cases[] = {
        {"QuarnEngine.TerrainCollider", {"get_terrainData", "set_terrainData"}},
        {"QuarnEngine.TerrainRenderer",
         {"INTERNAL_CALL_TerrainRenderer", "Dispose", "ReloadPrecomputedError", "ReloadBounds", "ReloadAll",
          "Internal_RenderStep1", "RenderStep2", "RenderStep3", "SetNeighbors", "get_terrainData", "set_terrainData",
          "get_lightmapIndex", "set_lightmapIndex", "SetLightmapSize"}},
        {"QuarnEngine.DetailRenderer",
         {"INTERNAL_CALL_DetailRenderer", "Dispose", "Render", "get_lightmapIndex", "set_lightmapIndex",
          "ReloadAllDetails", "ReloadDirtyDetails"}},
        {"QuarnEngine.TerrainData",
         {".ctor", "HasUser", "AddUser", "RemoveUser", "get_heightmapWidth", "get_heightmapHeight",
          "get_heightmapResolution", "set_heightmapResolution", "get_heightmapScale", "INTERNAL_get_size",
          "INTERNAL_set_size", "GetHeight", "GetInterpolatedHeight", "GetHeights", "Internal_SetHeights",
          "Internal_SetHeightsDelayLOD", "ComputeDelayedLod", "GetSteepness", "GetInterpolatedNormal",
          "GetAdjustedSize", "get_wavingGrassStrength", "set_wavingGrassStrength", "get_wavingGrassAmount",
          "set_wavingGrassAmount", "get_wavingGrassSpeed", "set_wavingGrassSpeed", "INTERNAL_get_wavingGrassTint",
          "INTERNAL_set_wavingGrassTint", "get_detailWidth", "get_detailHeight", "SetDetailResolution",
          "get_detailResolution", "get_detailResolutionPerPatch", "ResetDirtyDetails", "RefreshPrototypes",
          "get_detailPrototypes", "set_detailPrototypes", "GetSupportedLayers", "GetDetailLayer",
          "Internal_SetDetailLayer", "get_treeInstances", "set_treeInstances", "get_treePrototypes",
          "set_treePrototypes", "RemoveTreePrototype", "RecalculateTreePositions", "RemoveDetailPrototype",
          "get_alphamapLayers", "GetAlphamaps", "get_alphamapResolution", "set_alphamapResolution",
          "get_alphamapWidth", "get_alphamapHeight", "get_baseMapResolution", "set_baseMapResolution",
          "Internal_SetAlphamaps", "RecalculateBasemapIfDirty", "SetBasemapDirty", "GetAlphamapTexture",
          "get_alphamapTextureCount", "get_splatPrototypes", "set_splatPrototypes", "HasTreeInstances", "AddTree",
          "INTERNAL_CALL_RemoveTrees"}},
        {"QuarnEngine.TreeRenderer",
         {"INTERNAL_CALL_TreeRenderer", "ReloadTrees", "Render", "RenderShadowCasters", "Cleanup", "InjectTree",
          "INTERNAL_CALL_RemoveTrees", "InvalidateImposters", "get_lightmapIndex", "set_lightmapIndex"}},
        {"QuarnEngine.WindZone",
         {"get_mode", "set_mode", "get_radius", "set_radius", "get_windMain", "set_windMain", "get_windTurbulence",
          "set_windTurbulence", "get_windPulseMagnitude", "set_windPulseMagnitude", "get_windPulseFrequency",
          "set_windPulseFrequency"}},
        {"QuarnEngine.Tree", {"get_data", "set_data"}},
    };
    size_t total = 0;
    // A mismatch in one class does not stop the loop, so a single run reports all the classes that
    // differ, each by its name.
    for (const ClassCase& c : cases)
    {
        EXPECT_EQ(c.members, ClassMembers(*module, c.className)) << c.className;
        total += c.members.size();
    }
    // Counts the raw table up to its null terminator, whatever class an entry belongs to. This
    // catches a row that the per-class comparison cannot see, such as one registered under a class
    // that is not listed above.
    int registered = 0;
    while (module->table->names[registered] != nullptr)
        ++registered;
    // One term per class in the order of the cases, 112 in all. A member added to a class must go
    // into its list and into its term here, otherwise this line fails even when the table is
    // right.
    EXPECT_EQ(2u + 14u + 7u + 65u + 10u + 12u + 2u, total);
    EXPECT_EQ(static_cast<int>(total), registered);
}

// Compares function addresses, not results: within a group the members must be registered with the
// very same function, so a second function that returns the same value would fail.
TEST(TerrainTable, MembersReadingOneFieldShareOneBody)
{
    const InternalCallModule* module = FindModule("Terrain");
    ASSERT_NE(nullptr, module);
    const std::vector<std::vector<std::string>> groups = {
        {"get_heightmapWidth", "get_heightmapResolution"},
        {"get_detailWidth", "get_detailHeight", "get_detailResolution"},
        {"get_alphamapResolution", "get_alphamapWidth", "get_alphamapHeight"},
    };
    for (const std::vector<std::string>& group : groups)
    {
        const void* first = FunctionOf(*module, "QuarnEngine.TerrainData::" + group.front());
        // Without this check a group whose names are all absent from the table would pass, since
        // nullptr equals nullptr.
        ASSERT_NE(nullptr, first) << group.front();
        for (const std::string& member : group)
            EXPECT_EQ(first, FunctionOf(*module, "QuarnEngine.TerrainData::" + member)) << member;
    }
    // The height is kept out of the first group on purpose: it must have a function of its own,
    // while the width and the resolution share one.
    EXPECT_NE(FunctionOf(*module, "QuarnEngine.TerrainData::get_heightmapWidth"),
              FunctionOf(*module, "QuarnEngine.TerrainData::get_heightmapHeight"));
}
