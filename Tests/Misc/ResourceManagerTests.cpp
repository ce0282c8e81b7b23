/*
 * Exercises a ResourceManager holding a container of path and object-reference entries, as lookups
 * by path and class see it. The fixture makes one manager through the class factory; each test
 * adds entries and then asks through FindResourceEntries, Load or LoadAll. The queries lower the
 * requested path but not the stored keys, so entries must be added in lower case to be found.
 * Several entries may share a path, and their insertion order decides which one Load returns and
 * how LoadAll orders its results. Objects come from the AssetTest base, which deletes them at
 * tear-down and can also load stored ones on demand.
 */
#include "Runtime/Misc/ResourceManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tests/Misc/SettingsTestSupport.h"

namespace
{
using settingstest::Light;
using settingstest::Material;
using settingstest::Texture2D;

class ResourceManagerTest : public settingstest::AssetTest
{
protected:
    void SetUp() override
    {
        settingstest::AssetTest::SetUp();
        // The base set-up must run first: it builds the class registry that Create needs to make
        // the manager. Create also notes the instance ID, so the base tear-down deletes the
        // manager with the other objects.
        m_Manager = static_cast<ResourceManager*>(Create(ClassID::ResourceManager));
    }

    // Copies the keys of a half-open range in container order. A path without entries gives first
    // equal to second and so an empty vector, which is what the test cases list for a miss.
    std::vector<std::string> KeysOf(const ResourceManager::Range& range) const
    {
        std::vector<std::string> keys;
        for (ResourceManager::Container::const_iterator i = range.first; i != range.second; ++i)
            keys.push_back(i->first);
        return keys;
    }
    // Starts from an empty vector, because the manager's LoadAll appends to what it is given; the
    // result is then exactly what this one call found.
    std::vector<Object*> LoadAll(const std::string& path, int32_t classID) const
    {
        std::vector<Object*> objects;
        m_Manager->LoadAll(path, ResourceClassQuery(classID), objects);
        return objects;
    }

    ResourceManager* m_Manager = nullptr;
};

TEST_F(ResourceManagerTest, IsNotFollowedByTheCollectorOfUnusedAssets)
{
    EXPECT_TRUE(m_Manager->SkipInReferenceWalk());
    EXPECT_EQ(nullptr, GetResourceManager()) << "not loaded into its slot";
    // Creating a manager does not register it, so the test fills the slot by hand. Deleting the
    // manager at tear-down takes it out of the slot again.
    GetGameManagerTable().managers[kResourceManagerSlot] = m_Manager;
    EXPECT_EQ(m_Manager, GetResourceManager());
}

TEST_F(ResourceManagerTest, PathsAreLoweredButOtherwiseMatchedExactly)
{
    Object* wood = Create(ClassID::Texture2D);
    m_Manager->AddResourceEntry("textures/wood", wood);
    m_Manager->AddResourceEntry("textures/wood.png", Create(ClassID::Texture2D));
    // This key is stored with its capitals. A query for it is lowered to "textures/stone", which
    // differs from the stored "Textures/Stone", so the entry cannot be found by path.
    m_Manager->AddResourceEntry("Textures/Stone", Create(ClassID::Texture2D));

    const struct
    {
        const char* path;
        std::vector<std::string> keys;
    } cases[] = {
        {"Textures/Wood", {"textures/wood"}},
        {"textures/wood", {"textures/wood"}},
        {"Textures/Wood.png", {"textures/wood.png"}},
        {"Textures/Wood.jpg", {}},
        {"textures/wood/", {}},
        {"textures", {}},
        {"Textures/Stone", {}}, // keys are expected in lower case; the path is lowered
    };
    // The misses show that nothing is guessed: a wrong extension, a trailing slash and a bare
    // folder name each give an empty range, while "textures/wood" does not pick up
    // "textures/wood.png".
    for (const auto& c : cases)
        EXPECT_EQ(c.keys, KeysOf(m_Manager->FindResourceEntries(c.path))) << c.path;

    EXPECT_EQ(wood, m_Manager->Load("Textures/Wood", ResourceClassQuery(ClassID::Texture2D)));
    EXPECT_EQ(nullptr, m_Manager->Load("Textures/Wood.jpg", ResourceClassQuery(ClassID::Texture2D)));
    EXPECT_TRUE(m_Log.GetEntries().empty()) << "nothing found is not an error";
}

TEST_F(ResourceManagerTest, TheContainerIsOrderedByteWiseAndKeepsEveryEntryOfAPath)
{
    Object* first = Create(ClassID::Texture2D);
    Object* second = Create(ClassID::Material);
    m_Manager->AddResourceEntry("b", first);
    m_Manager->AddResourceEntry("B", Create(ClassID::Texture2D));
    // The key ends in the two UTF-8 bytes C3 A4. Compared as unsigned bytes, C3 comes after the
    // "z" (7A) of "a/z"; compared as signed characters it would come before it.
    m_Manager->AddResourceEntry("a/\xc3\xa4", Create(ClassID::Texture2D));
    m_Manager->AddResourceEntry("a/z", Create(ClassID::Texture2D));
    m_Manager->AddResourceEntry("b", second);

    std::vector<std::string> keys;
    // "B" (42) sorts ahead of "a" (61), so keys are not folded to lower case when added, and the
    // two "b" entries stay neighbours at the end.
    for (const auto& entry : m_Manager->GetContainer())
        keys.push_back(entry.first);
    // Bytes of 0x80 and above sort after ASCII.
    EXPECT_EQ((std::vector<std::string>{"B", "a/z", "a/\xc3\xa4", "b", "b"}), keys);

    const ResourceManager::Range range = m_Manager->FindResourceEntries("b");
    // Stops the test unless there are two entries, since std::next below would otherwise step to
    // or past the end of the range and dereference it.
    ASSERT_EQ(2, std::distance(range.first, range.second));
    EXPECT_EQ(first->GetInstanceID(), range.first->second.GetInstanceID()) << "insertion order within a path";
    EXPECT_EQ(second->GetInstanceID(), std::next(range.first)->second.GetInstanceID());
}

TEST_F(ResourceManagerTest, LoadReturnsTheFirstEntryOfTheRequestedType)
{
    Object* texture = Create(ClassID::Texture2D);
    Object* material = Create(ClassID::Material);
    m_Manager->AddResourceEntry("wood", texture);
    m_Manager->AddResourceEntry("wood", material);

    EXPECT_EQ(material, m_Manager->Load("wood", ResourceClassQuery(ClassID::Material)));
    EXPECT_EQ(texture, m_Manager->Load("wood", ResourceClassQuery(ClassID::Texture2D)));
    // Both entries derive from NamedObject, so the tie is settled by insertion order: the texture
    // was added first.
    EXPECT_EQ(texture, m_Manager->Load("wood", ResourceClassQuery(ClassID::NamedObject))) << "base classes match";
    EXPECT_EQ(nullptr, m_Manager->Load("wood", ResourceClassQuery(ClassID::Font)));
}

TEST_F(ResourceManagerTest, LoadingAPrefabWithAComponentTypeGivesThePrefabsComponent)
{
    Light* light = static_cast<Light*>(Create(ClassID::Light));
    GameObject* prefab = CreatePrefab(light);
    m_Manager->AddResourceEntry("enemies/boss", prefab);

    // The entry refers to the GameObject, not to the light. The requested class decides the
    // answer: a component class is looked up on the prefab, GameObject gives the prefab itself,
    // and a class that neither has gives null.
    EXPECT_EQ(light, m_Manager->Load("enemies/boss", ResourceClassQuery(ClassID::Light)));
    EXPECT_EQ(prefab, m_Manager->Load("enemies/boss", ResourceClassQuery(ClassID::GameObject)));
    EXPECT_EQ(nullptr, m_Manager->Load("enemies/boss", ResourceClassQuery(ClassID::Material)));
}

TEST_F(ResourceManagerTest, EmptyAndUnloadableReferencesArePassedOver)
{
    const int32_t inFile = 5000;
    StoreInFile(inFile, ClassID::Material);
    // The usable reference is added last, so both Load and LoadAll must get past the empty one and
    // the one without an object before they reach it.
    m_Manager->AddResourceEntry("wood", PPtr<Object>());
    m_Manager->AddResourceEntry("wood", PPtr<Object>(4000)); // in no file
    m_Manager->AddResourceEntry("wood", PPtr<Object>(inFile));

    // Confirms the material is not in memory yet; otherwise the Load below would not show that it
    // is fetched from its file.
    ASSERT_EQ(nullptr, FindObjectByInstanceID(inFile));
    Object* loaded = m_Manager->Load("wood", ResourceClassQuery(ClassID::Material));
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(inFile, loaded->GetInstanceID()) << "loaded from its file on demand";
    EXPECT_EQ((std::vector<Object*>{loaded}), LoadAll("wood", ClassID::Material));
    EXPECT_TRUE(m_Log.GetEntries().empty());
}

TEST_F(ResourceManagerTest, LoadAllTakesThePathItselfAndWhatLiesInItsFolder)
{
    Object* enemies = Create(ClassID::Material);
    Object* boss = Create(ClassID::Material);
    Object* old = Create(ClassID::Material);
    Object* other = Create(ClassID::Material);
    Object* texture = Create(ClassID::Texture2D);
    m_Manager->AddResourceEntry("enemies", enemies);
    m_Manager->AddResourceEntry("enemies/boss", boss);
    m_Manager->AddResourceEntry("enemies/boss", texture);
    // Shares the letters of "enemies" but has no slash after them, so it is not in that folder. It
    // also sorts after "enemies/boss", because "/" (2F) comes before "o" (6F).
    m_Manager->AddResourceEntry("enemiesold", old);
    m_Manager->AddResourceEntry("other", other);

    const struct
    {
        const char* path;
        std::vector<Object*> objects;
    } cases[] = {
        {"enemies", {enemies, boss}},
        {"Enemies", {enemies, boss}},
        {"enemies/", {boss}},
        {"enemies/boss", {boss}},
        {"enemies/bo", {}},
        {"enem", {}},
        {"", {enemies, boss, old, other}},
    };
    // "enemies" gives its own entry and then the folder's. "enemies/" drops the entry "enemies",
    // whose key lacks the slash. "enemies/bo" stops in the middle of a name and gives nothing. The
    // empty path takes the whole container in key order, filtered by class.
    for (const auto& c : cases)
        EXPECT_EQ(c.objects, LoadAll(c.path, ClassID::Material)) << "'" << c.path << "'";
    EXPECT_EQ((std::vector<Object*>{texture}), LoadAll("", ClassID::Texture2D));
}

TEST_F(ResourceManagerTest, LoadAllTakesAGameObjectAndThenItsComponentOfTheType)
{
    Light* light = static_cast<Light*>(Create(ClassID::Light));
    GameObject* prefab = CreatePrefab(light);
    m_Manager->AddResourceEntry("enemies/boss", prefab);

    EXPECT_EQ((std::vector<Object*>{light}), LoadAll("enemies", ClassID::Light));
    EXPECT_EQ((std::vector<Object*>{prefab}), LoadAll("enemies", ClassID::GameObject));
    // Object is the base of both classes, so the prefab matches in its own right and its light
    // matches as a component; one entry thus yields two results.
    EXPECT_EQ((std::vector<Object*>{prefab, light}), LoadAll("enemies", ClassID::Object)) << "both, prefab first";
    EXPECT_TRUE(LoadAll("enemies", ClassID::Material).empty());
}

TEST_F(ResourceManagerTest, LoadAllAppendsToWhatTheCallerHolds)
{
    Object* held = Create(ClassID::Material);
    Object* stored = Create(ClassID::Material);
    m_Manager->AddResourceEntry("a", stored);
    // The vector already holds one object. The call must leave it in front and add the stored one
    // behind it.
    std::vector<Object*> objects{held};
    m_Manager->LoadAll("", ResourceClassQuery(ClassID::Material), objects);
    EXPECT_EQ((std::vector<Object*>{held, stored}), objects);
}

TEST_F(ResourceManagerTest, ClearingEmptiesTheContainer)
{
    m_Manager->AddResourceEntry("a", Create(ClassID::Material));
    m_Manager->ClearResourceEntries();
    EXPECT_TRUE(m_Manager->GetContainer().empty());
    EXPECT_EQ(nullptr, m_Manager->Load("a", ResourceClassQuery(ClassID::Material)));
}
} // namespace
