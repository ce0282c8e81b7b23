// The seed corpus of FuzzAssetBundle is made by the project's serialized-file writer and web-stream
// packer: this test builds each seed and checks it against the file in Fuzz/corpus/FuzzAssetBundle.
// Run with QUARN_WRITE_FUZZ_SEEDS=1 to (re)write the files after changing the writer or the packer.
//
// Seeds named "stream-..." are downloads; "file-..." are a bundle's serialized file alone. Only
// engine classes appear in them, as the fuzz target registers no others.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/AssetBundleUtility.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/MemoryCacher.h"
#include "Tests/Misc/AssetBundleTestSupport.h"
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
        if (!whole || seed.first == "file-truncated")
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
