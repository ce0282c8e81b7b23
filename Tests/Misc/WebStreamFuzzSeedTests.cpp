// The seed corpora of FuzzWebStreamHeader and FuzzWebStreamDirectory are made by the web-stream
// packer: these tests build each seed and check it against the file in Fuzz/corpus/<target>. Run
// with QUARN_WRITE_FUZZ_SEEDS=1 to (re)write the files after changing the packer (or liblzma).

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Runtime/Misc/WebStream.h"
#include "Runtime/Misc/WebStreamDecoder.h"
#include "Runtime/Misc/WebStreamDirectory.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/Misc/WebStreamTestSupport.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tools/SerializedFileWriter/WebStreamPacker.h"

namespace
{
using fuzzseedcorpus::Cut;
using fuzzseedcorpus::SeedList;
using namespace webstreamtest;

WebStreamPacker TwoFiles()
{
    WebStreamPacker packer;
    packer.AddFile("CustomAssetBundle-seed", TextBytes(300, "seed "));
    packer.AddFile("CAB-seed", NoiseBytes(64, 1));
    return packer;
}

// Whole streams, each valid in one more way, and a few damaged ones.
SeedList MakeHeaderSeeds()
{
    SeedList seeds;
    seeds.emplace_back("v2-two-files", Pack(TwoFiles()));
    WebStreamPacker v1 = TwoFiles();
    v1.SetStreamVersion(1);
    seeds.emplace_back("v1-two-files", Pack(v1));
    WebStreamPacker noMarker = TwoFiles();
    noMarker.SetWriteEndMarker(false);
    seeds.emplace_back("no-end-marker", Pack(noMarker));
    WebStreamPacker parts = TwoFiles();
    parts.SetParts({{1, 40}, {2, 200}, {3, 400}}, 1);
    seeds.emplace_back("three-parts-one-ready", Pack(parts));
    seeds.emplace_back("empty-directory", Pack(WebStreamPacker()));
    WebStreamPacker padded = TwoFiles();
    padded.SetHeaderPadding(32);
    seeds.emplace_back("padded-header", Pack(padded));
    WebStreamPacker escaping;
    escaping.AddFile("../escape", {1, 2, 3});
    seeds.emplace_back("escaping-name", Pack(escaping));
    const std::vector<uint8_t> whole = Pack(TwoFiles());
    seeds.emplace_back("cut-in-header", Cut(whole, GetHeaderSize(whole) - 5));
    seeds.emplace_back("cut-in-data", Cut(whole, whole.size() - 20));
    return seeds;
}

SeedList MakeDirectorySeeds()
{
    SeedList seeds;
    seeds.emplace_back("two-files", TwoFiles().BuildDecodedData());
    seeds.emplace_back("empty", WebStreamPacker().BuildDecodedData());
    WebStreamPacker many;
    for (int i = 0; i < 20; ++i)
        many.AddFile("CAB-" + std::to_string(i), std::vector<uint8_t>(static_cast<size_t>(i), uint8_t(i)));
    seeds.emplace_back("twenty-files", many.BuildDecodedData());
    WebStreamPacker escaping;
    escaping.AddFile("..\\escape", {1});
    seeds.emplace_back("escaping-name", escaping.BuildDecodedData());
    return seeds;
}

TEST(WebStreamFuzzSeeds, SeedsAreWhatThePackerMakes)
{
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzWebStreamDirectory", MakeDirectorySeeds());
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzWebStreamHeader", MakeHeaderSeeds());
}

// The valid seeds reach the end of the reader: the fuzzer starts from inputs that decode and list
// their files.
TEST(WebStreamFuzzSeeds, ValidSeedsDecodeAndListTheirFiles)
{
    SetCurrentThreadAsMainThread();
    for (const auto& seed : MakeHeaderSeeds())
    {
        if (seed.first.compare(0, 3, "cut") == 0 || seed.first == "escaping-name")
            continue;
        SCOPED_TRACE(seed.first);
        WebStream* stream = DecodeInMemory(seed.second);
        EXPECT_EQ(nullptr, stream->GetErrorText());
        EXPECT_TRUE(stream->IsReady());
        EXPECT_EQ(seed.first == "empty-directory" ? 0u : 2u, stream->GetDecoder()->GetDirectory().size());
        stream->Release();
    }
    for (const auto& seed : MakeDirectorySeeds())
    {
        SCOPED_TRACE(seed.first);
        std::vector<WebStreamFileRange> files;
        EXPECT_EQ(seed.first != "escaping-name",
                  ParseWebStreamDirectory(seed.second.data(), seed.second.size(), seed.second.size(), files));
    }
}
} // namespace
