// A large download over loopback from the tests' own web server: through WWW (libcurl on the
// download's transfer thread, into its receive buffer) against the curl command line fetching the
// same URL to /dev/null, and through WWW with a "Content-Length" (the buffer is sized once)
// against without one (chunked: the buffer grows as bytes arrive). 100 MB; 1 MB in the smoke run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "Runtime/Network/WWWCurl.h"
#include "Tests/Network/WebTestServer.h"

namespace
{
size_t DownloadBytes()
{
    return getenv("QUARN_BENCH_SMOKE") != nullptr ? 1u << 20 : 100u * 1000u * 1000u;
}

webtest::WebTestServer& Server()
{
    static std::unique_ptr<webtest::WebTestServer> server;
    if (!server)
    {
        setenv("QUARN_SOURCE_DIR", QUARN_BENCH_SOURCE_DIR, 0);
        server.reset(new webtest::WebTestServer("/nonexistent"));
    }
    return *server;
}

void DownloadThroughWWW(benchmark::State& state, const char* route)
{
    InstallWWWCurl();
    const std::string url = Server().URL(std::string(route) + std::to_string(DownloadBytes()));
    for (auto _ : state)
    {
        WWW* download = WWW::Create(url.c_str(), nullptr, 0, WWWHeaders(), false, 0);
        download->Retain();
        download->WaitUntilDone();
        if (download->GetError() != nullptr || download->GetSize() != DownloadBytes())
            state.SkipWithError("the download failed");
        download->Release();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(DownloadBytes()));
}

void BM_WWWDownloadWithLength(benchmark::State& state)
{
    DownloadThroughWWW(state, "/fixed/");
}
BENCHMARK(BM_WWWDownloadWithLength)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WWWDownloadWithoutLength(benchmark::State& state)
{
    DownloadThroughWWW(state, "/chunked/");
}
BENCHMARK(BM_WWWDownloadWithoutLength)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: the curl program on the same URL, its process start included.
void BM_CurlCommandLineWithLength(benchmark::State& state)
{
    if (!webtest::HasProgram("curl"))
    {
        state.SkipWithError("curl is not installed (Tools/install-deps.sh)");
        return;
    }
    const std::string command = "curl -s -o /dev/null '" + Server().URL("/fixed/" + std::to_string(DownloadBytes())) + "'";
    for (auto _ : state)
    {
        if (system(command.c_str()) != 0)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(DownloadBytes()));
}
BENCHMARK(BM_CurlCommandLineWithLength)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
