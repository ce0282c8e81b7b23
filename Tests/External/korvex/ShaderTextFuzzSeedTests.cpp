// The seed corpus of FuzzShaderText: the shader text corpus of the parser tests, byte for byte.
// Run with QUARN_WRITE_FUZZ_SEEDS=1 to (re)write the files after changing the corpus.
#include <gtest/gtest.h>

#include "Tests/TestSupport/FuzzSeedCorpus.h"
#include "Tests/External/korvex/ShaderTextCorpus.h"

namespace
{
fuzzseedcorpus::SeedList MakeSeeds()
{
    fuzzseedcorpus::SeedList seeds;
    for (const shadertextcorpus::Sample& sample : shadertextcorpus::Samples())
        seeds.emplace_back(sample.name, std::vector<uint8_t>(sample.text.begin(), sample.text.end()));
    return seeds;
}

TEST(FuzzSeedCorpus, ShaderTextSeedsAreTheCorpus)
{
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzShaderText", MakeSeeds());
}
} // namespace
