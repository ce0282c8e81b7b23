/*
 * Supplies the fixture of the object-level serialization tests and the field lists through which
 * their classes are stored and loaded. Each Transfer hands its fields to whichever transfer
 * function visits it, so the order of the calls is the order in the stream. SetUp rebuilds the
 * class registry for each test and then records the number of live objects. TearDown compares
 * against that number, so a test has to delete what it creates, MakeFilledAsset's result included.
 */
#include "Tests/Serialize/SerializeTestSupport.h"

#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

namespace serializetest
{
template<class TransferFunction>
void TestEntry::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(label, "label");
    transfer.Transfer(object, "object");
}

QUARN_IMPLEMENT_OBJECT_CLASS(TestAsset)
QUARN_IMPLEMENT_OBJECT_CLASS(TestPlainNamed)
QUARN_IMPLEMENT_OBJECT_CLASS(TestManager)

template<class TransferFunction>
void TestAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetFieldVersion(2);
    transfer.Transfer(m_Count, "m_Count");
    transfer.Transfer(m_Speed, "m_Speed");
    transfer.Transfer(m_Values, "m_Values");
    transfer.Transfer(m_Offset, "m_Offset");
    transfer.Transfer(m_Entries, "m_Entries");
    // These references differ in their flags alone, so one asset shows the remapping rules side by
    // side; m_Plain passes no flag and is the baseline.
    transfer.Transfer(m_Next, "m_Next", kCollectReferenceMask);
    transfer.Transfer(m_Kept, "m_Kept", kKeepReferenceWhenRemappingMask);
    transfer.Transfer(m_Cleared, "m_Cleared", kClearReferenceWhenAskedMask);
    transfer.Transfer(m_Owner, "m_Owner", kClearUnmappedReferenceMask);
    transfer.Transfer(m_Plain, "m_Plain");
    transfer.Transfer(m_Flag, "m_Flag");
    transfer.AlignStream();
}
QUARN_IMPLEMENT_TRANSFER(TestAsset)

template<class TransferFunction>
void TestManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Setting, "m_Setting");
}
QUARN_IMPLEMENT_TRANSFER(TestManager)

void SerializeTest::SetUp()
{
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    ASSERT_TRUE(ProvideEngineClassImplementation(ClassID::TextAsset, &TextAsset::RegisterClass, nullptr, nullptr));
    RegisterEngineClasses();
    Object::RegisterClassLifecycleCallbacks(TestAsset::kClassID, &TestAsset::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(TestPlainNamed::kClassID, &TestPlainNamed::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(TestManager::kClassID, &TestManager::RegisterClass, nullptr, nullptr);
    // Built after both the engine's and the test classes are registered, so that the registry
    // covers them all.
    Object::BuildClassRegistry();
    RegisterStandardTransferConversions();
    SetPersistentManagerHooks(nullptr);
    // Taken last, so that objects made by the set-up itself do not count as leaks.
    m_LiveAtStart = GetInstanceIDMap().GetLiveCount();
}

void SerializeTest::TearDown()
{
    SetPersistentManagerHooks(nullptr);
    EXPECT_EQ(m_LiveAtStart, GetInstanceIDMap().GetLiveCount()) << "the test left objects alive";
}

TestAsset* SerializeTest::MakeFilledAsset()
{
    TestAsset* asset = Create<TestAsset>();
    asset->SetName("Brick");
    asset->m_Count = -7;
    asset->m_Speed = 2.5f;
    asset->m_Values = {3, 1, 4, 1, 5};
    asset->m_Offset = Vector3f(1, 2, 3);
    TestEntry entry;
    entry.label = "self";
    entry.object = PPtr<Object>(asset);
    asset->m_Entries = {entry, TestEntry()};
    asset->m_Next = PPtr<TestAsset>(asset);
    // Raw ids, set without making objects for them: these references can be told apart by number
    // alone.
    asset->m_Kept.SetInstanceID(-1002);
    asset->m_Cleared.SetInstanceID(-1004);
    asset->m_Owner.SetInstanceID(-1006);
    asset->m_Plain.SetInstanceID(-1008);
    asset->m_Flag = 1;
    return asset;
}
} // namespace serializetest
