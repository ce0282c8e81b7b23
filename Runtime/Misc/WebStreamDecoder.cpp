#include "Runtime/Misc/WebStreamDecoder.h"

#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "Runtime/Misc/WebStreamDirectory.h"

const char kWebStreamPropertiesError[] = "Invalid Quarn Web File (Couldn't Decode Properties).";
const char kWebStreamDecompressionError[] = "Invalid Quarn Web File (Decompression Failure).";
const char kWebStreamDirectoryError[] = "Invalid Quarn Web File (Can't read Directory).";
const char kWebStreamDeclaredSizeError[] = "Invalid Quarn Web File (Declared size too large).";

// A raw LZMA1 decoder told the exact unpacked size: the data must end right there, with or
// without an end marker; data that goes on, or an end marker before it, is an error. That is what
// decoding with the finish mode "end" over the last stretch of output asks for.
struct WebStreamDecoder::LzmaState
{
    lzma_stream stream = LZMA_STREAM_INIT;
    ~LzmaState() { lzma_end(&stream); }
};

namespace
{
uint32_t ReadLittleEndianWord(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

std::atomic<WebStreamDecoder::StepHook> s_StepHook(nullptr);
} // namespace

WebStreamDecoder::WebStreamDecoder()
    : m_UnpackedSize(-1), m_DecodedBytes(0), m_ErrorText(nullptr), m_StopRequested(false)
{
}

void WebStreamDecoder::SetStepHookForTests(StepHook hook)
{
    s_StepHook.store(hook, std::memory_order_release);
}

WebStreamDecoder::~WebStreamDecoder() = default;

void WebStreamDecoder::SetErrorText(const char* text)
{
    const char* none = nullptr;
    m_ErrorText.compare_exchange_strong(none, text, std::memory_order_acq_rel);
}

void WebStreamDecoder::ReleaseDecoderState()
{
    m_Lzma.reset();
    m_OutputBuffer.reset();
}

bool WebStreamDecoder::DecodeProperties(const uint8_t* prefix)
{
    // Only the low 32 bits of the stored size count. Sizes are ints throughout (offsets in the
    // directory, counts of decoded bytes), so one that does not fit is refused here rather than
    // turning negative later.
    const uint32_t unpackedSize = ReadLittleEndianWord(prefix + 5);
    if (unpackedSize > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        return false;
    // The declared size decides what decoding allocates (the dictionary, then the memory blocks
    // or the cache's room): a size this kind of decoder cannot keep is refused before any of it.
    if (!AcceptUnpackedSize(unpackedSize))
        return false;

    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, prefix, 5) != LZMA_OK)
        return false;
    std::unique_ptr<lzma_options_lzma, void (*)(void*)> options(static_cast<lzma_options_lzma*>(filters[0].options),
                                                                &std::free);
    // A match never reaches further back than the data decoded so far, so a dictionary larger
    // than the unpacked size is never used: a forged dictionary size of 4 GiB costs no memory.
    options->dict_size = std::min<uint32_t>(options->dict_size, std::max<uint32_t>(unpackedSize, LZMA_DICT_SIZE_MIN));
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(*options, unpackedSize);

    std::unique_ptr<LzmaState> state(new (std::nothrow) LzmaState());
    if (state == nullptr || lzma_raw_decoder(&state->stream, filters) != LZMA_OK)
        return false;
    m_OutputBuffer.reset(new (std::nothrow) uint8_t[kOutputBufferSize]);
    if (m_OutputBuffer == nullptr)
        return false;
    m_Lzma = std::move(state);
    m_UnpackedSize.store(static_cast<int32_t>(unpackedSize), std::memory_order_release);
    return true;
}

void WebStreamDecoder::Feed(const uint8_t* data, size_t length)
{
    if (GetErrorText() != nullptr)
        return;
    if (!HasDecodedProperties())
    {
        // A size this kind of decoder refused keeps its own error: only the first one is kept.
        if (length <= 12 || !DecodeProperties(data))
        {
            SetErrorText(kWebStreamPropertiesError);
            return;
        }
        data += kLzmaPrefixSize;
        length -= kLzmaPrefixSize;
    }
    if (m_Lzma == nullptr)
        return;

    lzma_stream& stream = m_Lzma->stream;
    stream.next_in = data;
    stream.avail_in = length;
    const int32_t unpackedSize = GetUnpackedSize();
    int32_t decodedBytes = GetDecodedBytes();
    while (decodedBytes < unpackedSize)
    {
        if (IsStopRequested())
            return;
        const size_t wanted = std::min<size_t>(kOutputBufferSize, static_cast<size_t>(unpackedSize - decodedBytes));
        stream.next_out = m_OutputBuffer.get();
        stream.avail_out = wanted;
        const lzma_ret result = lzma_code(&stream, LZMA_RUN);
        const size_t produced = wanted - stream.avail_out;
        // LZMA_BUF_ERROR only says that no progress was possible: the block is used up.
        const bool ended = result == LZMA_STREAM_END;
        if (result != LZMA_OK && !ended && result != LZMA_BUF_ERROR)
        {
            SetErrorText(kWebStreamDecompressionError);
            return;
        }
        if (produced > 0)
        {
            OnDecoded(produced);
            decodedBytes += static_cast<int32_t>(produced);
            m_DecodedBytes.store(decodedBytes, std::memory_order_release);
            if (StepHook hook = s_StepHook.load(std::memory_order_acquire))
                hook(*this);
            if (GetErrorText() != nullptr)
                return;
        }
        if (ended && decodedBytes < unpackedSize)
        {
            SetErrorText(kWebStreamDecompressionError);
            return;
        }
        // A full output buffer may leave decoded bytes pending inside the decoder even when all
        // input is taken; anything less means the decoder needs more input.
        if (produced < wanted)
            break;
    }
}

bool WebStreamDecoder::ParseDirectory(const uint8_t* data, size_t decodedBytes)
{
    m_Directory.clear();
    std::vector<WebStreamFileRange> files;
    if (!ParseWebStreamDirectory(data, decodedBytes, static_cast<uint64_t>(std::max(GetUnpackedSize(), 0)), files))
    {
        SetErrorText(kWebStreamDirectoryError);
        return false;
    }
    for (const WebStreamFileRange& file : files)
        AddDirectoryEntry(file.name, file.start, file.end);
    return true;
}
