// The unused-asset pass of a level load in the real runtime: what only the old level used goes,
// what is still used or a script's static field holds stays, and the pass collects the managed
// heap only when its answer can keep something loaded (the clean-up collects right after).

#include <gtest/gtest.h>

#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Misc/LevelLoadServices.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Tests/Mono/BindingsTestSupport.h"

using bindingstest::BindingsTest;

namespace
{
int s_Collections = 0;

// The runtime's own full collection, counted.
void CountedFullCollection()
{
    ++s_Collections;
    mono_gc_collect(mono_gc_max_generation());
}

class LevelAssetCollection : public BindingsTest
{
protected:
    void SetUp() override
    {
        BindingsTest::SetUp();
        // A loading thread attached to the runtime and parked would hold up a collection.
        StopPreloadManager();
        m_Previous = GetLevelLoadServices().collectScriptingHeap;
        GetLevelLoadServices().collectScriptingHeap = &CountedFullCollection;
        s_Collections = 0;
    }

    void TearDown() override
    {
        Run("LevelAssetHolder", "Release");
        for (int32_t instanceID : m_Assets)
        {
            if (Object* asset = FindObjectByInstanceID(instanceID))
                DeleteObject(asset);
        }
        GetLevelLoadServices().collectScriptingHeap = m_Previous;
        BindingsTest::TearDown();
    }

    int32_t MakeAsset(bool keptAcrossLevels = false)
    {
        Object* asset = CreateObjectOfClass(ClassID::TextAsset);
        EXPECT_NE(nullptr, asset);
        if (asset == nullptr)
            return 0;
        if (keptAcrossLevels)
            asset->SetHideFlags(kHideFlagKeepOnLevelChange);
        m_Assets.push_back(asset->GetInstanceID());
        return m_Assets.back();
    }

    std::vector<int32_t> m_Assets;
    void (*m_Previous)() = nullptr;
};

bool IsLoaded(int32_t instanceID)
{
    return FindObjectByInstanceID(instanceID) != nullptr;
}

// The old level's scene objects are gone when the pass runs; what they alone used is unreached.
// "Still used" here is an asset kept across levels (a root of the pass, as the new level's scene
// objects are) or one a script's static field holds.
TEST_F(LevelAssetCollection, WhatTheOldLevelAloneUsedGoesWhatIsStillUsedOrHeldByAStaticStays)
{
    const int32_t stillUsed = MakeAsset(true);
    const int32_t held = MakeAsset();
    // The used asset has a wrapper no script holds; the held one a wrapper a static field holds.
    ASSERT_NE(nullptr, GetManagedWrapper(FindObjectByInstanceID(stillUsed)));
    FindObjectByInstanceID(held)->SetName("held by a static");
    Run("LevelAssetHolder", "Hold", {CreateManagedStringFromCString("held by a static")});
    ASSERT_NE(nullptr, FindObjectByInstanceID(held)->GetCachedScriptingObject());
    const int32_t oldOnly = MakeAsset();

    // An unreached asset has a wrapper: only the collection can tell it is held.
    GarbageCollectSharedAssetsBeforeHeapCollection();
    EXPECT_EQ(1, s_Collections);
    EXPECT_FALSE(IsLoaded(oldOnly)) << "only the old level used it";
    EXPECT_TRUE(IsLoaded(stillUsed));
    EXPECT_TRUE(IsLoaded(held)) << "a static field holds it";
    EXPECT_NE(nullptr, FindObjectByInstanceID(held)->GetCachedScriptingObject());

    // Once no unreached object has a wrapper, the pass leaves the collection to the clean-up's,
    // with the same outcome; the reached wrapper stays cached.
    Run("LevelAssetHolder", "Release");
    DeleteObject(FindObjectByInstanceID(held));
    ASSERT_NE(nullptr, GetManagedWrapper(FindObjectByInstanceID(stillUsed)));
    const int32_t leftOver = MakeAsset();
    s_Collections = 0;
    GarbageCollectSharedAssetsBeforeHeapCollection();
    EXPECT_EQ(0, s_Collections);
    EXPECT_FALSE(IsLoaded(leftOver));
    ASSERT_TRUE(IsLoaded(stillUsed));
    EXPECT_NE(nullptr, FindObjectByInstanceID(stillUsed)->GetCachedScriptingObject());

    // Asked for by a script, the pass always collects.
    GarbageCollectSharedAssets();
    EXPECT_EQ(1, s_Collections);
    EXPECT_TRUE(IsLoaded(stillUsed));
}
} // namespace
