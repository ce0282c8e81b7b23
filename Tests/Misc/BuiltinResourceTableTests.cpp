/*
 * Checks the table that maps a resource name and a class ID to an object of the default resource
 * file. Initialize fills the rows with names, classes and instance IDs, and GetResource loads the
 * object of a matching row on demand. A missing row gives null silently; a row whose object cannot
 * be had gives null and one logged error until the table is filled again. The first fixture stores
 * objects under chosen local IDs and looks them up, the second examines the rows themselves.
 */
#include "Runtime/Misc/BuiltinResourceTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Misc/PersistentInstanceIDQuery.h"
#include "Tests/Misc/SettingsTestSupport.h"

namespace
{
using settingstest::DefaultResourceInstanceID;
using settingstest::Font;
using settingstest::Shader;

// Local ID of the row named Internal-Halo.shader. The row samples at the end repeat the number, so
// both must change together.
const int32_t kHaloLocalID = 105;

class BuiltinResourceTableTest : public settingstest::AssetTest
{
protected:
    BuiltinResourceTable m_Table;
};

// The process's table is touched by this test alone, so it is still unfilled when it starts.
TEST_F(BuiltinResourceTableTest, TheProcesssTableAnswersNothingUntilGraphicsInitialisationFillsIt)
{
    // The object is stored first, so the null below comes from the unfilled table and not from a
    // missing object.
    StoreDefaultResource(kHaloLocalID, ClassID::Shader);
    EXPECT_FALSE(GetBuiltinResourceTable().IsReady());
    EXPECT_EQ(nullptr, GetBuiltinResourceTable().GetResource(ClassID::Shader, "Internal-Halo.shader"));
    EXPECT_TRUE(m_Log.GetEntries().empty()) << "an unfilled table is silent";

    InitializeBuiltinResources();
    EXPECT_TRUE(GetBuiltinResourceTable().IsReady());
    Object* halo = GetBuiltinResourceTable().GetResource(ClassID::Shader, "Internal-Halo.shader");
    ASSERT_NE(nullptr, halo);
    EXPECT_EQ(DefaultResourceInstanceID(kHaloLocalID), halo->GetInstanceID());
}

TEST_F(BuiltinResourceTableTest, FillingNamesTheObjectsButLoadsThemOnlyWhenLookedUp)
{
    StoreDefaultResource(kHaloLocalID, ClassID::Shader);
    m_Table.Initialize();
    EXPECT_TRUE(m_Table.IsReady());
    EXPECT_EQ("Library/quarn default resources", m_Table.GetResourcePath());
    EXPECT_EQ(nullptr, FindObjectByInstanceID(DefaultResourceInstanceID(kHaloLocalID))) << "nothing loaded yet";

    Shader* halo = m_Table.GetResource<Shader>("Internal-Halo.shader");
    ASSERT_NE(nullptr, halo);
    EXPECT_EQ(DefaultResourceInstanceID(kHaloLocalID), halo->GetInstanceID());
    // The same pointer through the untyped call: the second lookup finds the loaded object instead
    // of making another.
    EXPECT_EQ(halo, m_Table.GetResource(ClassID::Shader, "Internal-Halo.shader")) << "loaded once";
}

TEST_F(BuiltinResourceTableTest, OneNameNamesADifferentObjectForEachOfItsClasses)
{
    // Three rows share the name Arial.ttf, so the name alone is ambiguous and the class ID picks
    // the row.
    StoreDefaultResource(10100, ClassID::Material);
    StoreDefaultResource(10102, ClassID::Font);
    StoreDefaultResource(10103, ClassID::Texture2D);
    m_Table.Initialize();

    const struct
    {
        int32_t classID;
        int32_t localID;
    } cases[] = {{ClassID::Material, 10100}, {ClassID::Font, 10102}, {ClassID::Texture2D, 10103}};
    for (const auto& c : cases)
    {
        Object* object = m_Table.GetResource(c.classID, "Arial.ttf");
        ASSERT_NE(nullptr, object) << c.classID;
        EXPECT_EQ(DefaultResourceInstanceID(c.localID), object->GetInstanceID()) << c.classID;
        EXPECT_EQ(c.classID, object->GetClassIDOfInstance());
    }
}

TEST_F(BuiltinResourceTableTest, NamesAndClassesWithoutARowAreNotFoundSilently)
{
    // Both objects are in the file, so a null below comes from a row that did not match, not from
    // a failed load.
    StoreDefaultResource(10102, ClassID::Font);
    StoreDefaultResource(kHaloLocalID, ClassID::Shader);
    m_Table.Initialize();

    const struct
    {
        int32_t classID;
        // A std::string rather than a pointer, so that one case can hold a zero byte: 9
        // characters, the zero and an x make 11. A comparison that stopped at the zero would find
        // the font.
        std::string name;
    } cases[] = {
        {ClassID::Font, "arial.ttf"},                  // names match case-sensitively
        {ClassID::Font, "Arial"},
        {ClassID::Font, ""},
        {ClassID::Shader, "Arial.ttf"},                // a name known for other classes only
        {ClassID::NamedObject, "Arial.ttf"},           // the class selects the row; it is no base test
        {ClassID::Font, std::string("Arial.ttf\0x", 11)},
        {ClassID::Shader, "Internal-Halo.shaderx"},
        {ClassID::Shader, "Internal-Halo"},
        {-1, "Internal-Halo.shader"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nullptr, m_Table.GetResource(c.classID, c.name)) << c.name << " " << c.classID;
    EXPECT_TRUE(m_Log.GetEntries().empty());
}

TEST_F(BuiltinResourceTableTest, ARowWhoseObjectCannotBeHadIsReported)
{
    // The file holds a font where the table expects the halo shader; the particle shader is not
    // in the file at all.
    StoreDefaultResource(kHaloLocalID, ClassID::Font);
    m_Table.Initialize();

    // Asked for every frame, as the player loop asks for the development mark: each row's failure
    // is logged once.
    for (int frame = 0; frame < 3; ++frame)
    {
        EXPECT_EQ(nullptr, m_Table.GetResource(ClassID::Shader, "Internal-Halo.shader"));
        EXPECT_EQ(nullptr, m_Table.GetResource(ClassID::Shader, "Particle Add.shader"));
    }
    // Six lookups fail over the three frames, but just two rows are involved, so two entries
    // remain, in the order of their first failure.
    const std::vector<LogCapture::Entry> entries = m_Log.GetEntries();
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("The resource Internal-Halo.shader could not be loaded from the resource file!", entries[0].message);
    EXPECT_EQ("The resource Particle Add.shader could not be loaded from the resource file!", entries[1].message);
    EXPECT_EQ(kLogModeError, entries[0].mode);

    // Filled again (a new run of the engine), the table reports afresh.
    m_Table.Initialize();
    EXPECT_EQ(nullptr, m_Table.GetResource(ClassID::Shader, "Particle Add.shader"));
    // The log was not cleared, so this is the earlier two plus one new report.
    EXPECT_EQ(3u, m_Log.GetEntries().size());
}

TEST_F(BuiltinResourceTableTest, WithoutThePersistentManagerNoRowCanBeLoaded)
{
    // The query must be gone before Initialize, because that is where a row gets its instance ID.
    // Without it the ID stays 0, and looking up an existing row is then a reported failure, not a
    // silent miss.
    SetPersistentInstanceIDQuery(nullptr);
    StoreDefaultResource(kHaloLocalID, ClassID::Shader);
    m_Table.Initialize();
    for (const BuiltinResourceEntry& entry : m_Table.GetEntries())
        EXPECT_EQ(0, entry.instanceID) << entry.name;
    EXPECT_EQ(nullptr, m_Table.GetResource(ClassID::Shader, "Internal-Halo.shader"));
    EXPECT_TRUE(m_Log.Contains("The resource Internal-Halo.shader could not be loaded from the resource file!"));
}

TEST_F(BuiltinResourceTableTest, FillingAgainDoesNotDuplicateRows)
{
    m_Table.Initialize();
    const size_t count = m_Table.GetEntries().size();
    m_Table.Initialize();
    EXPECT_EQ(121u, count);
    EXPECT_EQ(count, m_Table.GetEntries().size());
}

// With the engine's own class list every row resolves to an engine class.
class BuiltinResourceRowsTest : public settingstest::SettingsManagerTest
{
};

// Takes the place of the persistent manager's mapping. A path other than the default resource file
// gives 0, so a table filled with a wrong path shows up as wrong instance IDs.
int32_t NameByLocalID(const std::string& path, int32_t localID)
{
    return path == kBuiltinResourcesPath ? DefaultResourceInstanceID(localID) : 0;
}

TEST_F(BuiltinResourceRowsTest, EveryRowIsAnEngineClassSortedByNameThenClass)
{
    SetPersistentInstanceIDQuery(&NameByLocalID);
    BuiltinResourceTable table;
    table.Initialize();
    // The query is needed just while the table fills, since the rows store the IDs. It is cleared
    // before the first ASSERT can leave the test early.
    SetPersistentInstanceIDQuery(nullptr);

    const std::vector<BuiltinResourceEntry>& entries = table.GetEntries();
    ASSERT_EQ(121u, entries.size());

    std::map<int32_t, int> rowsPerClass;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        ++rowsPerClass[entries[i].classID];
        EXPECT_EQ(DefaultResourceInstanceID(entries[i].localID), entries[i].instanceID) << entries[i].name;
        if (i == 0)
            continue;
        const int order = std::strcmp(entries[i - 1].name, entries[i].name);
        // Names ascend by byte value, and equal names ascend by class ID. The comparison is
        // strict, so a repeated pair of name and class fails too.
        EXPECT_TRUE(order < 0 || (order == 0 && entries[i - 1].classID < entries[i].classID))
            << entries[i - 1].name << " before " << entries[i].name;
    }
    // The counts add up to the 121 rows checked above, so adding a row means changing both
    // numbers, and the one in FillingAgainDoesNotDuplicateRows.
    const std::map<int32_t, int> expectedRows = {
        {ClassID::Shader, 70}, {ClassID::Texture2D, 33},     {ClassID::Material, 3},  {ClassID::Font, 1},
        {ClassID::Mesh, 9},    {ClassID::MonoBehaviour, 1}, {ClassID::MonoScript, 4},
    };
    EXPECT_EQ(expectedRows, rowsPerClass);

    const struct
    {
        const char* name;
        int32_t classID;
        int32_t localID;
    } samples[] = {
        {"Internal-Halo.shader", ClassID::Shader, 105},
        {"TerrainShaders/Splats/AddPass.shader", ClassID::Shader, 10503},
        {"AlphaTest-SoftEdgeUnlit.shader", ClassID::Shader, 10512},
        {"Normal-DiffuseFast.shader", ClassID::Shader, 1},
        {"GameSkin/slidert humb hover.png", ClassID::Texture2D, 11012},
        {"QuarnWaterMark-dev.png", ClassID::Texture2D, 10410},
        {"Default-Diffuse.mat", ClassID::Material, 10302},
        {"Arial.ttf", ClassID::Material, 10100},
        {"Arial.ttf", ClassID::Texture2D, 10103},
        {"Arial.ttf", ClassID::Font, 10102},
        {"Cube.fbx", ClassID::Mesh, 10202},
        {"Capsule.fbx", ClassID::Mesh, 10205},
        {"GameSkin/GameSkin.guiskin", ClassID::MonoBehaviour, 11000},
        {"Terrain", ClassID::MonoScript, 12000},
        {"TriggerDummy", ClassID::MonoScript, 13004},
    };
    // Walks the rows directly instead of calling GetResource, since no objects were stored here to
    // load. The class takes part in the match because Arial.ttf has three rows.
    for (const auto& sample : samples)
    {
        bool found = false;
        for (const BuiltinResourceEntry& entry : entries)
        {
            if (std::strcmp(entry.name, sample.name) == 0 && entry.classID == sample.classID)
            {
                found = true;
                EXPECT_EQ(sample.localID, entry.localID) << sample.name;
            }
        }
        EXPECT_TRUE(found) << sample.name << " " << sample.classID;
    }
}
} // namespace
