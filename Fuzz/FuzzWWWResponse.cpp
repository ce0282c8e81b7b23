// A server's response as the download's transfer callbacks meet it, without a network: header
// lines, body chunks and progress reports in the order the input gives, then the header text,
// the data and the web-stream probe at the end of the transfer. The callbacks' promises are
// checked: the data is exactly the accepted chunks in order, the header text stays within its
// bound, and progress stays within 0..1.
//
// Input: records of a kind byte, a 16-bit little-endian length and that many bytes. Kind % 3:
// 0 a header line, 1 a body chunk, 2 a progress report (four 64-bit counts from the bytes). One or
// two bytes left over after the last record make the transfer end in a failure: a web stream the
// body started is then abandoned, unfinished and failed, instead of completed.
#include "Runtime/Network/WWWCurl.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Misc/WebStream.h"

namespace
{
void CheckResponse(bool condition)
{
    if (!condition)
        std::abort();
}

int64_t ReadCount(const std::vector<char>& bytes, size_t index)
{
    int64_t value = 0;
    if (bytes.size() >= (index + 1) * 8)
        std::memcpy(&value, bytes.data() + index * 8, 8);
    return value;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A lying length must not reserve more than this up front.
    WWWCurl::SetContentLengthPresizeLimit(1024 * 1024);
    WWWCurl* download = WWWCurl::CreateIdle("http://127.0.0.1/fuzzed");
    download->Retain();
    std::string expected;
    size_t position = 0;
    while (position + 3 <= size)
    {
        const uint8_t kind = data[position] % 3;
        const size_t length = size_t(data[position + 1]) | (size_t(data[position + 2]) << 8);
        position += 3;
        const size_t take = length < size - position ? length : size - position;
        // A heap copy of exactly the record, so the sanitizer sees a read past its end.
        std::vector<char> record(data + position, data + position + take);
        position += take;
        if (kind == 0)
        {
            WWWCurl::HeaderCallback(record.data(), 1, record.size(), download);
        }
        else if (kind == 1)
        {
            if (WWWCurl::WriteCallback(record.data(), 1, record.size(), download) == record.size())
                expected.append(record.data(), record.size());
        }
        else
        {
            CheckResponse(WWWCurl::ProgressCallback(download, ReadCount(record, 0), ReadCount(record, 1),
                                                    ReadCount(record, 2), ReadCount(record, 3)) == 0);
            const float progress = download->GetProgress();
            const float upload = download->GetUploadProgress();
            CheckResponse(!(progress < 0.0f) && !(progress > 1.0f) && !(upload < 0.0f) && !(upload > 1.0f));
        }
    }
    CheckResponse(std::strlen(download->GetResponseHeaders()) <= WWWCurl::kMaxResponseHeaderBytes);
    const bool failed = position < size;
    download->FinishTransfer(failed ? 56 : 0);
    if (failed)
    {
        WebStream* stream = download->GetWebStream();
        CheckResponse(download->IsDone());
        CheckResponse(stream == nullptr || (stream->GetErrorText() != nullptr && !stream->IsDownloadComplete()));
    }
    CheckResponse(download->GetPartialSize() == expected.size());
    CheckResponse(expected.empty() || std::memcmp(download->GetPartialData(), expected.data(), expected.size()) == 0);
    download->GetError();
    download->Release();
    return 0;
}
