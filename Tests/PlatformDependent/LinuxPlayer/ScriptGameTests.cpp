// C# test games run by the batch-mode player: scenes written by the test writer whose game
// objects carry script behaviours of the test assembly (Managed/*.cs) with their script fields'
// values. Each game checks what it can see itself and reports through the log ("PASS ...",
// "FAIL ...", "EVENT <who> <what>" for the callbacks whose order the test checks), then quits the
// player; the tests check the log, the order of the events and the exit code.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Tests/PlatformDependent/Linux/LinuxTestSupport.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tests/TestSupport/CraftedBundle.h"
#include "Tests/TestSupport/PNGReader.h"
#include "Tools/DemoGame/DemoGameWriter.h"

namespace
{
using linuxtest::ReadFile;
using playertest::Contains;
using playertest::CountOf;
using playertest::ExpectLinesInOrder;
using playertest::kGameTimeout;
using playertest::kGardenScriptsAssemblyName;
using playertest::PlayerProcess;
using playertest::RunResult;

const char kScriptNamespace[] = "ScriptGames";

// A test game's scene and scripts, built object by object.
class ScriptGame
{
public:
    // The game object's index in the scene.
    int AddObject(const std::string& name, int parent = -1, bool active = true)
    {
        SceneGameObject object;
        object.name = name;
        object.parent = parent;
        object.active = active;
        m_Description.firstScene.push_back(object);
        return static_cast<int>(m_Description.firstScene.size()) - 1;
    }

    // A script behaviour of the test assembly's class on the object; its index on the object.
    int AddBehaviour(int object, const std::string& className, std::vector<ScriptField> fields = {},
                     bool enabled = true)
    {
        SceneBehaviour behaviour;
        behaviour.script = Script(className);
        behaviour.enabled = enabled;
        behaviour.fields = std::move(fields);
        std::vector<SceneBehaviour>& behaviours = m_Description.firstScene[object].behaviours;
        behaviours.push_back(behaviour);
        return static_cast<int>(behaviours.size()) - 1;
    }

    // The script asset of the class, added on first use.
    int Script(const std::string& className)
    {
        for (size_t i = 0; i < m_Description.scripts.size(); ++i)
        {
            if (m_Description.scripts[i].className == className)
                return static_cast<int>(i);
        }
        m_Description.scripts.push_back({className, kScriptNamespace, kGardenScriptsAssemblyName});
        return static_cast<int>(m_Description.scripts.size()) - 1;
    }

    DemoGameDescription& Description() { return m_Description; }

private:
    DemoGameDescription m_Description = PlayableScriptGame();

    static DemoGameDescription PlayableScriptGame()
    {
        DemoGameDescription description;
        description.runtimeLibraryFile = QUARN_MONO_RUNTIME_FILE;
        description.managedAssemblyFiles = {QUARN_ENGINE_ASSEMBLY_FILE, QUARN_TEST_GAME_ASSEMBLY_FILE};
        description.gameAssemblyNames = {kGardenScriptsAssemblyName};
        return description;
    }
};

struct GameRun
{
    RunResult result;
    std::string log;
    // The text after "EVENT " of each event line, in order.
    std::vector<std::string> events;
};

std::vector<std::string> EventsOf(const std::string& log)
{
    std::vector<std::string> events;
    std::istringstream lines(log);
    std::string line;
    const std::string marker = "EVENT ";
    while (std::getline(lines, line))
    {
        if (line.compare(0, marker.size(), marker) != 0)
            continue;
        std::string event = line.substr(marker.size());
        // The console line may carry the source file after the message.
        const size_t file = event.find(" (Filename:");
        if (file != std::string::npos)
            event.erase(file);
        events.push_back(event);
    }
    return events;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Each event of `expected` happens, in this order (others may come between).
void ExpectEventsInOrder(const std::vector<std::string>& events, const std::vector<std::string>& expected)
{
    size_t position = 0;
    for (const std::string& event : expected)
    {
        while (position < events.size() && events[position] != event)
            ++position;
        ASSERT_LT(position, events.size()) << "\"" << event << "\" missing or out of order in:\n" << Joined(events);
        ++position;
    }
}

// No event starting with `prefix` comes before the event `until`.
void ExpectNoEventBefore(const std::vector<std::string>& events, const std::string& prefix, const std::string& until)
{
    for (const std::string& event : events)
    {
        if (event == until)
            return;
        EXPECT_NE(0, event.compare(0, prefix.size(), prefix))
            << "\"" << event << "\" came before \"" << until << "\" in:\n" << Joined(events);
    }
    ADD_FAILURE() << "\"" << until << "\" missing in:\n" << Joined(events);
}

// The lines the game reported as failed checks.
std::string FailedChecks(const std::string& log)
{
    std::istringstream lines(log);
    std::string line;
    std::string failed;
    while (std::getline(lines, line))
    {
        if (line.compare(0, 5, "FAIL ") == 0)
            failed += line + "\n";
    }
    return failed;
}

class ScriptGameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Root.Path().empty());
        ASSERT_TRUE(playertest::StartGameWriterOnce());
        m_GameFolder = m_Root.Join("Game");
        m_Player = m_GameFolder + "/QuarnPlayer";
        m_DataFolder = m_GameFolder + "/QuarnPlayer_Data";
        std::filesystem::create_directories(m_Root.Join("config"));
        const std::string placed = playertest::PlacePlayerExecutable(m_Player);
        ASSERT_TRUE(placed.empty()) << placed;
    }

    // Writes the game, runs it in batch mode until it quits itself and collects its log.
    GameRun Run(const DemoGameDescription& description)
    {
        GameRun run;
        std::filesystem::remove_all(m_DataFolder);
        if (!WriteDemoGame(m_DataFolder, description))
        {
            ADD_FAILURE() << "the game could not be written";
            return run;
        }
        const std::string output = m_Root.Join("run.stdout");
        const std::string errors = m_Root.Join("run.stderr");
        // The runtime does not free all it allocated at exit; the leak check would fail every run.
        PlayerProcess process(m_Player, {"-batchmode"},
                              {"XDG_CONFIG_HOME=" + m_Root.Join("config"), "ASAN_OPTIONS=detect_leaks=0"}, output,
                              errors);
        EXPECT_TRUE(process.Started());
        run.result = process.Wait(kGameTimeout);
        run.log = ReadFile(m_DataFolder + "/output_log.txt");
        run.events = EventsOf(run.log);
        return run;
    }

    // The game quit itself after its own checks, all of which passed, and the player ended well.
    static void ExpectGamePassed(const GameRun& run, const std::string& game)
    {
        EXPECT_TRUE(run.result.exited) << "signal " << run.result.signal << "\n" << run.log;
        EXPECT_EQ(0, run.result.exitCode) << run.log;
        EXPECT_TRUE(Contains(run.log, "GAME PASSED " + game)) << "failed checks:\n"
                                                                << FailedChecks(run.log) << "log:\n"
                                                                << run.log;
        EXPECT_EQ("", FailedChecks(run.log));
        ExpectLinesInOrder(run.log, {"Quit requested by a script after ", "Player shut down\n"});
        EXPECT_FALSE(Contains(run.log, "AddressSanitizer")) << run.log;
        EXPECT_FALSE(Contains(run.log, "Native stacktrace")) << run.log;
    }

    linuxtest::TemporaryFolder m_Root;
    std::string m_GameFolder;
    std::string m_Player;
    std::string m_DataFolder;
};

TEST_F(ScriptGameTest, LifecycleCallbacksComeInOrderAndAtTheirTimes)
{
    ScriptGame game;
    const int director = game.AddObject("Director");
    const int alpha = game.AddObject("Alpha");
    const int sleeper = game.AddObject("Sleeper", -1, false);
    const int quiet = game.AddObject("Quiet");
    const int dormant = game.AddObject("Dormant");
    const int ticker = game.AddObject("Ticker");
    // Behaviours that cannot run: a script naming no class of the assembly, and no script at all.
    const int broken = game.AddObject("Broken");
    game.AddBehaviour(broken, "NoSuchScript");
    game.Description().firstScene[broken].behaviours.push_back(SceneBehaviour());
    game.AddBehaviour(alpha, "LifecycleProbe", {{"label", MakeString("Alpha")}});
    game.AddBehaviour(sleeper, "LifecycleProbe", {{"label", MakeString("Sleeper")}});
    game.AddBehaviour(quiet, "QuietProbe", {{"label", MakeString("Quiet")}});
    game.AddBehaviour(dormant, "LifecycleProbe", {{"label", MakeString("Dormant")}}, false);
    game.AddBehaviour(ticker, "LifecycleProbe", {{"label", MakeString("Ticker")}});
    game.AddBehaviour(director, "LifecycleDirector",
                      {{"alpha", MakeReference("GameObject", GameObjectReference(alpha))},
                       {"alphaProbe", MakeReference("LifecycleProbe", BehaviourReference(alpha, 0))},
                       {"sleeper", MakeReference("GameObject", GameObjectReference(sleeper))},
                       {"sleeperProbe", MakeReference("LifecycleProbe", BehaviourReference(sleeper, 0))},
                       {"dormant", MakeReference("LifecycleProbe", BehaviourReference(dormant, 0))},
                       {"quiet", MakeReference("GameObject", GameObjectReference(quiet))},
                       {"quietProbe", MakeReference("QuietProbe", BehaviourReference(quiet, 0))},
                       {"ticker", MakeReference("LifecycleProbe", BehaviourReference(ticker, 0))}});

    const GameRun run = Run(game.Description());
    ExpectGamePassed(run, "Lifecycle");
    EXPECT_TRUE(
        Contains(run.log, "The class defined in script file named 'NoSuchScript' does not match the file name!"))
        << run.log;
    // The warning names the game object that carries the behaviour.
    EXPECT_TRUE(Contains(run.log, "The referenced script on this Behaviour is missing! (game object \"Broken\")"))
        << run.log;
    const std::vector<std::string>& events = run.events;
    // Loaded with the scene: a script with OnEnable gets Awake and OnEnable while the scene loads;
    // one without gets Awake in the first pass of delayed calls, where every Awake precedes
    // every Start; then the updates.
    ExpectEventsInOrder(events, {"Alpha Awake", "Alpha OnEnable", "Quiet Awake", "Alpha Start", "Alpha Update",
                                 "Alpha LateUpdate"});
    ExpectEventsInOrder(events, {"Alpha OnEnable", "Dormant Awake", "Alpha Start"});
    ExpectEventsInOrder(events, {"Quiet Awake", "Quiet Start"});
    ExpectEventsInOrder(events, {"Ticker Start", "Ticker FixedUpdate"});
    // Added by code: Awake and OnEnable inside AddComponent, Start later.
    ExpectEventsInOrder(events, {"Director AddComponent begin", "Added Awake", "Added OnEnable",
                                 "Director AddComponent end", "Added Start", "Added Update"});
    // An inactive object's behaviour gets nothing until activated, then Awake and OnEnable at once.
    ExpectNoEventBefore(events, "Sleeper ", "Director activate Sleeper begin");
    ExpectEventsInOrder(events, {"Director activate Sleeper begin", "Sleeper Awake", "Sleeper OnEnable",
                                 "Director activate Sleeper end", "Sleeper Start", "Sleeper Update"});
    // A disabled behaviour had its Awake with the scene; enabling gives OnEnable, then Start.
    ExpectNoEventBefore(events, "Dormant OnEnable", "Director enable Dormant begin");
    ExpectEventsInOrder(events, {"Director enable Dormant begin", "Dormant OnEnable", "Director enable Dormant end",
                                 "Dormant Start", "Dormant Update"});
    ExpectEventsInOrder(events,
                        {"Director deactivate Alpha begin", "Alpha OnDisable", "Director deactivate Alpha end"});
    ExpectEventsInOrder(events, {"Director destroy Added begin", "Added OnDisable", "Added OnDestroy",
                                 "Director destroy Added end"});
    // Destroy disables at once and destroys in a later pass.
    ExpectEventsInOrder(events, {"Director destroy Quiet begin", "Quiet OnDisable", "Director destroy Quiet end",
                                 "Quiet OnDestroy"});
    ExpectEventsInOrder(events, {"Director OnApplicationQuit"});
}

TEST_F(ScriptGameTest, EngineMessagesAndSendMessageReachScriptMethodsWithConvertedArguments)
{
    ScriptGame game;
    const int sender = game.AddObject("Sender");
    const int receiver = game.AddObject("Receiver");
    const int sleepy = game.AddObject("Sleepy", -1, false);
    const int parent = game.AddObject("Parent");
    const int child = game.AddObject("Child", parent);
    game.AddBehaviour(receiver, "MessageReceiver", {{"label", MakeString("Receiver")}});
    game.AddBehaviour(receiver, "SecondReceiver", {}, false);
    game.AddBehaviour(sleepy, "MessageReceiver", {{"label", MakeString("Sleepy")}});
    game.AddBehaviour(parent, "MessageReceiver", {{"label", MakeString("Parent")}});
    game.AddBehaviour(child, "MessageReceiver", {{"label", MakeString("Child")}});
    game.AddBehaviour(sender, "MessageSender",
                      {{"receiverObject", MakeReference("GameObject", GameObjectReference(receiver))},
                       {"receiver", MakeReference("MessageReceiver", BehaviourReference(receiver, 0))},
                       {"second", MakeReference("SecondReceiver", BehaviourReference(receiver, 1))},
                       {"sleepyObject", MakeReference("GameObject", GameObjectReference(sleepy))},
                       {"sleepy", MakeReference("MessageReceiver", BehaviourReference(sleepy, 0))},
                       {"parentObject", MakeReference("GameObject", GameObjectReference(parent))},
                       {"parent", MakeReference("MessageReceiver", BehaviourReference(parent, 0))},
                       {"childObject", MakeReference("GameObject", GameObjectReference(child))},
                       {"child", MakeReference("MessageReceiver", BehaviourReference(child, 0))}});

    const GameRun run = Run(game.Description());
    ExpectGamePassed(run, "Messages");
    // A method of two parameters cannot take a message's one value.
    EXPECT_TRUE(Contains(run.log, "Failed to call function TakeTwo of class MessageReceiver\n"
                                  "Calling function TakeTwo with 1 parameter but the function requires 2."))
        << run.log;
    // The quit reaches every active game object's scripts, the inactive one's not.
    ExpectEventsInOrder(run.events, {"Receiver OnApplicationQuit"});
    ExpectEventsInOrder(run.events, {"Parent OnApplicationQuit"});
    ExpectEventsInOrder(run.events, {"Child OnApplicationQuit"});
    EXPECT_FALSE(Contains(run.log, "EVENT Sleepy")) << run.log;
}

TEST_F(ScriptGameTest, CoroutinesAndInvokesResumeWhenTheirYieldsAsk)
{
    ScriptGame game;
    const int probe = game.AddObject("Coroutines");
    const int runner = game.AddObject("Runner");
    game.AddBehaviour(runner, "CoroutineRunner");
    game.AddBehaviour(probe, "CoroutineProbe",
                      {{"runnerObject", MakeReference("GameObject", GameObjectReference(runner))},
                       {"runner", MakeReference("CoroutineRunner", BehaviourReference(runner, 0))}});

    const GameRun run = Run(game.Description());
    ExpectGamePassed(run, "Coroutines");
    EXPECT_TRUE(Contains(run.log, "Another coroutine is already waiting for this coroutine!\n"
                                  "Currently only one coroutine can wait for another coroutine!"))
        << run.log;
    EXPECT_TRUE(Contains(run.log,
                         "Coroutine 'Loop' couldn't be started because the the game object 'Runner' is inactive!"))
        << run.log;
    // Batch mode renders no frame, so a wait for the end of one never ends: the script's author is
    // told, once however many coroutines wait.
    EXPECT_EQ(1u, CountOf(run.log, "A coroutine waits for WaitForEndOfFrame, which never comes in batch mode"))
        << run.log;
}

TEST_F(ScriptGameTest, ScriptsSearchTheHierarchyAndSeeMissingScriptsAsNull)
{
    ScriptGame game;
    auto marked = [&game](const std::string& name, int parent, bool active, const std::string& label) {
        const int object = game.AddObject(name, parent, active);
        game.AddBehaviour(object, "SearchMarker", {{"label", MakeString(label)}});
        return object;
    };
    const int root = marked("Root", -1, true, "root");
    const int a = marked("A", root, true, "a");
    const int a1 = marked("A1", a, false, "a1");
    marked("A1x", a1, true, "a1x");
    marked("A2", a, true, "a2");
    const int b = marked("B", root, false, "b");
    const int c = game.AddObject("C", root);
    marked("C1", c, true, "c1");
    const int broken = game.AddObject("Broken");
    game.AddBehaviour(broken, "NoSuchScript");
    game.AddBehaviour(broken, "SearchMarker", {{"label", MakeString("broken")}});
    game.AddBehaviour(game.AddObject("Searches"), "ComponentSearchProbe",
                      {{"root", MakeReference("GameObject", GameObjectReference(root))},
                       {"a", MakeReference("GameObject", GameObjectReference(a))},
                       {"a1", MakeReference("GameObject", GameObjectReference(a1))},
                       {"b", MakeReference("GameObject", GameObjectReference(b))},
                       {"c", MakeReference("GameObject", GameObjectReference(c))},
                       {"broken", MakeReference("GameObject", GameObjectReference(broken))}});

    const GameRun run = Run(game.Description());
    ExpectGamePassed(run, "ComponentSearch");
    // A refused AddComponent names the class the script passed.
    const std::string refusal = ". The script needs to derive from MonoBehaviour!";
    ExpectLinesInOrder(run.log, {"SEARCH AddComponent of PlainThing", "Can't add script behaviour PlainThing" + refusal,
                                 "SEARCH AddComponent of SettingsAsset",
                                 "Can't add script behaviour SettingsAsset" + refusal});
    EXPECT_FALSE(Contains(run.log, "Can't add script behaviour . ")) << run.log;
}

TEST_F(ScriptGameTest, InvokeRepeatingDueAtOnceCountsItsCadenceFromTheFirstCall)
{
    ScriptGame game;
    game.AddBehaviour(game.AddObject("Cadence"), "InvokeCadenceProbe");

    const GameRun run = Run(game.Description());
    ExpectGamePassed(run, "InvokeCadence");
}

// The fields of ScriptGames.FieldProbe in declaration order (base class first), with the values
// its checks expect. `converted` stores what a newer script no longer declares and leaves out
// what it added: only the converting reader, which matches fields by name, can read that.
std::vector<ScriptField> FieldProbeFields(int self, int target, bool converted)
{
    const std::vector<ScriptField> pairLayout = {{"a", MakeInt(0)}, {"b", MakeString("")}};
    auto pair = [](int a, const std::string& b) {
        return MakeObject("Pair", {{"a", MakeInt(a)}, {"b", MakeString(b)}});
    };
    std::vector<ScriptField> fields = {
        {"baseNumber", MakeInt(17)},
        {"flag", MakeBool(true)},
        {"small", MakeByte(200)},
        {"number", MakeInt(-123456)},
        {"ratio", MakeFloat(0.5f)},
        {"precise", MakeDouble(0.1)},
        {"title", MakeString("Grüße aus Zürich ✓")},
        {"point2", MakeVector2(1.5f, -2.0f)},
        {"point3", MakeVector3(1.0f, 2.0f, 3.0f)},
        {"point4", MakeVector4(4.0f, 5.0f, 6.0f, 7.0f)},
        {"turn", MakeQuaternion(0.0f, 0.6f, 0.0f, 0.8f)},
        {"area", MakeRect(10.0f, 20.0f, 30.0f, 40.0f)},
        {"tint", MakeColor(0.25f, 0.5f, 0.75f, 1.0f)},
        {"matrix", MakeMatrix4x4({1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1})},
        {"layers", MakeLayerMask(0x80000101u)},
        {"mood", MakeByteEnum(2)},
        {"level", MakeIntEnum(10)},
        {"hidden", MakeInt(31)},
        {"numbers", MakeArray(ScriptValueKind::kInt, {MakeInt(3), MakeInt(1), MakeInt(4), MakeInt(1), MakeInt(5)})},
        {"ratios", MakeArray(ScriptValueKind::kFloat, {MakeFloat(0.25f), MakeFloat(-1.0f)})},
        {"names", MakeArray(ScriptValueKind::kString, {MakeString("alpha"), MakeString(""), MakeString("gamma")})},
        {"numberList", MakeArray(ScriptValueKind::kInt, {MakeInt(9), MakeInt(8)})},
        {"nameList", MakeArray(ScriptValueKind::kString, {MakeString("x")})},
        {"flags", MakeArray(ScriptValueKind::kBool, {MakeBool(true), MakeBool(false), MakeBool(true)})},
        {"bytes", MakeArray(ScriptValueKind::kByte, {MakeByte(1), MakeByte(2), MakeByte(255)})},
        {"points", MakeArray(ScriptValueKind::kVector3, {MakeVector3(1, 0, 0), MakeVector3(0, 1, 0)})},
        {"target", MakeReference("GameObject", GameObjectReference(target))},
        {"targetTransform", MakeReference("Transform", TransformReference(target))},
        {"buddy", MakeReference("FieldBuddy", BehaviourReference(target, 0))},
        {"targets",
         MakeReferenceArray("GameObject", {GameObjectReference(target), NullReference(), GameObjectReference(self)})},
        {"transforms", MakeReferenceArray("Transform", {TransformReference(self), TransformReference(target)})},
        {"pair", pair(5, "five")},
        {"pairs", MakeObjectArray("Pair", pairLayout, {pair(1, "one"), pair(2, "two")})},
        {"pairList", MakeObjectArray("Pair", pairLayout, {pair(3, "three")})},
        // Local ID 9999 is no object of the file.
        {"missing", MakeReference("GameObject", StoredReference(0, 9999))},
        // A game object stored in a field of class Transform.
        {"wrongClass", MakeReference("Transform", GameObjectReference(target))},
        {"afterAll", MakeInt(777)},
    };
    if (converted)
        fields.push_back({"removedField", MakeString("gone")});
    else
        fields.push_back({"addedLater", MakeInt(5)});
    return fields;
}

TEST_F(ScriptGameTest, ScriptFieldsAreReadFromTheScene)
{
    struct Case
    {
        const char* description;
        bool typeTrees;
        bool bigEndian;
    };
    // With type trees the player reads script behaviours by their stored layout (converting),
    // without them directly; big-endian data is read byte-swapped either way.
    const Case cases[] = {
        {"type trees", true, false},
        {"no type trees", false, false},
        {"big-endian with type trees", true, true},
        {"big-endian without type trees", false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.description);
        ScriptGame game;
        const int fields = game.AddObject("Fields");
        const int target = game.AddObject("Target");
        game.AddBehaviour(target, "FieldBuddy", {{"id", MakeInt(99)}});
        game.AddBehaviour(fields, "FieldProbe", FieldProbeFields(fields, target, c.typeTrees));
        game.Description().mainDataTypeTrees = c.typeTrees;
        game.Description().mainDataBigEndian = c.bigEndian;
        const GameRun run = Run(game.Description());
        ExpectGamePassed(run, "Fields");
        // The game object stored in the Transform field is refused with a message.
        EXPECT_TRUE(Contains(run.log, "Script field 'wrongClass'")) << run.log;
    }
}

TEST_F(ScriptGameTest, DamagedArrayCountsAreRejectedBeforeAnythingIsAllocated)
{
    for (bool typeTrees : {true, false})
    {
        SCOPED_TRACE(typeTrees ? "type trees" : "no type trees");
        auto damaged = [](ScriptValueKind kind, int32_t count) {
            ScriptValue value = MakeArray(kind, {});
            value.storeDamagedCount = true;
            value.damagedCount = count;
            return value;
        };
        ScriptGame game;
        const int report = game.AddObject("Report");
        const int negative = game.AddObject("Negative");
        const int huge = game.AddObject("Huge");
        const int hugeList = game.AddObject("HugeList");
        // The damaged count is the object's last stored value: what would follow it is lost.
        game.AddBehaviour(negative, "DamagedProbe",
                          {{"label", MakeString("negative")}, {"numbers", damaged(ScriptValueKind::kInt, -1)}});
        game.AddBehaviour(huge, "DamagedProbe",
                          {{"label", MakeString("huge")}, {"numbers", damaged(ScriptValueKind::kInt, 0x7FFFFFFF)}});
        game.AddBehaviour(hugeList, "DamagedProbe",
                          {{"label", MakeString("huge list")},
                           {"numbers", MakeArray(ScriptValueKind::kInt, {})},
                           {"names", damaged(ScriptValueKind::kString, 1000000000)}});
        game.AddBehaviour(report, "DamageReport",
                          {{"negative", MakeReference("DamagedProbe", BehaviourReference(negative, 0))},
                           {"huge", MakeReference("DamagedProbe", BehaviourReference(huge, 0))},
                           {"hugeList", MakeReference("DamagedProbe", BehaviourReference(hugeList, 0))}});
        game.Description().mainDataTypeTrees = typeTrees;
        const GameRun run = Run(game.Description());
        ExpectGamePassed(run, "DamagedCounts");
        // Each damaged count is reported: by the script-field reader when it reads directly, as a
        // damaged file by the converting reader, which finds the count beyond the object's data.
        if (typeTrees)
        {
            EXPECT_TRUE(Contains(run.log, "/mainData' is corrupted!")) << run.log;
        }
        else
        {
            for (const char* field : {"Script field 'numbers' stores an element count of -1",
                                      "Script field 'numbers' stores an element count of 2147483647",
                                      "Script field 'names' stores an element count of 1000000000"})
                EXPECT_TRUE(Contains(run.log, field)) << run.log;
        }
    }
}

// A bundle file no build writes, in the data folder, reached from the scene: its hierarchies
// (loops, a child listed twice, a transform on two game objects, a deep chain) are read on demand
// through mainAsset, Load and LoadAll and repaired before anything wakes, with one error per
// fault; the game reads their poses, clones and destroys them, destroys one and unloads the bundle
// (Managed/CraftedBundleGame.cs). No hang, no crash.
TEST_F(ScriptGameTest, ABundleOfCraftedHierarchiesIsUsableThroughEveryLoad)
{
    ScriptGame game;
    const int probe = game.AddObject("CraftedBundle");
    // The scripts' file is mainData's first external file, the crafted one its second.
    game.AddBehaviour(probe, "CraftedBundleProbe", {{"bundle", MakeReference("AssetBundle", StoredReference(2, 1))}});
    game.Description().extraFiles.push_back({"crafted.assets", craftedbundle::MakeCraftedBundleFile(64)});
    ASSERT_FALSE(game.Description().extraFiles.back().second.empty());

    const GameRun run = Run(game.Description());
    ExpectGamePassed(run, "CraftedBundle");
    EXPECT_EQ(2u, CountOf(run.log, "CheckConsistency: Transform parent chain leads back to the transform itself"))
        << run.log;
    EXPECT_EQ(1u, CountOf(run.log, "CheckConsistency: Transform child is listed more than once")) << run.log;
    EXPECT_TRUE(Contains(run.log, "Resource file has already been unloaded.")) << run.log;
}

TEST_F(ScriptGameTest, ScriptsUseTheObjectGameObjectComponentAndTransformBindings)
{
    ScriptGame game;
    const int courtyard = game.AddObject("Courtyard");
    const int bench = game.AddObject("Bench", courtyard);
    game.Description().firstScene[bench].x = 3.0f;
    game.Description().firstScene[bench].z = 1.5f;
    const int probe = game.AddObject("Bindings");
    game.AddBehaviour(probe, "BindingsProbe");

    const GameRun run = Run(game.Description());
    ExpectGamePassed(run, "Bindings");
}

// The script interface's members run as tables of cases inside the player (Managed/ApiGame.cs);
// the members that log rather than return are checked here, in the log.
TEST_F(ScriptGameTest, ScriptInterfaceTablesPassInThePlayer)
{
    ScriptGame game;
    game.AddBehaviour(game.AddObject("Api"), "ApiProbe");
    // A script asset no object uses, for ScriptableObject.CreateInstance.
    game.Script("ApiAsset");

    const GameRun run = Run(game.Description());
    ExpectGamePassed(run, "Api");
    // Every table ran (a table that stopped early would pass silently otherwise).
    for (const char* table : {"Application", "Profiler", "Debug", "Object", "Application levels", "SystemInfo",
                              "Reproduction", "Mathf", "Quaternion", "Matrix4x4 and Bounds", "Random", "Time",
                              "Input", "PlayerPrefs", "Resources", "Application frame rate"})
        EXPECT_TRUE(Contains(run.log, std::string("PASS ") + table + ": ")) << table;
    ExpectLinesInOrder(run.log, {"API CreateInstance of ApiProbe",
                                 "Instance of ApiProbe couldn't be created. The the script class needs to derive from "
                                 "ScriptableObject."});
    ExpectLinesInOrder(run.log, {"API LoadLevelAsync of level 7", "API timeScale of 100",
                                 "Time.timeScale is out of range. Needs to be between 0.01 and 100."});
    ExpectLinesInOrder(run.log, {"API Profiler.enabled set", "Profiler is not supported in this build",
                                 "API Profiler.logFile set", "Profiler is not supported in this build"});
    ExpectLinesInOrder(run.log, {"API log line", "API warning line", "API error line", "API destroyed context line"});
}

// An exception that escapes a script's own thread, or a thread-pool item, is logged with the
// script's stack trace and ends only that thread: the game runs on and quits by itself.
TEST_F(ScriptGameTest, AnExceptionOnAScriptsOwnThreadIsLoggedAndTheGameRunsOn)
{
    ScriptGame game;
    game.AddBehaviour(game.AddObject("Threads"), "ThreadExceptionProbe");

    const GameRun run = Run(game.Description());
    ExpectGamePassed(run, "ThreadExceptions");
    // Each is one exception entry: the message, the script's stack trace, the script's file and line.
    ExpectLinesInOrder(run.log, {"\nInvalidOperationException: thrown on the script's own thread\n"
                                 "ScriptGames.ThreadExceptionProbe:ThrowOnOwnThread () (at ",
                                 "(Filename: ", "ThreadGame.cs Line: ",
                                 "The exception ended the script thread \"Script worker\"; the player goes on\n"});
    ExpectLinesInOrder(run.log, {"\nArgumentException: thrown on a thread-pool item\n"
                                 "ScriptGames.ThreadExceptionProbe:ThrowOnPoolItem (Object) (at ",
                                 "(Filename: ", "ThreadGame.cs Line: ",
                                 "The exception ended the script thread \"Thread Pool Worker\"; the player goes on\n"});
}

// Batch mode has no window: the render manager's window rectangle keeps its first 128 x 128, and
// the null device reads back no pixels, so the file is black.
TEST_F(ScriptGameTest, AScreenshotAScriptAsksForIsWrittenAtTheEndOfTheFrame)
{
    ScriptGame game;
    game.AddBehaviour(game.AddObject("Camera"), "ScreenshotProbe");

    const GameRun run = Run(game.Description());
    ExpectGamePassed(run, "Screenshot");
    EXPECT_FALSE(Contains(run.log, "screen shot")) << run.log;
    DecodedPNG shot;
    std::string error;
    ASSERT_TRUE(ReadPNGFile(m_DataFolder + "/screenshot.png", shot, error)) << error;
    EXPECT_EQ(128, shot.width);
    EXPECT_EQ(128, shot.height);
    EXPECT_EQ(3, shot.channels);
    EXPECT_EQ(std::vector<uint8_t>(shot.pixels.size(), 0), shot.pixels);
}

// The runtime's one finalizer thread cannot end alone: the exception is logged and the player stops.
TEST_F(ScriptGameTest, AnExceptionInAFinalizerIsLoggedAndStopsThePlayer)
{
    ScriptGame game;
    game.AddBehaviour(game.AddObject("Finalizers"), "FinalizerExceptionProbe");

    const GameRun run = Run(game.Description());
    EXPECT_TRUE(run.result.exited) << run.log;
    EXPECT_EQ(1, run.result.exitCode) << run.log;
    ExpectLinesInOrder(run.log, {"\nInvalidOperationException: thrown by a finalizer\n"
                                 "ScriptGames.Doomed:Finalize () (at ",
                                 "Error: Unhandled exception in a script\nDetails:\n"
                                 "Nothing handled an exception on the scripting runtime's thread \"Finalizer\""});
}
} // namespace
