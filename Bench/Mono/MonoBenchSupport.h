#pragma once

// What the scripting benchmarks share: the runtime started from a data folder laid out as a
// game's (Bench/Mono/CMakeLists.txt makes one per benchmark), the benchmark's script assembly
// loaded by a MonoManager as the player loads it, the smoke run's small worlds, and the per-item
// counters. The runtime starts once per process, so each benchmark executable calls
// StartRuntimeFromDataFolder once.

#include <benchmark/benchmark.h>

#include <string>

#include "Runtime/Mono/MonoTypes.h"

namespace monobench
{
// `fullCount`, or a hundred in the smoke run every test build makes of each benchmark.
int BenchObjectCount(int fullCount);

// Makes this thread the main thread, points the player's executable path at the game whose data
// folder this is (the engine finds its data from it) and starts the runtime from that folder.
// False, with the loader's account on stderr, when the runtime did not start.
bool StartRuntimeFromDataFolder(const std::string& dataFolder);

// StartRuntimeFromDataFolder, then the engine as the player starts it: the runtime's classes and
// hooks (the script-component hooks among them) before the engine, then the engine with its
// graphics side, relative paths from the data folder. False, with a line on stderr, when any step
// fails.
bool StartEngineFromDataFolder(const std::string& dataFolder);

// A MonoManager with the engine's assembly and the benchmark's script assembly, installed as the
// game's; the script assembly's image, or null (reported on stderr).
MonoImage* LoadBenchScriptAssembly(const std::string& assemblyName);

// The time per item as the counter `name`, from the items handled in each iteration.
void ReportPerItem(benchmark::State& state, const char* name, double itemsPerIteration);
} // namespace monobench
