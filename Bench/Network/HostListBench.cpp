// Reading a master server's answer of 1,000 hosts into the host list, against copying the same
// bytes with memcpy (the floor any reader of them stands on).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "External/NetworkPeer/LightweightDatabase.h"
#include "External/NetworkPeer/NetworkBitStream.h"
#include "Runtime/Network/MasterServerInterface.h"

namespace
{
// Every per-host value below is derived from an index of 0 to 999, so changing this count moves
// the address and port ranges too.
const int kHosts = 1000;

// Fills a table in memory, serialises it and hands back the bytes. The contents depend on nothing
// but the row index, so both benchmarks work on identical input.
std::vector<uint8_t> ThousandHostResult()
{
    DatabaseTable table;
    table.name = "benchmark game";
    // The cells of each row below are given in this column order, so the two lists must change
    // together.
    table.columns = {{"NAT", kDatabaseNumber},          {"Game name", kDatabaseText},
                     {"Connected players", kDatabaseNumber}, {"Player limit", kDatabaseNumber},
                     {"Password protected", kDatabaseNumber}, {"IP address", kDatabaseBinary},
                     {"Port", kDatabaseNumber},         {"Comment", kDatabaseText},
                     {"GUID", kDatabaseText}};
    for (int i = 0; i < kHosts; ++i)
    {
        std::string addresses(32, '\0');
        std::string first = "192.168.1." + std::to_string(i % 250 + 1);
        std::string second = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        memcpy(&addresses[0], first.data(), first.size());
        memcpy(&addresses[16], second.data(), second.size());
        DatabaseRow row;
        row.rowId = (uint32_t)i + 1;
        // Players stay at 0 to 15, under the limit of 16, and ports run from 25000 to 25999,
        // within 16 bits.
        row.cells = {DatabaseCell::Number(i % 2),
                     DatabaseCell::Text("Game number " + std::to_string(i)),
                     DatabaseCell::Number(i % 16),
                     DatabaseCell::Number(16),
                     DatabaseCell::Number(0),
                     DatabaseCell::Binary(addresses),
                     DatabaseCell::Number(25000 + i),
                     DatabaseCell::Text("a comment of moderate length"),
                     DatabaseCell::Text(std::to_string(0x1234567890ull + (uint64_t)i))};
        table.rows.push_back(row);
    }
    NetworkBitStream stream;
    WriteDatabaseTable(stream, table);
    // Copied out because the stream and its buffer end with this function.
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

void BM_ReadHostList1000(benchmark::State& state)
{
    std::vector<uint8_t> bytes = ThousandHostResult();
    for (auto _ : state)
    {
        // Made anew in each iteration, so the list's allocations and destruction count towards the
        // time.
        std::vector<HostData> hosts;
        bool read = ReadHostList(bytes.data(), bytes.size(), "benchmark game", hosts);
        if (!read || hosts.size() != (size_t)kHosts)
            state.SkipWithError("the result did not read back");
        benchmark::DoNotOptimize(hosts.data());
    }
    // Both benchmarks report bytes over the same input size, which makes their throughput directly
    // comparable.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
    state.counters["bytes"] = (double)bytes.size();
}
BENCHMARK(BM_ReadHostList1000);

void BM_MemcpyHostListBytes(benchmark::State& state)
{
    std::vector<uint8_t> bytes = ThousandHostResult();
    // Allocated before the loop, so the baseline times the copy alone.
    std::vector<uint8_t> copy(bytes.size());
    for (auto _ : state)
    {
        memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
}
BENCHMARK(BM_MemcpyHostListBytes);
} // namespace

BENCHMARK_MAIN();
