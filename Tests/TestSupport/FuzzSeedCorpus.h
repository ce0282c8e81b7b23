#pragma once

// A fuzz target's seed corpus is made by the project's own writer and kept in the source tree
// under Fuzz/corpus/<target>/. The tests that make the seeds check the stored files against what
// the code makes now, or rewrite them when QUARN_WRITE_FUZZ_SEEDS is set. Without
// QUARN_SOURCE_DIR the check is skipped.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace fuzzseedcorpus
{
// (file name, bytes) pairs.
typedef std::vector<std::pair<std::string, std::vector<uint8_t>>> SeedList;

// The first size bytes of a seed: a stream cut short.
inline std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

// Call last in a test body: a skip or a failed write ends the check.
inline void CheckOrWriteSeeds(const char* target, const SeedList& seeds)
{
    const char* sourceDir = std::getenv("QUARN_SOURCE_DIR");
    if (sourceDir == nullptr)
        GTEST_SKIP() << "QUARN_SOURCE_DIR is not set";
    const std::string folder = std::string(sourceDir) + "/Fuzz/corpus/" + target + "/";
    const bool write = std::getenv("QUARN_WRITE_FUZZ_SEEDS") != nullptr;
    for (const auto& seed : seeds)
    {
        const std::string path = folder + seed.first;
        if (write)
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.second.data()),
                      static_cast<std::streamsize>(seed.second.size()));
            ASSERT_TRUE(out.good()) << path;
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in.good()) << path << " is missing; run with QUARN_WRITE_FUZZ_SEEDS=1";
        const std::vector<uint8_t> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(seed.second, stored) << path << " differs from what the writer makes";
    }
}
// For a target whose input is a fixed header and records: every seed parses and writes back to
// the same bytes, and an input shorter than the header is refused.
template<class Input, class Parse, class Write>
void CheckSeedsReadBack(const SeedList& seeds, size_t headerBytes, Parse parse, Write write)
{
    for (const auto& seed : seeds)
    {
        SCOPED_TRACE(seed.first);
        Input input;
        ASSERT_TRUE(parse(seed.second.data(), seed.second.size(), input));
        EXPECT_EQ(seed.second, write(input));
    }
    Input input;
    const std::vector<uint8_t> shortInput(headerBytes - 1, 0);
    EXPECT_FALSE(parse(shortInput.data(), shortInput.size(), input));
}
} // namespace fuzzseedcorpus
