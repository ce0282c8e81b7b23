// A downloaded file as the web-stream reader meets it: the header parsed from the whole input and
// from a prefix, and, when it parses, the payload after headerSize decoded into memory in blocks
// and its directory read. The parser's promises are checked: a parsed header lies inside the
// input with every part counted as ready, a prefix never disagrees with the whole, and the
// decoder never produces more than the unpacked size it stored nor lists a file it did not
// decode. Every input is copied to a heap block of its own, so the sanitizer sees any read past
// its end.
#include "Runtime/Misc/WebStreamHeader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Runtime/Misc/WebStreamMemoryDecoder.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Larger claims would only measure the allocator: the decoder's memory grows with what it decodes.
const int32_t kMaximumFuzzedUnpackedSize = 16 * 1024 * 1024;

void DecodePayload(const uint8_t* payload, size_t size)
{
    WebStreamMemoryDecoder decoder;
    // The prefix alone first: the properties and the stored size, no data.
    const size_t first = std::min<size_t>(size, WebStreamDecoder::kLzmaPrefixSize);
    decoder.Feed(payload, first);
    if (decoder.GetErrorText() != nullptr)
    {
        Check(size <= 12 || !decoder.HasDecodedProperties());
        return;
    }
    if (decoder.GetUnpackedSize() > kMaximumFuzzedUnpackedSize)
        return;
    // Blocks of a size the input chooses, as a download would deliver them.
    const size_t blockSize = 1 + (size > first ? payload[size - 1] * 97 : 0);
    for (size_t position = first; position < size && decoder.GetErrorText() == nullptr; position += blockSize)
        decoder.Feed(payload + position, std::min(blockSize, size - position));
    Check(decoder.GetDecodedBytes() <= decoder.GetUnpackedSize());
    if (decoder.GetErrorText() != nullptr)
        return;
    if (decoder.GetDecodedBytes() == decoder.GetUnpackedSize())
        decoder.Finish();
    if (decoder.ParseDirectoryFromBlocks())
    {
        for (const auto& file : decoder.GetDirectory())
        {
            Check(file.second.start <= file.second.end);
            Check(static_cast<int64_t>(file.second.end) <= decoder.GetDecodedBytes());
            const std::vector<const uint8_t*> blocks = file.second.blocks->GetBlocksUpTo(file.second.end);
            // Touch the first and last byte of the file in the decoded blocks.
            if (file.second.end > file.second.start)
            {
                volatile uint8_t sink = blocks[file.second.start / WebStreamBlockList::kBlockSize]
                                              [file.second.start % WebStreamBlockList::kBlockSize];
                sink = blocks[(file.second.end - 1) / WebStreamBlockList::kBlockSize]
                             [(file.second.end - 1) % WebStreamBlockList::kBlockSize];
                (void)sink;
            }
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size == 0 ? 1 : size]);
    if (size != 0)
        std::memcpy(copy.get(), data, size);
    const uint8_t* begin = copy.get();

    WebStreamHeader header;
    const int result = ParseWebStreamHeader(header, begin, begin + size);
    Check(result >= kWebStreamHeaderParsed && result <= kWebStreamHeaderNotWebStream);
    Check(header.parsed == (result == kWebStreamHeaderParsed));

    // Half the input: a header that parses from the whole either parses the same from the half or
    // needs more; data that is no web stream never becomes one.
    WebStreamHeader half;
    const int halfResult = ParseWebStreamHeader(half, begin, begin + size / 2);
    if (result == kWebStreamHeaderNotWebStream)
        Check(halfResult != kWebStreamHeaderParsed);
    if (result != kWebStreamHeaderParsed)
        return 0;
    Check(halfResult != kWebStreamHeaderNotWebStream);
    if (halfResult == kWebStreamHeaderParsed)
        Check(half.headerSize == header.headerSize && half.parts.size() == header.parts.size());

    Check(header.headerSize <= size);
    Check(!header.parts.empty() && header.readyCount <= header.parts.size());
    DecodePayload(begin + header.headerSize, size - header.headerSize);
    return 0;
}
