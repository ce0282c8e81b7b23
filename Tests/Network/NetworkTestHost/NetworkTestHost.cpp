// The network test host: the player's engine libraries and scripting runtime without graphics, one
// network manager and a small scene, driven by commands on standard input. Two of these processes,
// one as server and one as client, play over loopback in the end-to-end tests; the scripts on the
// scene (NetworkTestHostScripts.cs) receive the network messages, RPCs and instantiations and
// write what they got to standard output.
//
// Usage: QuarnNetworkTestHost [debug-level]
//   debug-level: the network manager's log level (0 errors, 1 informational lines, 2 full trace).
//   Its data folder QuarnNetworkTestHost_Data lies beside it (the runtime and the assemblies).
//
// Commands, one per line on standard input, run between frames (a frame every 5 ms):
//   server <port> [connections] [nat]
//                                  start a server (port 0: any), with NAT punch-through when "nat"
//                                  is given; answers "host: server on port <port>"
//   connect <ip> <port> [password] connect as a client
//   connect-guid <guid> [password] connect as a client to the server of that GUID (decimal) through
//                                  the facilitator
//   guid                           answers "host: guid <this peer's GUID, decimal>"
//   addresses                      answers "host: addresses <this machine's addresses, a,b,...>"
//                                  ("-" for none, here and in "hosts")
//   facilitator <ip> <port>        the NAT facilitator to use
//   master <ip> <port>             the master server to register with and query
//   register <type> <name> [comment]
//                                  register the running server on the master server
//   query <type>                   ask the master server for the hosts of a game type
//   hosts                          the host list as last received: one line per host, "host: host
//                                  <guid> port <port> nat <0|1> players <connected>/<limit> ip
//                                  <a,b,...> name <game name>", then "host: hosts <count>"
//   move <x> <y> <z>               put the Mover there; answers "host: moved <clock ms>"
//   all-kinds                      the Mover's view sends AllKinds to the others, one value of every
//                                  kind an RPC takes
//   echo <mode> <number> <text>    the Mover's view sends Echo(number, text) with the RPC mode
//   instantiate <x> <y> <z>        network-instantiate the Ball prefab; answers "host: instantiated
//                                  <view ID>" (or "host: instantiate failed")
//   destroy                        network-destroy the last Ball instantiated here
//   vanish                         the last Ball instantiated here sends Vanish to all: its method
//                                  destroys the ball at once, inside the send
//   arm                            the Destroyer destroys the last Ball made here or by another
//                                  player the next time it writes its state
//   destroy-player-objects <player>
//                                  Network.DestroyPlayerObjects of that player
//   secure                         Network.InitializeSecurity
//   key                            answers "host: key <the server's public key, hex>" ("none"
//                                  without security)
//   raw <hex bytes>                send the bytes as they are to the server, reliable
//   wander                         from now on the Mover moves a little every frame
//   disconnect                     leave (client) or stop (server)
//   quit                           end the process; it answers "host: bye"
// Every line the host itself writes begins with "host: ", the scripts' with "script: ", the
// engine's log with "log: ". "host: ready" comes first. When the Mover moves without a command
// (a state update arrived) the host writes "host: mover at <x>,<y>,<z> <clock ms>". Clock
// milliseconds are of the system's monotonic clock, shared by every process of the machine.
//
// The scene: "Mover" (Transform, a NetworkView with scene ID 1 observing the Transform with
// reliable delta, HostScript), "Destroyer" (Transform, a NetworkView with scene ID 2 observing
// DestroyerScript) and the prefab "Ball" (Transform, a NetworkView observing it, BallScript)
// entered in the manager's prefab map under one fixed GUID, the same in every host.
// Beside the network manager runs a master-server interface, so that hosts can register with a
// master server and find each other through its host list.

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PlatformDependent/LinuxPlayer/ScriptingRuntimeLoader.h"
#include "PlatformDependent/Posix/FileSystem.h"
#include "PlatformDependent/Sockets/LocalAddresses.h"
#include "Runtime/Animation/Playback/AnimationPlaybackServices.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/CloneObject.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/EngineClassImplementations.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerLifecycle.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingRuntimeClasses.h"
#include "Runtime/Mono/ScriptingRuntimeServices.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkPeriphery.h"
#include "Runtime/Network/NetworkScriptRPC.h"
#include "Runtime/Network/NetworkServices.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"
#include "Runtime/Utilities/PathNameUtility.h"

// The runtime keeps memory until the process ends, by design.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
const char kScriptsNamespace[] = "QuarnNetworkTestHost";
const char kScriptsAssembly[] = "NetworkTestHostScripts.dll";

long long ClockMilliseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::fputs("host: ", stdout);
    std::vfprintf(stdout, format, arguments);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    va_end(arguments);
}

void PrintLogEntry(const char* message, const char*, LogType)
{
    std::string text = message;
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    std::printf("log: %s\n", text.c_str());
    std::fflush(stdout);
}

std::string ExecutablePath()
{
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return length > 0 ? std::string(path, (size_t)length) : std::string();
}

class Host
{
public:
    bool Start(int debugLevel);
    // False once "quit" was read or standard input ended.
    bool Frame();

private:
    MonoScript* Script(const char* className);
    bool BuildScene();
    void Run(const std::string& line);
    void SendAllKinds();
    MonoObject* Box(MonoClass* klass, const void* value);
    void PrintHostList();

    NetworkManager* m_Network = nullptr;
    MasterServerInterface* m_Master = nullptr;
    TimeManager* m_Time = nullptr;
    DelayedCallManager* m_Calls = nullptr;
    GameObject* m_Mover = nullptr;
    NetworkView* m_MoverView = nullptr;
    GameObject* m_Ball = nullptr;
    NetworkViewID m_LastBall;
    Vector3f m_MoverPosition;
    bool m_Wander = false;
    std::string m_Input;
    bool m_Running = true;
};

bool Host::Start(int debugLevel)
{
    PlayerPlatformServices& services = GetPlayerPlatformServices();
    services.getExecutablePath = &ExecutablePath;
    const std::string data = GetPlayerDataFolder();
    if (data.empty())
    {
        Say("no data folder beside %s", ExecutablePath().c_str());
        return false;
    }
    SetLogCallback(&PrintLogEntry, true);
    if (!LoadScriptingRuntime({JoinPaths(data, "Managed"), JoinPaths(data, "Mono")}, JoinPaths(data, "Mono/etc"),
                              JoinPaths(data, "Mono/mono.so")) ||
        !InstallScriptingRuntimeServices())
    {
        Say("the scripting runtime did not start");
        return false;
    }
    InstallAnimationPlaybackServices();
    if (!ProvideScriptingRuntimeClasses() || !ProvideEngineClassImplementations() || !ProvideNetworkClasses())
        return false;
    RegisterEngineClasses();
    Object::BuildClassRegistry();
    SetCurrentThreadAsMainThread();
    SetScriptingObjectHooks(&GetManagedScriptingObjectHooks());
    SetBaseFolder(data);
    MessageHandler& messages = GetMessageHandler();
    messages.InitializeMessageIdentifiers();
    Behaviour::InitializeClass();
    MonoBehaviour::InitializeClass();
    messages.BuildMessageTables();
    InstallNetworkScriptRPC();

    GameManagerTable& table = GetGameManagerTable();
    m_Time = static_cast<TimeManager*>(CreateObjectOfClass(ClassID::TimeManager));
    m_Calls = static_cast<DelayedCallManager*>(CreateObjectOfClass(ClassID::DelayedCallManager));
    m_Network = static_cast<NetworkManager*>(CreateObjectOfClass(ClassID::NetworkManager));
    m_Master = static_cast<MasterServerInterface*>(CreateObjectOfClass(ClassID::MasterServerInterface));
    MonoManager* mono = static_cast<MonoManager*>(CreateObjectOfClass(ClassID::MonoManager));
    if (m_Time == nullptr || m_Calls == nullptr || m_Network == nullptr || m_Master == nullptr || mono == nullptr)
        return false;
    table.managers[kTimeManagerSlot] = m_Time;
    table.managers[kDelayedCallManagerSlot] = m_Calls;
    table.managers[kNetworkManagerSlot] = m_Network;
    table.managers[kMasterServerInterfaceSlot] = m_Master;
    table.managers[kMonoManagerSlot] = mono;
    mono->SetAssemblyNames({"QuarnEngine.dll", "", kScriptsAssembly});
    mono->ReloadAssemblies(mono->GetAvailableAssemblies());
    if (mono->GetAssemblyImage(2) == nullptr)
    {
        Say("the scripts' assembly did not load");
        return false;
    }
    m_Network->SetDebugLevel(debugLevel);
    m_Time->Update();
    return BuildScene();
}

MonoScript* Host::Script(const char* className)
{
    MonoManager* mono = GetMonoManager();
    MonoClass* klass = mono_class_from_name(mono->GetAssemblyImage(2), kScriptsNamespace, className);
    if (klass == nullptr)
        return nullptr;
    if (MonoScript* script = mono->FindScriptByClass(klass))
        return script;
    return CreateMonoScriptForClass(klass);
}

bool Host::BuildScene()
{
    m_Mover = CreateGameObject("Mover", {"Transform"});
    if (m_Mover == nullptr)
        return false;
    m_MoverView = static_cast<NetworkView*>(AddComponent(*m_Mover, ClassID::NetworkView));
    if (m_MoverView == nullptr || AddComponent(*m_Mover, ClassID::MonoBehaviour, Script("HostScript")) == nullptr)
        return false;
    m_MoverView->SetObserved(m_Mover->QueryComponent<Transform>());
    m_MoverView->SetViewID(NetworkViewID::MakeSceneID(1));
    m_MoverPosition = m_Mover->QueryComponent<Transform>()->GetPosition();

    // Registered after the Mover, before any Ball: the walk over the synchronised views meets it
    // between them.
    GameObject* destroyer = CreateGameObject("Destroyer", {"Transform"});
    if (destroyer == nullptr)
        return false;
    NetworkView* destroyerView = static_cast<NetworkView*>(AddComponent(*destroyer, ClassID::NetworkView));
    Component* destroyerScript =
        destroyerView != nullptr ? AddComponent(*destroyer, ClassID::MonoBehaviour, Script("DestroyerScript")) : nullptr;
    if (destroyerScript == nullptr)
        return false;
    destroyerView->SetObserved(destroyerScript);
    destroyerView->SetViewID(NetworkViewID::MakeSceneID(2));

    // A prefab as an asset holds it: flagged active, in no scene list, woken only in its clones.
    m_Ball = CreateGameObject("Ball", {"Transform"});
    if (m_Ball == nullptr)
        return false;
    NetworkView* ballView = static_cast<NetworkView*>(AddComponent(*m_Ball, ClassID::NetworkView));
    if (ballView == nullptr || AddComponent(*m_Ball, ClassID::MonoBehaviour, Script("BallScript")) == nullptr)
        return false;
    ballView->SetObserved(m_Ball->QueryComponent<Transform>());
    m_Ball->Deactivate(kNormalDeactivate);
    m_Ball->SetActiveFlagAsLoaded(true);
    NetworkPrefabGUID guid;
    guid.data[0] = 0x0BA11u;
    guid.data[3] = 0x7E57u;
    m_Network->AddPrefab(guid, m_Ball);
    return true;
}

MonoObject* Host::Box(MonoClass* klass, const void* value)
{
    return mono_value_box(mono_domain_get(), klass, const_cast<void*>(value));
}

void Host::SendAllKinds()
{
    const CommonManagedClasses& classes = GetMonoManager()->GetCommonClasses();
    bool flag = true;
    int32_t number = -7;
    float amount = 2.5f;
    int32_t player = m_Network->GetPlayerID();
    NetworkViewID view = m_MoverView->GetViewID();
    const float position[3] = {1.0f, -2.0f, 3.5f};
    const float rotation[4] = {0.0f, 0.0f, 0.6f, 0.8f};
    const uint8_t bytes[3] = {1, 2, 255};
    std::vector<MonoObject*> values = {
        Box(mono_get_boolean_class(), &flag),
        Box(mono_get_int32_class(), &number),
        Box(mono_get_single_class(), &amount),
        reinterpret_cast<MonoObject*>(CreateManagedStringFromStdString("h\xC3\xA9llo")),
        Box(classes.networkPlayer, &player),
        Box(classes.networkViewID, &view),
        Box(classes.vector3, position),
        Box(classes.quaternion, rotation),
        reinterpret_cast<MonoObject*>(CreateManagedArrayFromBuffer(bytes, sizeof(bytes), mono_get_byte_class())),
    };
    MonoArray* arguments = mono_array_new(mono_domain_get(), mono_get_object_class(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        mono_gc_wbarrier_set_arrayref(arguments, GetManagedArrayElementAddress(arguments, sizeof(MonoObject*), i),
                                      values[i]);
    NetworkBitStream stream;
    if (PackRPCArguments(*m_Mover, "AllKinds", stream, arguments))
        m_Network->SendRPC(*m_MoverView, "AllKinds", kNetworkRPCOthers, stream);
}

std::string JoinTexts(const std::vector<std::string>& texts)
{
    if (texts.empty())
        return "-";
    std::string joined;
    for (const std::string& text : texts)
        joined += (joined.empty() ? "" : ",") + text;
    return joined;
}

void Host::PrintHostList()
{
    std::vector<HostData> hosts = m_Master->GetHostList();
    for (const HostData& host : hosts)
        Say("host %s port %d nat %d players %d/%d ip %s name %s", host.guid.c_str(), host.port, host.useNat,
            host.connectedPlayers, host.playerLimit, JoinTexts(host.IP).c_str(), host.gameName.c_str());
    Say("hosts %zu", hosts.size());
}

void Host::Run(const std::string& line)
{
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "server")
    {
        int port = 0, connections = 4;
        std::string nat;
        words >> port >> connections >> nat;
        if (m_Network->InitializeServer(connections, port, nat == "nat") == 0)
            Say("server on port %d", (int)m_Network->GetPeer().GetInternalAddress().port);
    }
    else if (command == "connect")
    {
        std::string ip, password;
        int port = 0;
        words >> ip >> port >> password;
        m_Network->Connect(ip, port, 0, password);
    }
    else if (command == "connect-guid")
    {
        std::string guid, password;
        words >> guid >> password;
        m_Network->Connect(guid, password);
    }
    else if (command == "guid")
        Say("guid %llu", (unsigned long long)m_Network->GetPeer().GetGuid());
    else if (command == "addresses")
        Say("addresses %s", JoinTexts(GetLocalAddresses()).c_str());
    else if (command == "facilitator" || command == "master")
    {
        std::string ip;
        int port = 0;
        words >> ip >> port;
        if (command == "facilitator")
        {
            m_Network->GetPeriphery().SetFacilitatorAddress(ip);
            m_Network->GetPeriphery().SetFacilitatorPort(port);
        }
        else
        {
            m_Master->SetAddress(ip);
            m_Master->SetPort(port);
        }
    }
    else if (command == "register")
    {
        std::string type, name, comment;
        words >> type >> name;
        std::getline(words >> std::ws, comment);
        m_Master->RegisterHost(type, name, comment);
    }
    else if (command == "query")
    {
        std::string type;
        words >> type;
        m_Master->QueryHostList(type);
    }
    else if (command == "hosts")
        PrintHostList();
    else if (command == "move")
    {
        Vector3f position;
        words >> position.x >> position.y >> position.z;
        m_Mover->QueryComponent<Transform>()->SetPosition(position);
        m_MoverPosition = position;
        Say("moved %lld", ClockMilliseconds());
    }
    else if (command == "all-kinds")
        SendAllKinds();
    else if (command == "echo")
    {
        int mode = 0;
        int32_t number = 0;
        std::string text;
        words >> mode >> number >> text;
        MonoArray* arguments = mono_array_new(mono_domain_get(), mono_get_object_class(), 2);
        mono_gc_wbarrier_set_arrayref(arguments, GetManagedArrayElementAddress(arguments, sizeof(MonoObject*), 0),
                                      Box(mono_get_int32_class(), &number));
        mono_gc_wbarrier_set_arrayref(arguments, GetManagedArrayElementAddress(arguments, sizeof(MonoObject*), 1),
                                      reinterpret_cast<MonoObject*>(CreateManagedStringFromStdString(text)));
        NetworkBitStream stream;
        if (PackRPCArguments(*m_Mover, "Echo", stream, arguments))
            m_Network->SendRPC(*m_MoverView, "Echo", mode, stream);
    }
    else if (command == "instantiate")
    {
        Vector3f position;
        words >> position.x >> position.y >> position.z;
        Object* clone = m_Network->NetworkInstantiate(m_Ball, position, Quaternionf(0, 0, 0, 1), 0);
        GameObject* ball = DynamicObjectCast<GameObject>(clone);
        NetworkView* view = ball != nullptr ? ball->QueryComponent<NetworkView>() : nullptr;
        if (view == nullptr)
        {
            Say("instantiate failed");
            return;
        }
        m_LastBall = view->GetViewID();
        Say("instantiated %s", m_LastBall.ToString().c_str());
    }
    else if (command == "destroy")
        m_Network->NetworkDestroy(m_LastBall);
    else if (command == "vanish")
    {
        NetworkView* view = m_Network->FindView(m_LastBall);
        GameObject* ball = view != nullptr ? view->GetGameObjectPtr() : nullptr;
        NetworkBitStream stream;
        MonoArray* none = mono_array_new(mono_domain_get(), mono_get_object_class(), 0);
        if (ball != nullptr && PackRPCArguments(*ball, "Vanish", stream, none))
            m_Network->SendRPC(*view, "Vanish", kNetworkRPCAll, stream);
        Say("vanish sent");
    }
    else if (command == "arm")
    {
        MonoClass* klass = mono_class_from_name(GetMonoManager()->GetAssemblyImage(2), kScriptsNamespace, "DestroyerScript");
        MonoMethod* arm = klass != nullptr ? mono_class_get_method_from_name(klass, "Arm", 0) : nullptr;
        MonoObject* exception = nullptr;
        if (arm != nullptr)
            mono_runtime_invoke(arm, nullptr, nullptr, &exception);
        Say(arm != nullptr && exception == nullptr ? "armed" : "arm failed");
    }
    else if (command == "destroy-player-objects")
    {
        int player = -1;
        words >> player;
        m_Network->DestroyPlayerObjects(player);
        Say("destroy-player-objects done");
    }
    else if (command == "secure")
    {
        m_Network->InitializeSecurity();
        Say("secure done");
    }
    else if (command == "key")
    {
        uint8_t key[32];
        std::string hex;
        if (m_Network->GetPeer().GetPublicKey(key))
            for (uint8_t byte : key)
            {
                char digits[3];
                std::snprintf(digits, sizeof(digits), "%02x", byte);
                hex += digits;
            }
        Say("key %s", hex.empty() ? "none" : hex.c_str());
    }
    else if (command == "raw")
    {
        std::vector<uint8_t> bytes;
        std::string hex;
        while (words >> hex)
            bytes.push_back((uint8_t)std::strtoul(hex.c_str(), nullptr, 16));
        bool sent = !bytes.empty() && m_Network->GetPeer().Send(bytes.data(), bytes.size(),
                                                                 NetworkReliability::ReliableOrdered,
                                                                 m_Network->GetServerAddress());
        Say("raw %s", sent ? "sent" : "failed");
    }
    else if (command == "wander")
        m_Wander = true;
    else if (command == "disconnect")
        m_Network->Disconnect(200, true);
    else if (command == "quit")
        m_Running = false;
    else if (!command.empty())
        Say("unknown command '%s'", command.c_str());
}

bool Host::Frame()
{
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    while (m_Running && poll(&input, 1, 0) > 0)
    {
        char buffer[4096];
        ssize_t length = read(STDIN_FILENO, buffer, sizeof(buffer));
        if (length <= 0)
        {
            m_Running = false;
            break;
        }
        m_Input.append(buffer, (size_t)length);
        size_t end;
        while (m_Running && (end = m_Input.find('\n')) != std::string::npos)
        {
            std::string line = m_Input.substr(0, end);
            m_Input.erase(0, end + 1);
            Run(line);
        }
    }
    if (m_Wander)
    {
        m_MoverPosition.x += 1.0f;
        m_Mover->QueryComponent<Transform>()->SetPosition(m_MoverPosition);
    }
    m_Time->Update();
    m_Network->NetworkUpdate();
    m_Master->NetworkUpdate();
    m_Calls->Update(kRunDynamicFrameRate);
    Vector3f position = m_Mover->QueryComponent<Transform>()->GetPosition();
    if (!(position == m_MoverPosition))
    {
        m_MoverPosition = position;
        Say("mover at %g,%g,%g %lld", position.x, position.y, position.z, ClockMilliseconds());
    }
    return m_Running;
}
} // namespace

int main(int argumentCount, char** arguments)
{
    Host host;
    if (!host.Start(argumentCount > 1 ? std::atoi(arguments[1]) : 0))
    {
        Say("start failed");
        return 1;
    }
    Say("ready");
    while (host.Frame())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Say("bye");
    // The runtime cannot be shut down cleanly from here; the process ends with it running.
    std::fflush(stdout);
    _exit(0);
}
