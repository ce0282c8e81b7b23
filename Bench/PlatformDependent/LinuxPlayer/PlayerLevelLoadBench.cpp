// How long a game waits for Application.LoadLevel of a big level, end to end in the real player:
// a game written with the project's own writer whose first level holds a kept driver script
// (PlayerLevelLoad.cs) and whose second holds N game objects, each with its Transform; loaded, the
// scene has N + 1 game objects, one with a script. The release player runs it in batch mode as a
// process of its own; the driver walks from the first level into the big one and back, timing
// each walk in from its LoadLevel call to OnLevelWasLoaded and to its next Update (medians of the
// timed walks, the first walks being warm-up). N is 1,000, 10,000 and 100,000: a load whose cost
// grows linearly costs the same per object in each.
//
// Beside it, in the same run, the yardstick: the same level file opened from disk and every object
// in it read with the transfer alone, each created as the loading thread creates it, with none of
// the integration (no instance-ID map, no awake, no scene).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/ResourceImage.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/DemoGame/DemoGameWriter.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

extern char** environ;

namespace
{
const char kLevelBenchAssemblyName[] = "LevelLoadBenchGame.dll";
// Walks into the big level that only warm the player up (first reads of the files, first calls
// into the script), then the timed ones.
const int kWarmUpWalks = 2;

bool IsLevelBenchSmokeRun()
{
    return std::getenv("QUARN_BENCH_SMOKE") != nullptr;
}

int TimedWalks(int objectCount)
{
    if (IsLevelBenchSmokeRun())
        return 1;
    return objectCount >= 100000 ? 5 : 15;
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// The big level: objectCount root game objects, each with its Transform, at local IDs 1, 2 ...
bool WriteBigLevel(const std::string& path, int objectCount)
{
    SerializedFileWriter file;
    std::vector<GameObject*> made;
    made.reserve(static_cast<size_t>(objectCount));
    bool added = true;
    for (int i = 0; i < objectCount && added; ++i)
    {
        GameObject* gameObject = CreateGameObject("Object " + std::to_string(i), {"Transform"});
        made.push_back(gameObject);
        added = gameObject != nullptr && file.AddObject(*gameObject, 1 + 2 * i) &&
                file.AddObject(*gameObject->GetComponentAtIndex(0), 2 + 2 * i);
    }
    const bool written = added && file.WriteToFile(path);
    for (GameObject* gameObject : made)
        DestroyObjectImmediate(gameObject);
    return written;
}

// The player the games run: the built one, or QUARN_LEVEL_BENCH_PLAYER (an earlier build kept aside,
// measured in the same run as the current one).
std::string PlayerToRun()
{
    const char* other = std::getenv("QUARN_LEVEL_BENCH_PLAYER");
    return other != nullptr && other[0] != '\0' ? std::string(other) : std::string(QUARN_PLAYER_EXECUTABLE);
}

// One game per level size, written once per run into a folder of its own: the player (a hard link
// or copy of the built one) beside its data folder.
struct LevelBenchGame
{
    std::string root;
    std::string player;
    std::string dataFolder;
    std::string error;

    explicit LevelBenchGame(int objectCount)
    {
        root = testfolder::MakeTemporaryFolder("quarn-playerlevelbench");
        if (root.empty() || !StartEngineForWriting())
        {
            error = "no folder or engine to write the game with";
            return;
        }
        player = root + "/Game/QuarnPlayer";
        dataFolder = root + "/Game/QuarnPlayer_Data";
        std::error_code failed;
        std::filesystem::create_directories(root + "/Game", failed);
        const std::string built = PlayerToRun();
        std::filesystem::create_hard_link(built, player, failed);
        if (failed)
            std::filesystem::copy_file(built, player, failed);
        if (failed)
        {
            error = "the player could not be placed: " + failed.message();
            return;
        }
        DemoGameDescription description;
        description.runtimeLibraryFile = QUARN_MONO_RUNTIME_FILE;
        description.managedAssemblyFiles = {QUARN_ENGINE_ASSEMBLY_FILE, QUARN_LEVEL_BENCH_ASSEMBLY_FILE};
        description.gameAssemblyNames = {kLevelBenchAssemblyName};
        description.companyName = "Quarn Bench";
        description.productName = "Level Load";
        description.displayResolutionDialog = 0;
        description.scripts.push_back({"LevelLoadDriver", "LevelLoadBench", kLevelBenchAssemblyName});
        SceneGameObject driver;
        driver.name = "Driver";
        SceneBehaviour behaviour;
        behaviour.script = 0;
        driver.behaviours.push_back(behaviour);
        description.firstScene.push_back(driver);
        if (!WriteDemoGame(dataFolder, description) ||
            !WriteBigLevel(dataFolder + "/" + GetLevelFileName(0), objectCount))
            error = "the game could not be written";
    }
    ~LevelBenchGame() { testfolder::RemoveFolder(root); }

    std::string LevelPath() const { return dataFolder + "/" + GetLevelFileName(0); }
};

LevelBenchGame& GameOfSize(int objectCount)
{
    static std::map<int, std::unique_ptr<LevelBenchGame>> s_Games;
    std::unique_ptr<LevelBenchGame>& game = s_Games[objectCount];
    if (game == nullptr)
        game = std::make_unique<LevelBenchGame>(objectCount);
    return *game;
}

int ObjectCountOf(const benchmark::State& state)
{
    return static_cast<int>(state.range(0));
}

// Runs the player over the game until it quits; false when it did not end with 0. Its log (the
// data folder's "output_log.txt", then its standard output) lands in `log`.
bool RunPlayer(const LevelBenchGame& game, int walks, std::string& log)
{
    std::vector<std::string> arguments = {game.player, "-batchmode"};
    std::vector<std::string> variables = {"QUARN_LEVEL_BENCH_ROUNDS=" + std::to_string(walks),
                                          "SDL_AUDIODRIVER=dummy",
                                          "XDG_CONFIG_HOME=" + game.root + "/config",
                                          "XDG_DATA_HOME=" + game.root + "/data",
                                          "XDG_CACHE_HOME=" + game.root + "/cache",
                                          "ASAN_OPTIONS=detect_leaks=0"};
    // The first of a name wins, so the benchmark's own come first.
    for (char** variable = environ; *variable != nullptr; ++variable)
        variables.push_back(*variable);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(&variable[0]);
    envp.push_back(nullptr);

    const std::string outputPath = game.root + "/run.stdout";
    const std::string errorPath = game.root + "/run.stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const bool spawned = posix_spawn(&pid, game.player.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (!spawned || waitpid(pid, &status, 0) != pid)
        return false;
    log = ReadWholeFile(game.dataFolder + "/output_log.txt") + ReadWholeFile(outputPath);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        std::fprintf(stderr, "The player ended badly:\n%s%s\n", log.c_str(), ReadWholeFile(errorPath).c_str());
        return false;
    }
    return true;
}

// The (to OnLevelWasLoaded, to Update) milliseconds of every walk the driver logged, in order.
std::vector<std::pair<double, double>> LoggedWalks(const std::string& log)
{
    std::vector<std::pair<double, double>> walks;
    const std::string marker = "Level load bench: loaded ";
    for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1))
    {
        const char* text = log.c_str() + at + marker.size();
        char* end = nullptr;
        const double loaded = std::strtod(text, &end);
        const char* update = std::strstr(end, "update ");
        if (update == nullptr)
            break;
        walks.emplace_back(loaded, std::strtod(update + 7, nullptr));
    }
    return walks;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

// The level sizes; the smoke run of a test build tries one small level only.
void LevelSizes(benchmark::internal::Benchmark* benchmark)
{
    if (IsLevelBenchSmokeRun())
    {
        benchmark->Arg(100);
        return;
    }
    for (int count : {1000, 10000, 100000})
        benchmark->Arg(count);
}

// state.range(0): the big level's game objects (besides the kept driver).
void BM_PlayerLoadLevel(benchmark::State& state)
{
    const int objectCount = ObjectCountOf(state);
    LevelBenchGame& game = GameOfSize(objectCount);
    if (!game.error.empty())
    {
        state.SkipWithError(game.error.c_str());
        return;
    }
    const int timed = TimedWalks(objectCount);
    std::vector<double> toLoaded;
    std::vector<double> toUpdate;
    for (auto _ : state)
    {
        std::string log;
        if (!RunPlayer(game, kWarmUpWalks + timed, log))
        {
            state.SkipWithError("the player did not run the game to its end");
            return;
        }
        const std::vector<std::pair<double, double>> walks = LoggedWalks(log);
        if (static_cast<int>(walks.size()) != kWarmUpWalks + timed)
        {
            std::fprintf(stderr, "%s\n", log.c_str());
            state.SkipWithError("the driver did not log every walk");
            return;
        }
        for (size_t i = kWarmUpWalks; i < walks.size(); ++i)
        {
            toLoaded.push_back(walks[i].first);
            toUpdate.push_back(walks[i].second);
        }
        state.SetIterationTime(Median(toLoaded) * 1e-3);
    }
    const double loaded = Median(toLoaded);
    state.counters["game_objects"] = objectCount + 1;
    state.counters["ms_to_OnLevelWasLoaded"] = loaded;
    state.counters["ms_to_Update"] = Median(toUpdate);
    state.counters["us_per_object"] = loaded * 1e3 / (objectCount + 1);
    state.counters["walks"] = static_cast<double>(toLoaded.size());
}
BENCHMARK(BM_PlayerLoadLevel)->Apply(LevelSizes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The yardstick: every object of the same level file read from disk with the transfer alone.
void BM_TransferReadOfLevelObjects(benchmark::State& state)
{
    const int objectCount = ObjectCountOf(state);
    LevelBenchGame& game = GameOfSize(objectCount);
    if (!game.error.empty())
    {
        state.SkipWithError(game.error.c_str());
        return;
    }
    // Instance IDs far above any the writer's engine gave out; the objects never enter the map.
    const int32_t kFirstInstanceID = 1 << 28;
    std::vector<Object*> read;
    read.reserve(static_cast<size_t>(2 * objectCount));
    int64_t objects = 0;
    for (auto _ : state)
    {
        SerializedFile file;
        if (!file.InitializeRead(game.LevelPath(), ResourceImageGroup(), 16384, 2, 0))
        {
            state.SkipWithError("the level file did not open");
            return;
        }
        std::vector<int32_t> localIDs;
        file.GetAllObjectIDs(localIDs);
        int32_t instanceID = kFirstInstanceID;
        for (int32_t localID : localIDs)
        {
            Object* object = nullptr;
            file.ReadObject(localID, instanceID, kCreateObjectFromNonMainThread, true, nullptr, nullptr, object);
            instanceID += 2;
            read.push_back(object);
        }
        state.PauseTiming();
        objects += static_cast<int64_t>(read.size());
        for (Object* object : read)
            DeleteObject(object);
        read.clear();
        state.ResumeTiming();
    }
    state.counters["game_objects"] = objectCount;
    state.counters["per_game_object"] = benchmark::Counter(
        static_cast<double>(objectCount) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(objects);
}
BENCHMARK(BM_TransferReadOfLevelObjects)->Apply(LevelSizes)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
