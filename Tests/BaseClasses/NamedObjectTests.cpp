/*
 * Exercises a named object's name: its default, copying, and which allocator holds its characters.
 * The tests create assets through the shared fixture and pass a counting allocator where block
 * ownership matters. Object and name live in separate blocks, so the counts and `Owns` show where
 * each went.
 */
#include "Tests/BaseClasses/ObjectTestSupport.h"

using namespace objecttest;

namespace
{
class NamedObjectTest : public ObjectModelTest
{
};

// At 43 characters it overflows the usual inline string buffers, so storing it needs a heap block
// that the allocator can count.
const char kLongName[] = "A name too long for the short-string buffer";

TEST_F(NamedObjectTest, NameStartsEmptyAndIsCopied)
{
    TestNamedAsset* asset = Create<TestNamedAsset>();
    EXPECT_STREQ("", asset->GetName());
    char buffer[] = "Brick";
    asset->SetName(buffer);
    // Changing the source buffer afterwards shows that the asset kept its own characters, not the
    // pointer.
    buffer[0] = 'X';
    EXPECT_STREQ("Brick", asset->GetName());
    asset->SetName(nullptr);
    EXPECT_STREQ("", asset->GetName());
    EXPECT_EQ(ClassID::NamedObject, GetBaseClassID(TestNamedAsset::kClassID));
    EXPECT_TRUE(asset->InheritsFrom(ClassID::NamedObject));
    DeleteObject(asset);
}

TEST_F(NamedObjectTest, NameIsAllocatedThroughTheObjectsAllocator)
{
    CountingAllocator allocator;
    TestNamedAsset* asset = Create<TestNamedAsset>(0, &allocator);
    ASSERT_EQ(1, allocator.allocations); // the object itself
    asset->SetName(kLongName);
    EXPECT_EQ(2, allocator.allocations);
    EXPECT_TRUE(allocator.Owns(asset->GetNameString().data()));
    DeleteObject(asset);
    EXPECT_EQ(2, allocator.frees); // name and object
}

TEST_F(NamedObjectTest, SettingTheSameNameLeavesTheStringUntouched)
{
    CountingAllocator allocator;
    TestNamedAsset* asset = Create<TestNamedAsset>(0, &allocator);
    asset->SetName(kLongName);
    const char* storage = asset->GetNameString().data();
    const int allocations = allocator.allocations;
    std::string copy(kLongName);
    // `copy` has equal text at another address, so the early exit has to compare contents, not
    // pointers.
    asset->SetName(copy.c_str());
    EXPECT_EQ(storage, asset->GetNameString().data());
    EXPECT_EQ(allocations, allocator.allocations);
    // A prefix differs byte-wise.
    copy.pop_back();
    asset->SetName(copy.c_str());
    EXPECT_EQ(copy, asset->GetName());
    DeleteObject(asset);
}

// An allocator that asks for the fallback gets its object from Allocate but the object's
// containers from the default heap; freeing sends each block back where it came from.
TEST_F(NamedObjectTest, FallbackAllocatorSendsTheNameToTheDefaultHeap)
{
    CountingAllocator allocator(true);
    TestNamedAsset* asset = Create<TestNamedAsset>(0, &allocator);
    asset->SetName(kLongName);
    EXPECT_EQ(1, allocator.allocations);
    EXPECT_FALSE(allocator.Owns(asset->GetNameString().data()));
    // Replacing the name releases the first name's block to the default heap, so `frees` ends at
    // 1, for the object alone.
    asset->SetName("Another name that is also long enough to allocate");
    DeleteObject(asset);
    EXPECT_EQ(1, allocator.frees);
}
} // namespace
