// The seed corpus of FuzzAssetBundle is made by the project's serialized-file writer and web-stream
// packer: this test builds each seed and checks it against the file in Fuzz/corpus/FuzzAssetBundle.
// Run with QUARN_WRITE_FUZZ_SEEDS=1 to (re)write the files after changing the writer or the packer.
//
// Seeds named "stream-..." are downloads; "file-..." are a bundle's serialized file alone. Only
// engine classes appear in them, as the fuzz target registers no others.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/AssetBundleUtility.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/MemoryCacher.h"
#include "Tests/Misc/AssetBundleTestSupport.h"
#include "Tests/TestSupport/CraftedBundle.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"

namespace
{
using namespace bundletest;
using fuzzseedcorpus::Cut;

class AssetBundleFuzzSeedTest : public AssetBundleTest
{
protected:
    RegisterClassFunction GetMoreClasses() override { return &RegisterOldAssetBundle; }

    fuzzseedcorpus::SeedList MakeSeeds()
    {
        BundleOptions engineClassesOnly;
        engineClassesOnly.heroScriptClassID = ClassID::TextAsset;
        const NamedFiles files = MakeBundleFiles("seed", engineClassesOnly);
        BundleOptions player = engineClassesOnly;
        player.prefix = "BuildPlayer-";
        player.withBundleObject = false;
        NamedFiles refused = files;
        refused.back().second.resize(40);
        const std::vector<uint8_t> versionOne = MakeVersionOneBundleFile();
        const std::vector<uint8_t> whole = PackFiles(files);

        fuzzseedcorpus::SeedList seeds;
        seeds.emplace_back("stream-two-files", whole);
        seeds.emplace_back("stream-no-bundle-object", PackFiles(MakeBundleFiles("seed", player)));
        seeds.emplace_back("stream-version-one", PackFiles({{"CustomAssetBundle-old", versionOne}}));
        seeds.emplace_back("stream-not-a-bundle", PackFiles({{"Assets-seed", files.front().second}}));
        seeds.emplace_back("stream-truncated", Cut(whole, whole.size() - 20));
        seeds.emplace_back("stream-refused-file", PackFiles(refused));
        seeds.emplace_back("file-bundle", files.front().second);
        seeds.emplace_back("file-version-one", versionOne);
        seeds.emplace_back("file-truncated", Cut(files.front().second, files.front().second.size() / 2));
        // Hierarchies no build writes (loops, a child listed twice, a component on two game
        // objects, a deep chain), as a file and inside a download; and a bundle object whose
        // stored layout claims 0-byte container elements, three million of them.
        const std::vector<uint8_t> crafted = craftedbundle::MakeCraftedBundleFile(64);
        seeds.emplace_back("file-crafted-hierarchies", crafted);
        seeds.emplace_back("stream-crafted-hierarchies", PackFiles({{"CustomAssetBundle-crafted", crafted}}));
        seeds.emplace_back("file-zero-size-elements", craftedbundle::MakeZeroSizeElementBundleFile(3000000));
        // A child transform of no game object, which destroying its parent detaches and keeps; a
        // child listed 300 times.
        seeds.emplace_back("file-orphaned-child-transform", craftedbundle::MakeShapeBundleFile("orphan", 0));
        seeds.emplace_back("file-repeated-child", craftedbundle::MakeShapeBundleFile("repeated", 300));
        return seeds;
    }
};

TEST_F(AssetBundleFuzzSeedTest, SeedsAreWhatTheWriterMakes)
{
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzAssetBundle", MakeSeeds());
}

// The whole seeds reach the end of the loader: the fuzzer starts from inputs that yield bundles
// with contents.
TEST_F(AssetBundleFuzzSeedTest, WholeSeedsYieldBundles)
{
    int number = 0;
    for (const auto& seed : MakeSeeds())
    {
        SCOPED_TRACE(seed.first);
        const bool whole = seed.first == "stream-two-files" || seed.first == "stream-no-bundle-object" ||
                           seed.first == "stream-version-one" || seed.first.compare(0, 5, "file-") == 0;
        // The crafted seeds log their repairs and refusals; their own test loads them.
        if (!whole || seed.first == "file-truncated" || seed.first.find("crafted") != std::string::npos ||
            seed.first.find("zero-size") != std::string::npos || seed.first.find("child") != std::string::npos)
            continue;
        AssetBundle* bundle = nullptr;
        if (seed.first.compare(0, 7, "stream-") == 0)
        {
            bundle = ExtractAssetBundle(Download("http://example.com/" + seed.first, seed.second));
        }
        else
        {
            const std::string path = "CustomAssetBundle-" + std::to_string(number++);
            std::vector<const uint8_t*> blocks;
            for (size_t start = 0; start < seed.second.size(); start += MemoryCacher::kBlockSize)
                blocks.push_back(seed.second.data() + start);
            ASSERT_TRUE(GetManager().LoadStreamFromMemory(path, blocks, 0, seed.second.size()));
            bundle = CastToAssetBundle(IDOf(path, 1));
            ASSERT_NE(nullptr, bundle);
            EXPECT_NE(nullptr, bundle->GetMainAsset());
            // The seed's bytes go with this iteration.
            GetManager().UnloadStream(path);
            continue;
        }
        ASSERT_NE(nullptr, bundle);
        if (seed.first != "stream-no-bundle-object")
        {
            EXPECT_NE(nullptr, bundle->GetMainAsset());
        }
    }
    EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
}
} // namespace

namespace
{
using namespace bundletest;

// The crafted seeds reach what they were made for: the hierarchies load repaired, their positions
// answer, and the zero-size claim is refused before anything is allocated for it.
TEST_F(AssetBundleFuzzSeedTest, CraftedSeedsLoadRepairedAndRefuseTheZeroSizeClaim)
{
    const std::string crafted = "CustomAssetBundle-crafted";
    const std::vector<uint8_t> craftedFile = craftedbundle::MakeCraftedBundleFile(64);
    std::vector<const uint8_t*> blocks;
    for (size_t start = 0; start < craftedFile.size(); start += MemoryCacher::kBlockSize)
        blocks.push_back(craftedFile.data() + start);
    ASSERT_TRUE(GetManager().LoadStreamFromMemory(crafted, blocks, 0, craftedFile.size()));
    AssetBundle* bundle = CastToAssetBundle(IDOf(crafted, 1));
    ASSERT_NE(nullptr, bundle);
    GameObject* main = DynamicObjectCast<GameObject>(bundle->GetMainAsset());
    ASSERT_NE(nullptr, main);
    EXPECT_STREQ("CycleA", main->GetName());
    Transform* transform = main->QueryComponent<Transform>();
    ASSERT_NE(nullptr, transform);
    EXPECT_EQ(nullptr, transform->GetParent());
    EXPECT_EQ(Vector3f(4, 5, 6), transform->GetPosition());
    EXPECT_TRUE(m_Log.Contains("CheckConsistency: Transform parent chain leads back to the transform itself"));
    GetManager().UnloadStream(crafted);
    m_Log.Clear();

    const std::string zero = "CustomAssetBundle-zero";
    const std::vector<uint8_t> zeroFile = craftedbundle::MakeZeroSizeElementBundleFile(3000000);
    blocks.clear();
    for (size_t start = 0; start < zeroFile.size(); start += MemoryCacher::kBlockSize)
        blocks.push_back(zeroFile.data() + start);
    ASSERT_TRUE(GetManager().LoadStreamFromMemory(zero, blocks, 0, zeroFile.size()));
    AssetBundle* claiming = CastToAssetBundle(IDOf(zero, 1));
    ASSERT_NE(nullptr, claiming);
    EXPECT_TRUE(claiming->GetContainer().empty());
    // A stream held in memory reads under the memory cacher's name.
    EXPECT_EQ(1, m_Log.CountOf("The file 'none' is corrupted! Remove it and launch quarn again!\n"
                               "[Position out of bounds!]"))
        << m_Log.Dump();
    GetManager().UnloadStream(zero);
}
} // namespace
