/*
 * Starts MonoManagers over the full, the reduced and the test assemblies and checks what they make
 * available to engine code: the map between class IDs and managed classes, and the cache of common
 * classes and methods. The map is tested in both directions, along with its publication to the
 * wrapper code and its withdrawal when the manager goes. The cache is tested through its fields
 * and through the exact log text for missing entries, so the point at which a LogCapture is
 * created decides which messages count. The last test follows the data folder into managed code.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Tests/Mono/MonoManagerTestSupport.h"
#include "Tests/Mono/MonoTestEnvironment.h"
#include "Tests/TestSupport/LogCapture.h"

using namespace monomanagertest;

namespace
{
// Turns a missing class into readable text, so a failed comparison prints "(none)" and Mono is not
// asked for the name of a null class.
const char* ManagedName(MonoClass* klass)
{
    return klass != nullptr ? mono_class_get_name(klass) : "(none)";
}

TEST(CommonManagedClasses, EveryEngineClassMapsToItsOwnOrItsNearestAncestorsManagedClass)
{
    ScopedMonoManager manager({kEngineAssembly});
    MonoImage* engine = manager->GetAssemblyImage(0);
    ASSERT_NE(nullptr, engine);

    struct Case
    {
        int32_t classID;
        const char* managedName;
    };
    const Case cases[] = {
        {ClassID::Object, "Object"},
        {ClassID::GameObject, "GameObject"},
        {ClassID::Transform, "Transform"},
        {ClassID::MonoBehaviour, "MonoBehaviour"},
        // Managers have no managed class: their nearest ancestor with one is Object.
        {ClassID::TimeManager, "Object"},
        {ClassID::MonoManager, "Object"},
        {ClassID::NotificationManager, "Object"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.managedName, ManagedName(manager->GetManagedClassForClassID(c.classID))) << c.classID;

    // Whatever is mapped derives from the engine's Object and has its vtable; the map covers every
    // registered class and is what the wrapper code reads.
    std::vector<int32_t> classIDs;
    // The IDs are expected in ascending order, because the last one is used below as the highest.
    Object::CollectDerivedClassIDs(ClassID::Object, classIDs, false);
    MonoClass* object = mono_class_from_name(engine, "QuarnEngine", "Object");
    // Held by reference because the addresses matter: the published pointers must be these
    // vectors' own storage, not a copy.
    const std::vector<MonoClass*>& classes = manager->GetManagedClassByClassID();
    const std::vector<MonoVTable*>& vtables = manager->GetManagedVTableByClassID();
    // The tables are indexed directly by class ID, so they need one entry more than the highest
    // ID: if that were 200, the size would be 201.
    EXPECT_EQ(static_cast<size_t>(classIDs.back() + 1), classes.size());
    for (int32_t classID : classIDs)
    {
        MonoClass* mapped = classes[static_cast<size_t>(classID)];
        ASSERT_NE(nullptr, mapped) << GetClassNameForID(classID);
        EXPECT_TRUE(mono_class_is_subclass_of(mapped, object, 0));
        EXPECT_NE(nullptr, vtables[static_cast<size_t>(classID)]);
    }
    EXPECT_EQ(classes.data(), GetPublishedManagedClassByClassID());
    EXPECT_EQ(vtables.data(), GetPublishedManagedVTableByClassID());
    EXPECT_EQ(static_cast<int32_t>(classes.size()), GetPublishedClassIDMapSize());
}

TEST(CommonManagedClasses, TheMapIsWithdrawnWithItsManagerAndNotTakenByASecondOne)
{
    ScopedMonoManager manager({kEngineAssembly});
    // Kept only to compare addresses. Once the manager is destroyed it must not be read through.
    MonoClass* const* published = GetPublishedManagedClassByClassID();
    ASSERT_EQ(manager->GetManagedClassByClassID().data(), published);
    {
        // A manager made while this one serves the wrappers leaves its map published.
        ScopedMonoManager second({kEngineAssembly}, false);
        EXPECT_EQ(published, GetPublishedManagedClassByClassID());
    }
    EXPECT_EQ(published, GetPublishedManagedClassByClassID());
    // Destroyed by hand before the scope ends, so that the withdrawn state can be observed.
    manager.Destroy();
    EXPECT_EQ(nullptr, GetPublishedManagedClassByClassID());
    EXPECT_EQ(0, GetPublishedClassIDMapSize());
}

TEST(CommonManagedClasses, ManagedClassesMapBackToEngineClassIDsThroughTheirParents)
{
    ScopedMonoManager manager({kEngineAssembly, "", kTestAssembly});
    MonoImage* engine = manager->GetAssemblyImage(0);
    MonoImage* tests = manager->GetAssemblyImage(2);
    ASSERT_NE(nullptr, tests);

    struct Case
    {
        MonoImage* image;
        const char* nameSpace;
        const char* className;
        int32_t classID;
    };
    // The search climbs the managed parents until a class has an engine counterpart, so a script
    // class two levels down still gives MonoBehaviour. ScriptableObject shares that ID although
    // its name differs. With no counterpart on the way up the answer is -1.
    const Case cases[] = {
        {engine, "QuarnEngine", "MonoBehaviour", ClassID::MonoBehaviour},
        {engine, "QuarnEngine", "ScriptableObject", ClassID::MonoBehaviour},
        {engine, "QuarnEngine", "Transform", ClassID::Transform},
        {engine, "QuarnEngine", "Object", ClassID::Object},
        {tests, "QuarnManagerTests", "OtherNamespaceBehaviour", ClassID::MonoBehaviour},
        {tests, "QuarnManagerTests", "DerivedFromOtherNamespaceBehaviour", ClassID::MonoBehaviour},
        {tests, "QuarnManagerTests", "OtherNamespaceAsset", ClassID::MonoBehaviour},
        {tests, "QuarnManagerTests", "PlainClass", -1},
        // A managed value type whose name is no engine class.
        {engine, "QuarnEngine", "Vector3", -1},
        {mono_get_corlib(), "System", "String", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.classID, ManagedClassToClassID(RequireClass(c.image, c.nameSpace, c.className))) << c.className;
    EXPECT_EQ(-1, ManagedClassToClassID(nullptr));
}

TEST(CommonManagedClasses, TheEngineAssemblyHasEveryClassAndMethodTheCacheReports)
{
    // The capture begins before the manager is made, because the cache is filled, and missing
    // entries are reported, while the manager starts.
    LogCapture log;
    ScopedMonoManager manager({kEngineAssembly});
    EXPECT_TRUE(log.IsEmpty()) << log.Dump();

    const CommonManagedClasses& classes = manager->GetCommonClasses();
    EXPECT_EQ(manager->GetManagedClassForClassID(ClassID::MonoBehaviour), classes.monoBehaviour);
    // Two fields of the cache hold the same managed class, so code may use either one.
    EXPECT_EQ(classes.event, classes.guiEvent);
    EXPECT_EQ(mono_get_enum_class(), classes.systemEnum);
    EXPECT_STREQ("IEnumerator", ManagedName(classes.iEnumerator));
    EXPECT_STREQ("Double", ManagedName(classes.doubleClass));
    EXPECT_NE(nullptr, classes.extractStringFromException);
    EXPECT_NE(nullptr, classes.postprocessStacktrace);
    EXPECT_NE(nullptr, classes.setupCoroutineInvokeMember);
}

TEST(CommonManagedClasses, AMissingReportedClassIsNamedAndAMissingSilentOneIsNot)
{
    LogCapture log;
    ScopedMonoManager manager({kReducedEngineAssembly});
    ASSERT_NE(nullptr, manager->GetAssemblyImage(0));

    // The reduced assembly lacks Vector3 (reported) and every silent entry (RaycastHit among them).
    EXPECT_EQ(std::vector<std::string>{"Mono Class Vector3 couldn't be found! This might lead to random crashes "
                                       "later on!"},
              log.GetMessages());
    for (const std::string& message : log.GetMessages())
        EXPECT_EQ(std::string::npos, message.find("RaycastHit"));

    // A null field does not imply a log entry: vector3 was reported, while raycastHit and beginGUI
    // are null without a word. The non-null fields show that the filling goes on after a missing
    // class.
    const CommonManagedClasses& classes = manager->GetCommonClasses();
    EXPECT_EQ(nullptr, classes.vector3);
    EXPECT_EQ(nullptr, classes.raycastHit);
    EXPECT_EQ(nullptr, classes.beginGUI);
    EXPECT_NE(nullptr, classes.vector2);
    EXPECT_NE(nullptr, classes.idList);
    EXPECT_NE(nullptr, classes.callLogCallback);
}

TEST(CommonManagedClasses, AMissingMethodNamesItsClassAndMethod)
{
    ScopedMonoManager manager({kEngineAssembly});
    // Created after the manager, so that only the lookups below are recorded and not the messages
    // of startup.
    LogCapture log;
    EXPECT_EQ(nullptr, FindEngineMethod("StackTraceUtility", "NoSuchMethod"));
    EXPECT_EQ(nullptr, FindEngineMethod("NoSuchClass", "Init"));
    EXPECT_EQ(nullptr, FindEngineMethodSilent("NoSuchClass", "Init"));
    // Passing true keeps a failed class lookup quiet. Of the four failing lookups here only the
    // two FindEngineMethod calls log, and the text is the same whether the class or just the
    // method is missing.
    EXPECT_EQ(nullptr, FindEngineClass("NoSuchClass", true));
    EXPECT_NE(nullptr, FindEngineClass("Transform", false));
    EXPECT_EQ((std::vector<std::string>{
                  "Mono Class StackTraceUtility and method NoSuchMethod couldn't be found! This might lead to random "
                  "crashes later on!",
                  "Mono Class NoSuchClass and method Init couldn't be found! This might lead to random crashes later "
                  "on!"}),
              log.GetMessages());
}

TEST(CommonManagedClasses, ClassesAreSearchedInImageOrderSkippingUnloadedOnes)
{
    ScopedMonoManager manager({kEngineAssembly, kReducedEngineAssembly, kTestAssembly});
    MonoClass* object = FindClassInAllImages("Object", "QuarnEngine");
    ASSERT_NE(nullptr, object);
    // The image is compared because the name alone would not tell which of the two engine
    // assemblies answered.
    EXPECT_EQ(manager->GetAssemblyImage(0), mono_class_get_image(object));
    MonoClass* behaviour = FindClassInAllImages("OtherNamespaceBehaviour", "QuarnManagerTests");
    ASSERT_NE(nullptr, behaviour);
    EXPECT_EQ(manager->GetAssemblyImage(2), mono_class_get_image(behaviour));
    // The namespace is part of the match: the same class name under another namespace finds
    // nothing.
    EXPECT_EQ(nullptr, FindClassInAllImages("OtherNamespaceBehaviour", "QuarnEngine"));
}

TEST(CommonManagedClasses, TheDataFolderReachesTheStackTraceCodeWithBackslashesAndOneTrailingOne)
{
    SetUpEngineForScripting();
    // Read after the engine setup and kept, since the base folder is global and each case replaces
    // it.
    const std::string dataFolder = GetBaseFolder();
    struct Case
    {
        const char* baseFolder;
        const char* received;
    };
    // Forward slashes become backslashes and the end gets exactly one: a path already ending in a
    // slash is not given a second, and a path with backslashes keeps them.
    const Case cases[] = {
        {"/games/My Game/Game_Data", "\\games\\My Game\\Game_Data\\"},
        {"/games/Game_Data/", "\\games\\Game_Data\\"},
        {"C:\\Games\\Game_Data", "C:\\Games\\Game_Data\\"},
    };
    ScopedMonoManager manager({kReducedEngineAssembly});
    for (const Case& c : cases)
    {
        SetBaseFolder(c.baseFolder);
        // Filling the cache again is what sends the current base folder to managed code, so the
        // folder must be set before this call. It can be restored straight after, because the
        // managed side has already received the text.
        FillCommonManagedClasses(*manager);
        SetBaseFolder(dataFolder);

        MonoClass* utility = RequireClass(manager->GetAssemblyImage(0), "QuarnEngine", "StackTraceUtility");
        MonoObject* received = nullptr;
        // Asks the managed class for the text it was given, so the check covers the conversion and
        // the call together.
        EXPECT_EQ(nullptr, InvokeStatic(utility, "GetReceivedProjectFolder", 0, nullptr, &received));
        EXPECT_EQ(c.received, ToStdString(received)) << c.baseFolder;
    }
}
} // namespace
