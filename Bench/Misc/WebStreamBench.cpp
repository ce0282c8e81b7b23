// Decompression speed of a web stream's payload, in decoded megabytes per second, and the same
// payload decompressed by the system's xz ("xz --format=lzma -d") in the same run for comparison.
// The payload is about 4 MB of decoded data shaped like asset-bundle content (text, runs of
// slowly varying floats, and incompressible bytes), packed at LZMA preset 6.
//
// DecodeWebStreamPayload: the memory decoder fed 131072-byte chunks, as the decoder thread feeds it.
// DecodeWholeWebStream: a whole stream on its decoder thread, from creation to its files listed;
// this adds the thread's start and its 0.05 s poll when the data arrives after its first look.
// DecodeWithXz: the xz process over the payload in a file, output thrown away; it includes starting the
// process. Skipped, with a note, when xz cannot be run.
// ReleaseWhileDecodingALargeChunk: the last release of a stream whose one chunk (about 76 KB of
// LZMA) unpacks to 512 MiB, made as soon as the decoder has produced its first output:
// how long the release waits for the decoder thread to stop.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Bench/Serialize/SerializeBenchSupport.h"
#include "Runtime/Misc/WebStream.h"
#include "Runtime/Misc/WebStreamHeader.h"
#include "Runtime/Misc/WebStreamMemoryDecoder.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/SerializedFileWriter/WebStreamPacker.h"

extern char** environ;

namespace
{
using serializebench::IsSmokeRun;

std::vector<uint8_t> MakeAssetLikeBytes(size_t size)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(size);
    const std::string words = "m_Name m_GameObject m_Enabled m_Materials m_LocalPosition m_Mesh shader texture ";
    uint32_t state = 12345;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    while (bytes.size() < size)
    {
        // Text.
        for (int i = 0; i < 4096; ++i)
            bytes.push_back(static_cast<uint8_t>(words[(i + next() % 7) % words.size()]));
        // Vertex-like floats.
        for (int i = 0; i < 2048; ++i)
        {
            const float value = std::sin(static_cast<float>(bytes.size() + i) * 0.001f) * 10.0f;
            uint8_t raw[4];
            std::memcpy(raw, &value, 4);
            bytes.insert(bytes.end(), raw, raw + 4);
        }
        // Compressed textures and the like.
        for (int i = 0; i < 3072; ++i)
            bytes.push_back(static_cast<uint8_t>(next() >> 9));
    }
    bytes.resize(size);
    return bytes;
}

struct Payload
{
    std::vector<uint8_t> stream;
    // The LZMA data alone: properties, unpacked size, compressed bytes.
    std::vector<uint8_t> lzma;
    size_t decodedSize = 0;
};

const Payload& GetPayload()
{
    static const Payload payload = [] {
        Payload made;
        const size_t fileSize = IsSmokeRun() ? 128 * 1024 : 2 * 1024 * 1024;
        WebStreamPacker packer;
        packer.SetPreset(6);
        packer.AddFile("CustomAssetBundle-bench", MakeAssetLikeBytes(fileSize));
        packer.AddFile("CAB-bench", MakeAssetLikeBytes(fileSize));
        made.decodedSize = packer.BuildDecodedData().size();
        packer.Pack(made.stream);
        WebStreamHeader header;
        ParseWebStreamHeader(header, made.stream.data(), made.stream.data() + made.stream.size());
        made.lzma.assign(made.stream.begin() + header.headerSize, made.stream.end());
        return made;
    }();
    return payload;
}

void DecodeWebStreamPayload(benchmark::State& state)
{
    const Payload& payload = GetPayload();
    for (auto _ : state)
    {
        WebStreamMemoryDecoder decoder;
        for (size_t position = 0; position < payload.lzma.size(); position += WebStream::kChunkSize)
            decoder.Feed(payload.lzma.data() + position,
                         std::min<size_t>(WebStream::kChunkSize, payload.lzma.size() - position));
        if (decoder.GetDecodedBytes() != static_cast<int32_t>(payload.decodedSize) || decoder.GetErrorText() != nullptr)
        {
            state.SkipWithError("the payload did not decode");
            return;
        }
        decoder.Finish();
        benchmark::DoNotOptimize(decoder.GetBlocks().GetBlock(0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.decodedSize));
    state.counters["compressed"] = static_cast<double>(payload.lzma.size());
}
BENCHMARK(DecodeWebStreamPayload)->Unit(benchmark::kMillisecond);

void DecodeWholeWebStream(benchmark::State& state)
{
    const Payload& payload = GetPayload();
    for (auto _ : state)
    {
        WebStream* stream = new WebStream(nullptr, 0);
        stream->Retain();
        stream->AppendData(payload.stream.data(), payload.stream.size(), true);
        stream->WaitAndUpdate();
        if (!stream->IsReady())
        {
            stream->Release();
            state.SkipWithError("the stream did not decode");
            return;
        }
        stream->Release();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.decodedSize));
}
BENCHMARK(DecodeWholeWebStream)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs xz over the file with its output thrown away; false when it cannot be run or fails.
bool RunXz(const std::string& path)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char program[] = "xz";
    char format[] = "--format=lzma";
    char decompress[] = "-d";
    char toStdout[] = "-c";
    std::string file = path;
    char* arguments[] = {program, format, decompress, toStdout, &file[0], nullptr};
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "xz", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void DecodeWithXz(benchmark::State& state)
{
    const Payload& payload = GetPayload();
    std::string path = testfolder::TemporaryBase() + "/quarn-bench-XXXXXX";
    const int descriptor = mkstemp(&path[0]);
    if (descriptor < 0)
    {
        state.SkipWithError("no temporary file for the payload");
        return;
    }
    close(descriptor);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(payload.lzma.data()), static_cast<std::streamsize>(payload.lzma.size()));

    if (!RunXz(path))
    {
        unlink(path.c_str());
        state.SkipWithError("xz could not be run: the comparison is skipped");
        return;
    }
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        if (!RunXz(path))
        {
            state.SkipWithError("xz failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    unlink(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.decodedSize));
}
BENCHMARK(DecodeWithXz)->Unit(benchmark::kMillisecond)->UseManualTime();

const std::vector<uint8_t>& GetLargeChunkStream()
{
    static const std::vector<uint8_t> stream = [] {
        WebStreamPacker packer;
        packer.AddFile("CAB-large", std::vector<uint8_t>(IsSmokeRun() ? (8u << 20) : (512u << 20), 0));
        std::vector<uint8_t> packed;
        packer.Pack(packed);
        return packed;
    }();
    return stream;
}

void ReleaseWhileDecodingALargeChunk(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = GetLargeChunkStream();
    if (bytes.empty() || bytes.size() > WebStream::kChunkSize)
    {
        state.SkipWithError("the stream is not one chunk");
        return;
    }
    for (auto _ : state)
    {
        WebStream* stream = new WebStream(nullptr, 0);
        stream->Retain();
        stream->AppendData(bytes.data(), bytes.size(), true);
        while (stream->GetDecoder()->GetDecodedBytes() == 0)
            std::this_thread::yield();
        const auto start = std::chrono::steady_clock::now();
        stream->Release();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["compressed"] = static_cast<double>(bytes.size());
}
BENCHMARK(ReleaseWhileDecodingALargeChunk)->Unit(benchmark::kMillisecond)->UseManualTime();
} // namespace

BENCHMARK_MAIN();
