#pragma once

// One network manager in the manager table, driven frame by frame on a test clock, against raw
// peers on loopback that speak the engine's messages (so a test can also break every rule), and
// a component that records the connection messages the manager sends to game objects.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "External/NetworkPeer/NetworkPeer.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkView.h"
#include "Tests/TestSupport/LogCapture.h"

namespace networkmanagertest
{
class EventRecorder : public Component
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(EventRecorder, Component, 198)
public:
    EventRecorder(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
};

// What the server's scripts ran, as "name from sender: value", recorded by `RecordServerCall`
// (a script call handler that reads one 32-bit argument).
std::vector<std::string>& ServerCalls();
bool RecordServerCall(NetworkView&, const std::string& name, NetworkBitStream& arguments,
                      const NetworkMessageInfo& info);

// A raw peer that joined the manager's server and what the server told it.
struct RawClient
{
    NetworkPeer peer;
    NetworkAddress server;
    NetworkClientInitMessage init;
};

class NetworkManagerTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // "OnPlayerConnected:2" and the like since the last call.
    std::vector<std::string> TakeEvents();
    // An active game object with a transform, an event recorder and a network view observing the
    // transform, with the view ID given.
    NetworkView* MakeView(const NetworkViewID& id, int mode = kNetworkStateSyncReliableDelta);
    // One frame: the clock moves on by the step, then the manager's update.
    void Frame(double step = 0.1);
    // Frames until the peer holds a packet of the kind (state messages behind their timestamp);
    // false at the deadline. Packets of other kinds are dropped.
    bool FramesUntilPacket(NetworkPeer& peer, int kind, NetworkPacket* result = nullptr);
    // Connects the raw client to the manager's server and runs the handshake.
    bool JoinServer(RawClient& client);
    bool Send(NetworkPeer& peer, const NetworkAddress& to, const NetworkBitStream& stream);
    // A 128 or 127 for the view carrying a transform state, as an owner would send it.
    NetworkBitStream StateMessage(uint8_t id, const NetworkViewID& view, const Vector3f& position);
    // Frames until the condition holds; false at the deadline.
    template <typename Condition>
    bool FramesUntil(Condition condition)
    {
        uint64_t end = NetworkPeer::GetTime() + 5000;
        while (!condition())
        {
            if (NetworkPeer::GetTime() > end)
                return false;
            Frame(0.0);
            NetworkPacket none;
            m_Idle.WaitForPacket(none, 1);
        }
        return true;
    }
    bool HasError(const std::string& part) const;

    NetworkManager* m_Manager = nullptr;
    double m_Now = 0.0;
    uint16_t m_Port = 0;
    LogCapture m_Log;

private:
    std::vector<int32_t> m_Created;
    NetworkPeer m_Idle; // never started: its wait is the pause between polling frames
};
} // namespace networkmanagertest
