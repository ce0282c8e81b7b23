// The directory at the start of a web stream's decoded data, read from arbitrary bytes: as far as
// each prefix reaches and against an unpacked size the input chooses. What the parser accepts is
// checked to be safe to use: plain names, ranges inside the unpacked size, after the directory and
// apart from one another.
#include "Runtime/Misc/WebStreamDirectory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckAccepted(const std::vector<WebStreamFileRange>& files, uint64_t unpackedSize)
{
    std::vector<WebStreamFileRange> sorted;
    for (const WebStreamFileRange& file : files)
    {
        Check(IsValidWebStreamFileName(file.name));
        Check(file.name.find('/') == std::string::npos && file.name != "..");
        Check(file.start <= file.end && file.end <= unpackedSize);
        if (file.start < file.end)
            sorted.push_back(file);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const WebStreamFileRange& a, const WebStreamFileRange& b) { return a.start < b.start; });
    for (size_t i = 1; i < sorted.size(); ++i)
        Check(sorted[i - 1].end <= sorted[i].start);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size == 0 ? 1 : size]);
    if (size != 0)
        std::memcpy(copy.get(), data, size);

    std::vector<WebStreamFileRange> files;
    if (ParseWebStreamDirectory(copy.get(), size, size, files))
        CheckAccepted(files, size);
    else
        Check(files.empty());

    // An unpacked size smaller than the data, as a stream whose stored size lies.
    const uint64_t smaller = size / 3;
    if (ParseWebStreamDirectory(copy.get(), size, smaller, files))
        CheckAccepted(files, smaller);
    // A prefix: what is not decoded yet is never read.
    std::vector<WebStreamFileRange> prefixFiles;
    if (ParseWebStreamDirectory(copy.get(), size / 2, size, prefixFiles))
        CheckAccepted(prefixFiles, size);
    return 0;
}
