/*
 * Drives a network manager frame by frame against raw peers and collects what it reports. SetUp
 * creates the manager on a test clock, with one listening object whose messages land in a static
 * list that TakeEvents empties. A raw peer joins through JoinServer, which needs m_Port set from a
 * running server, and then speaks through Send. The manager handles packets in its update, so the
 * waiting helpers must keep calling Frame. Created objects are remembered by instance ID for
 * TearDown.
 */
#include "Tests/Network/Manager/NetworkManagerTestSupport.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Network/NetworkServices.h"
#include "Runtime/Network/StateDeltaPacker.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/Network/NetworkTestClasses.h"

namespace networkmanagertest
{
QUARN_IMPLEMENT_OBJECT_CLASS(EventRecorder)

namespace
{
std::vector<std::string>& Events()
{
    static std::vector<std::string> events;
    return events;
}

// Used both to register the callbacks in SetUp and to find the name of an arriving message, so a
// message added here is recorded with no other change.
const MessageIdentifier* const kRecordedMessages[] = {&kPlayerConnected, &kPlayerDisconnected, &kConnectedToServer,
                                                      &kDisconnectedFromServer, &kFailedToConnect,
                                                      &kServerInitialized};

void RecordNetworkEvent(Object*, int messageID, const MessageArgument& argument)
{
    for (const MessageIdentifier* message : kRecordedMessages)
        if (message->messageID == messageID)
        {
            std::string text = message->messageName;
            // Only an integer argument is appended: player 1 joining gives "OnPlayerConnected:1",
            // while a message without one stays bare, as "OnConnectedToServer".
            if (argument.GetType() == MessageArgument::kIntParameter)
                text += ":" + std::to_string(argument.GetInt());
            Events().push_back(text);
        }
}
} // namespace

// The list lives as long as the process and SetUp does not empty it.
std::vector<std::string>& ServerCalls()
{
    static std::vector<std::string> calls;
    return calls;
}

bool RecordServerCall(NetworkView&, const std::string& name, NetworkBitStream& arguments,
                      const NetworkMessageInfo& info)
{
    int32_t value = 0;
    arguments.ReadSInt32(value);
    // A call "Fire" from player 2 with the argument 7 is stored as "Fire from 2: 7".
    ServerCalls().push_back(name + " from " + std::to_string(info.sender) + ": " + std::to_string(value));
    return true;
}

void NetworkManagerTest::SetUp()
{
    ASSERT_TRUE(RestartNetworkTestClasses(
        [] { Object::RegisterClassLifecycleCallbacks(EventRecorder::kClassID, &EventRecorder::RegisterClass, nullptr, nullptr); },
        [] {
            for (const MessageIdentifier* message : kRecordedMessages)
                GameObject::RegisterMessageCallback(EventRecorder::kClassID, *message, &RecordNetworkEvent,
                                                    message->parameterType);
        }));
    // The list is static, so events of the previous test would otherwise show up in this one.
    Events().clear();

    m_Manager = static_cast<NetworkManager*>(CreateObjectOfClass(ClassID::NetworkManager));
    GetGameManagerTable().managers[kNetworkManagerSlot] = m_Manager;
    // Time moves only when a test changes m_Now, which makes send intervals and timeouts
    // repeatable. The lambda holds the fixture, so the manager must go first, as it does in
    // TearDown.
    m_Manager->SetRealtimeClock([this] { return m_Now; });

    // A recorder on its own so that connection messages are heard with no view around.
    GameObject* listener = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
    m_Created.push_back(listener->GetInstanceID());
    Component* recorder = static_cast<Component*>(CreateObjectOfClass(EventRecorder::kClassID));
    m_Created.push_back(recorder->GetInstanceID());
    listener->AddComponentInternal(recorder);
    listener->Activate();
}

void NetworkManagerTest::TearDown()
{
    // Newest first, so components go before the game object they were added to. IDs are looked up
    // again because a test may already have destroyed an object, and a kept pointer would dangle.
    for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
        DeleteObject(FindObjectByInstanceID(*it));
    DeleteObject(m_Manager);
    GetMessageHandler().Cleanup();
}

// Hands over a copy and empties the list, so a second call with no frame between shows whether an
// event was repeated.
std::vector<std::string> NetworkManagerTest::TakeEvents()
{
    std::vector<std::string> events = Events();
    Events().clear();
    return events;
}

NetworkView* NetworkManagerTest::MakeView(const NetworkViewID& id, int mode)
{
    GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
    m_Created.push_back(gameObject->GetInstanceID());
    Transform* transform = static_cast<Transform*>(CreateObjectOfClass(ClassID::Transform));
    m_Created.push_back(transform->GetInstanceID());
    transform->ResetToDefaults();
    gameObject->AddComponentInternal(transform);
    NetworkView* view = static_cast<NetworkView*>(CreateObjectOfClass(ClassID::NetworkView));
    m_Created.push_back(view->GetInstanceID());
    gameObject->AddComponentInternal(view);
    // Mode, observed transform and ID are all set before the object is activated.
    view->SetStateSynchronization(mode);
    view->SetObserved(transform);
    view->SetViewID(id);
    gameObject->Activate();
    return view;
}

void NetworkManagerTest::Frame(double step)
{
    m_Now += step;
    m_Manager->NetworkUpdate();
}

bool NetworkManagerTest::FramesUntilPacket(NetworkPeer& peer, int kind, NetworkPacket* result)
{
    // The deadline uses the peer's clock, since Frame(0.0) leaves m_Now still and waiting does not
    // use up the manager's send interval.
    uint64_t end = NetworkPeer::GetTime() + 5000;
    NetworkPacket packet;
    while (NetworkPeer::GetTime() < end)
    {
        Frame(0.0);
        // Stops at the first match, so later packets stay queued for the next call. On failure the
        // result is left untouched.
        while (peer.WaitForPacket(packet, 1))
            if (GetNetworkMessageKind(packet.data.data(), packet.data.size()) == kind)
            {
                if (result != nullptr)
                    *result = packet;
                return true;
            }
    }
    return false;
}

bool NetworkManagerTest::JoinServer(RawClient& client)
{
    if (!client.peer.Startup(1, 1, 0) || !client.peer.Connect("127.0.0.1", m_Port, "", 0))
        return false;
    NetworkPacket accepted, init;
    if (!FramesUntilPacket(client.peer, kNetworkConnectionRequestAccepted, &accepted))
        return false;
    // The request and later sends go to this address, so acceptance has to be awaited first.
    client.server = accepted.sender;
    NetworkBitStream request;
    WriteNetworkRequestInit(request);
    if (!Send(client.peer, client.server, request) || !FramesUntilPacket(client.peer, kNetworkClientInit, &init))
        return false;
    NetworkBitStream stream(init.data.data(), init.data.size());
    return ReadNetworkClientInit(stream, client.init);
}

bool NetworkManagerTest::Send(NetworkPeer& peer, const NetworkAddress& to, const NetworkBitStream& stream)
{
    // Ordered delivery lets tests send two states in a row and expect the second to be the final
    // one.
    return peer.Send(stream.GetData(), stream.GetNumberOfBytesUsed(), NetworkReliability::ReliableOrdered, to);
}

// No timestamp is written in front, unlike the manager's own state messages, from which
// ViewOfState reads one first.
NetworkBitStream NetworkManagerTest::StateMessage(uint8_t id, const NetworkViewID& view, const Vector3f& position)
{
    NetworkBitStream stream;
    bool ok = false;
    WriteNetworkStateHeader(stream, id, view, ok);
    StateDeltaPacker packer(stream, false, nullptr, 0);
    Vector3f p = position;
    Quaternionf rotation(0, 0, 0, 1);
    Vector3f scale(1, 1, 1);
    // Position, rotation and scale must keep this order to be read back as a transform. Identity
    // rotation and unit scale leave the position as the value tests check.
    packer.Serialize(p, 0.001f);
    packer.Serialize(rotation, 0.001f);
    packer.Serialize(scale, 0.001f);
    return stream;
}

// Matches part of any captured entry, whatever its severity, and includes older ones until the log
// is cleared.
bool NetworkManagerTest::HasError(const std::string& part) const
{
    for (const LogCapture::Entry& entry : m_Log.GetEntries())
        if (entry.message.find(part) != std::string::npos)
            return true;
    return false;
}
} // namespace networkmanagertest
