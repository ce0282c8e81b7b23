/*
 * Checks the class registry as it stands once the engine's own list has been registered and built:
 * how many classes there are, which are abstract, and what names and bases they carry. The fixture
 * rebuilds the registry before its tests, so they can query it straight away or register the list
 * a second time. Expected values are literals, so a change to the class list has to be repeated
 * here. The last test needs no registry and checks a lookup of fill rates by vendor and device ID.
 */
#include <algorithm>

#include "Runtime/BaseClasses/GraphicsPixelFillrate.h"
#include "Tests/BaseClasses/ObjectTestSupport.h"

using namespace objecttest;

namespace
{
class ClassRegistrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order matters: the reset drops earlier records, the list then only fills in
        // callbacks and the maximum ID, and the build creates the records and the derivation
        // matrix that the tests query.
        ResetClassRegistryForTests();
        RegisterEngineClasses();
        Object::BuildClassRegistry();
    }
};

TEST_F(ClassRegistrationTest, RegistersTheListedClassesPlusObject)
{
    // This is an exclusive bound rather than the highest ID in use: the last class is 193, so 194
    // to 199 are free within it.
    EXPECT_EQ(200, Object::ms_MaxClassID);
    std::vector<int32_t> all;
    Object::CollectDerivedClassIDs(ClassID::Object, all, false);
    EXPECT_EQ(117u, all.size());
    // IDs are collected in ascending order, so the first and last entries are also the lowest and
    // highest.
    EXPECT_EQ(ClassID::Object, all.front());
    EXPECT_EQ(193, all.back());

    std::vector<int32_t> abstract;
    for (int32_t id : all)
    {
        if (LookupClassRTTI(id)->isAbstract)
            abstract.push_back(id);
    }
    EXPECT_EQ((std::vector<int32_t>{0, 3, 6, 8, 9, 16, 25, 27, 56, 57, 67, 88, 130, 133, 180, 181, 183}), abstract);
}

TEST_F(ClassRegistrationTest, EveryClassChainsToObjectThroughRegisteredBases)
{
    std::vector<int32_t> all;
    Object::CollectDerivedClassIDs(ClassID::Object, all, false);
    for (int32_t id : all)
    {
        const ClassRTTI* record = LookupClassRTTI(id);
        ASSERT_NE(nullptr, record);
        // The round trip from ID to name and back also catches two classes sharing a name, since
        // one name can give only one ID.
        EXPECT_EQ(id, ClassNameToID(record->name)) << record->name;
        int depth = 0;
        // The depth limit ends the walk if base links ever form a cycle; the record reached is
        // then not Object and the check below fails instead of hanging.
        while (record->base != nullptr && depth < 10)
        {
            record = record->base;
            ++depth;
        }
        EXPECT_EQ(ClassID::Object, record->classID) << id;
    }
}

TEST_F(ClassRegistrationTest, ListedRowsCarryTheirNamesAndBases)
{
    struct Row
    {
        int32_t classID;
        const char* name;
        int32_t baseClassID;
    };
    // Rows whose base has a higher ID than the class itself, and a spread of the rest.
    const Row rows[] = {
        {4, "Transform", 2},        {5, "TimeManager", 6},           {15, "EllipsoidParticleEmitter", 88},
        {21, "Material", 130},      {48, "Shader", 49},              {81, "AudioListener", 180},
        {92, "GUILayer", 67},       {114, "MonoBehaviour", 8},       {131, "GUITexture", 133},
        {160, "InteractiveCloth", 183}, {164, "AudioReverbFilter", 181}, {193, "Tree", 2},
        {29, "Scene", 3},           {157, "LightmapSettings", 3},    {17, "Pipeline", 2},
    };
    // EllipsoidParticleEmitter is 15 and its base is 88, so going through the classes by ascending
    // ID meets it before its base.
    for (const Row& row : rows)
    {
        EXPECT_STREQ(row.name, GetClassNameForID(row.classID));
        EXPECT_EQ(row.baseClassID, GetBaseClassID(row.classID)) << row.name;
    }
}

TEST_F(ClassRegistrationTest, ClassesOfLaterSubsystemsHaveNoFactoryYet)
{
    const ClassRTTI* transform = LookupClassRTTI(ClassID::Transform);
    EXPECT_EQ(nullptr, transform->factory);
    // Such a class still has a record for names and bases; the zero size and null factory mark it
    // as one that can't be created.
    EXPECT_EQ(0, transform->size);
    LogCapture log;
    EXPECT_EQ(nullptr, CreateObjectOfClass(ClassID::Camera));
    EXPECT_TRUE(log.Contains("Can't create an object of class Camera (class ID 20): the class is not available in this build"));
}

TEST_F(ClassRegistrationTest, RegisteringTheListTwiceReportsEveryDuplicate)
{
    LogCapture log;
    RegisterEngineClasses();
    // The 117 records include Object, which comes in as a base and not through the list, so 116
    // entries are left to collide.
    EXPECT_EQ(116u, log.GetMessages().size());
    EXPECT_TRUE(log.Contains("ClassID: 1 is already registered. ClassID's have to be unique"));
    EXPECT_TRUE(log.Contains("ClassID: 193 is already registered. ClassID's have to be unique"));
}

TEST(GraphicsPixelFillrate, LooksUpVendorThenDevice)
{
    struct Case
    {
        int vendorID;
        int deviceID;
        int fillrate;
    };
    const Case cases[] = {
        {0x10DE, 0x0020, 180},   {0x10DE, 0x0040, 6400},  {0x10DE, 0x0600, 10400}, {0x10DE, 0x06C0, 33600},
        {0x1002, 0x9440, 12000}, {0x1002, 0x68B8, 11200}, {0x8086, 0x0102, 2000},  {0x8086, 0x2A42, 1280},
        {0x1039, 0x6351, -1},    {0x15AD, 0x0405, -1},
        // Unknown vendor, unknown device, the list terminator, and a device of another vendor.
        {0x1234, 0x0020, -1},    {0x10DE, 0x7777, -1},    {0x10DE, 0, -1},         {0x8086, 0x06C0, -1},
        {-1, -1, -1},
        // A device listed twice: the first entry wins.
        {0x1002, 0x9442, 10000},
    };
    // A result of -1 means no match. Devices are matched within their vendor: 0x06C0 gives 33600
    // under 0x10DE but -1 under 0x8086.
    for (const Case& c : cases)
        EXPECT_EQ(c.fillrate, GetGraphicsPixelFillrate(c.vendorID, c.deviceID)) << std::hex << c.vendorID << " "
                                                                                 << c.deviceID;
}
} // namespace
