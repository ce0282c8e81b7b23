#include <string>
#include <thread>
#include <vector>

#include "Runtime/BaseClasses/InstanceIDLookupWindow.h"
#include "Tests/Serialize/PersistentManagerTestSupport.h"

using namespace persistenttest;

// Named: the batched build puts several test files into one translation unit.
namespace levellookupwindowtest
{
const char* const kLevel = "level1";
// Local IDs of the level's probes: slot 4 of the block stays empty (no object has local ID 4).
const std::vector<int32_t> kLocalIDs = {1, 2, 3, 5, 6, 7, 8, 9};

// What the awake hook saw, per wake-up.
struct Sighting
{
    bool windowInstalled;
    // IDs whose look-up differed from the map's answer.
    std::vector<int32_t> mismatches;
};

int32_t s_LowestID = 0;
int32_t s_HighestID = 0;
std::vector<Sighting> s_Sightings;
// Runs once, in the first wake-up, before the look-ups are compared.
void (*s_FirstWakeChange)() = nullptr;

void CompareWithTheMap(LoadProbe&)
{
    if (s_Sightings.empty() && s_FirstWakeChange != nullptr)
        s_FirstWakeChange();
    Sighting sighting;
    for (int32_t id = s_LowestID; id <= s_HighestID; ++id)
    {
        if (FindObjectByInstanceID(id) != GetInstanceIDMap().Find(id))
            sighting.mismatches.push_back(id);
    }
    // After the look-ups: the first one after a change of the map drops the window.
    sighting.windowInstalled = GetCurrentInstanceIDLookupWindow() != nullptr;
    s_Sightings.push_back(sighting);
}

class LevelLookupWindowTest : public PersistentManagerTest
{
protected:
    void SetUp() override
    {
        PersistentManagerTest::SetUp();
        s_Sightings.clear();
        s_FirstWakeChange = nullptr;
        DataFolderWriter writer;
        SerializedFileWriter& file = writer.AddFile(kLevel);
        std::vector<LoadProbe*> probes;
        for (int32_t localID : kLocalIDs)
            probes.push_back(MakeProbe(("P" + std::to_string(localID)).c_str(), 100 + localID));
        // Each references the next, so the repairs and wake-ups look their neighbours up.
        for (size_t i = 0; i + 1 < probes.size(); ++i)
            probes[i]->m_Other = probes[i + 1];
        for (size_t i = 0; i < probes.size(); ++i)
            EXPECT_TRUE(file.AddObject(*probes[i], kLocalIDs[i]));
        WriteDataFolder(writer);
    }
    void TearDown() override
    {
        s_FirstWakeChange = nullptr;
        PersistentManagerTest::TearDown();
    }

    // Reads the level on a loading thread of its own, as a level load does; the IDs, in local-ID order.
    std::vector<int32_t> ReadLevel()
    {
        std::vector<int32_t> ids(kLocalIDs.size(), 0);
        int result = -1;
        std::thread loading([&] {
            result = m_Manager->LoadFileCompletelyThreaded(kLevel, kLocalIDs.data(), ids.data(),
                                                           static_cast<int>(kLocalIDs.size()), true);
        });
        loading.join();
        EXPECT_EQ(0, result);
        // The block starts at local ID 0's place; compare well past both of its ends.
        s_LowestID = ids.front() - 2 * kLocalIDs.front() - 6;
        s_HighestID = ids.back() + 7;
        return ids;
    }
};

TEST_F(LevelLookupWindowTest, WhileALevelWakesItsLookUpsGoThroughTheWindowAndMatchTheMap)
{
    const std::vector<int32_t> ids = ReadLevel();
    LoadProbe::s_AwakeHook = &CompareWithTheMap;
    m_Manager->IntegrateAllThreadedObjects();
    LoadProbe::s_AwakeHook = nullptr;

    ASSERT_EQ(kLocalIDs.size(), s_Sightings.size());
    for (const Sighting& sighting : s_Sightings)
    {
        EXPECT_TRUE(sighting.windowInstalled);
        EXPECT_TRUE(sighting.mismatches.empty()) << sighting.mismatches.front();
    }
    EXPECT_EQ(nullptr, GetCurrentInstanceIDLookupWindow()) << "dropped once the level is integrated";
    for (size_t i = 0; i < ids.size(); ++i)
    {
        LoadProbe* probe = FindProbe(ids[i]);
        ASSERT_NE(nullptr, probe);
        EXPECT_EQ(1, probe->consistencyChecks);
        EXPECT_EQ(std::vector<int>({kAwakeLoadedOnLoadingThreadAndIntegrated}), probe->awakeModes);
        if (i + 1 < ids.size())
        {
            EXPECT_EQ(ids[i + 1], probe->m_Other.GetInstanceID());
        }
    }
}

// The ID of a level probe the first wake-up destroys or of the object it creates.
int32_t s_ChangedID = 0;

TEST_F(LevelLookupWindowTest, ChangesDuringTheWakeUpsAreSeenAtOnce)
{
    const struct
    {
        const char* name;
        void (*change)();
        bool exists;
    } cases[] = {
        {"a level object destroyed",
         [] { DeleteObject(FindObjectByInstanceID(s_ChangedID)); },
         false},
        {"an object created in the level's empty slot",
         [] { CreateObjectOfClass(LoadProbe::kClassID, s_ChangedID); },
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartManager();
        s_Sightings.clear();
        const std::vector<int32_t> ids = ReadLevel();
        // The last probe wakes last (sorted by ID); the empty slot lies between local IDs 3 and 5.
        s_ChangedID = c.exists ? ids[2] + 2 : ids.back();
        s_FirstWakeChange = c.change;
        LoadProbe::s_AwakeHook = &CompareWithTheMap;
        m_Manager->IntegrateAllThreadedObjects();
        LoadProbe::s_AwakeHook = nullptr;

        ASSERT_FALSE(s_Sightings.empty());
        for (const Sighting& sighting : s_Sightings)
        {
            EXPECT_FALSE(sighting.windowInstalled) << "the map changed in the first wake-up";
            EXPECT_TRUE(sighting.mismatches.empty()) << sighting.mismatches.front();
        }
        EXPECT_EQ(c.exists, FindObjectByInstanceID(s_ChangedID) != nullptr);
        EXPECT_EQ(c.exists ? kLocalIDs.size() : kLocalIDs.size() - 1, s_Sightings.size())
            << "a destroyed probe is not woken";
    }
}

TEST_F(LevelLookupWindowTest, AnObjectOfTheLevelTakenEarlyLeavesTheLevelWithoutWindow)
{
    const std::vector<int32_t> ids = ReadLevel();
    // The main thread dereferences one before the level's integration: it enters the map on its own.
    ASSERT_NE(nullptr, m_Manager->ActivateThreadLoadedObject(ids[3]));
    LoadProbe::s_AwakeHook = &CompareWithTheMap;
    m_Manager->IntegrateAllThreadedObjects();
    LoadProbe::s_AwakeHook = nullptr;

    ASSERT_EQ(kLocalIDs.size() - 1, s_Sightings.size());
    for (const Sighting& sighting : s_Sightings)
    {
        EXPECT_FALSE(sighting.windowInstalled);
        EXPECT_TRUE(sighting.mismatches.empty()) << sighting.mismatches.front();
    }
    EXPECT_NE(nullptr, FindProbe(ids[3]));
}

TEST_F(LevelLookupWindowTest, ABlockOfHugeLocalIDsGetsNoWindow)
{
    // One object at local ID 2^20: a block of a million slots for two objects.
    StopManager();
    DataFolderWriter writer;
    SerializedFileWriter& file = writer.AddFile(kLevel);
    EXPECT_TRUE(file.AddObject(*MakeProbe("Far", 7), 1 << 20));
    EXPECT_TRUE(file.AddObject(*MakeProbe("Near", 8), 1));
    WriteDataFolder(writer);
    StartManager();

    std::vector<int32_t> ids(2, 0);
    const int32_t localIDs[] = {1, 1 << 20};
    std::thread loading(
        [&] { EXPECT_EQ(0, m_Manager->LoadFileCompletelyThreaded(kLevel, localIDs, ids.data(), 2, true)); });
    loading.join();
    s_LowestID = ids[0] - 8;
    s_HighestID = ids[0] + 8;
    LoadProbe::s_AwakeHook = &CompareWithTheMap;
    m_Manager->IntegrateAllThreadedObjects();
    LoadProbe::s_AwakeHook = nullptr;

    ASSERT_EQ(2u, s_Sightings.size());
    for (const Sighting& sighting : s_Sightings)
    {
        EXPECT_FALSE(sighting.windowInstalled);
        EXPECT_TRUE(sighting.mismatches.empty());
    }
    EXPECT_NE(nullptr, FindProbe(ids[1]));
}
} // namespace levellookupwindowtest
