#pragma once

// The object-level serialization tests: a registry built from the engine's class list with the
// text asset provided and a few test classes, the standard conversions registered, and test
// classes that hold every kind of field and reference.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TextAsset.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/TestSupport/LogCapture.h"

namespace serializetest
{
struct TestEntry
{
    QUARN_DECLARE_SERIALIZE(TestEntry)
    std::string label;
    PPtr<Object> object;
    bool operator==(const TestEntry& other) const { return label == other.label && object == other.object; }
};

// Fields of every kind, and one reference for each remapping rule.
class TestAsset : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(TestAsset, NamedObject, 184)
    QUARN_DECLARE_TRANSFER()
public:
    TestAsset(ObjectAllocator& allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}

    void AwakeAfterLoad(int mode) override
    {
        lastAwakeMode = mode;
        ++awakeCount;
    }

    int32_t m_Count = 0;
    float m_Speed = 0.0f;
    std::vector<int32_t> m_Values;
    Vector3f m_Offset;
    std::vector<TestEntry> m_Entries;
    PPtr<TestAsset> m_Next;    // followed when collecting dependencies (0x40)
    PPtr<TestAsset> m_Kept;    // kept by remapping (0x2)
    PPtr<TestAsset> m_Cleared; // cleared when the remapping asks (0x4)
    PPtr<TestAsset> m_Owner;   // cleared when unmapped (0x80)
    PPtr<TestAsset> m_Plain;
    uint8_t m_Flag = 0;

    int lastAwakeMode = -1;
    int awakeCount = 0;
};

// The NamedObject part alone.
class TestPlainNamed : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(TestPlainNamed, NamedObject, 185)
public:
    TestPlainNamed(ObjectAllocator& allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}
};

class TestManager : public GlobalGameManager
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(TestManager, GlobalGameManager, 186)
    QUARN_DECLARE_TRANSFER()
public:
    TestManager(ObjectAllocator& allocator, ObjectCreationMode mode) : GlobalGameManager(allocator, mode) {}
    int32_t m_Setting = 0;
};

class SerializeTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    template<class T>
    T* Create(int32_t instanceID = 0)
    {
        return static_cast<T*>(CreateObjectOfClass(T::kClassID, instanceID));
    }

    TestAsset* MakeFilledAsset();

    uint32_t m_LiveAtStart = 0;
};
} // namespace serializetest
