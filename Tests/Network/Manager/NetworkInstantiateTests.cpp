// Network instantiation through a server manager against raw clients: prefabs named by GUID are
// cloned with the sent view IDs, the call is relayed and kept for later joiners, and calls that
// break a rule are ignored with their errors.

#include <gtest/gtest.h>

#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Network/Manager/NetworkManagerTestSupport.h"

using namespace networkmanagertest;

namespace
{
// Drives a server manager with raw clients that send and receive encoded instantiate calls, and
// checks each call by its effects. A clone made on the server shows up in Notified(), a relayed
// call in the other client's received list, and a kept call in the manager's buffered RPCs. A
// client has to go through Join first, since that installs its handler and Call builds view IDs
// from the batch it was given. Prefab parts are noted by MakePrefab itself, but a test must pass
// each clone to Cloned so that TearDown destroys it.
struct Instantiated
{
    GameObject* root;
    NetworkMessageInfo info;
};

// The notifier is a plain function without a user pointer, so its records go into this static
// list. It outlives each test, which is why SetUp empties it.
std::vector<Instantiated>& Notified()
{
    static std::vector<Instantiated> notified;
    return notified;
}

// Keeps a bare pointer to the root, which is good only until the clone is destroyed in TearDown.
void RecordInstantiate(GameObject& root, const NetworkMessageInfo& info)
{
    Notified().push_back(Instantiated{&root, info});
}

// Join hands the address of the received list to the peer as the handler's user data, so a client
// must stay where it is once it has joined.
struct InstantiateClient : RawClient
{
    std::vector<NetworkInstantiateParameters> received;
};

// A call that does not parse is dropped without a trace, so a received list counts well-formed
// calls only.
void RecordReceived(const NetworkRpcCall& call, void* userData)
{
    NetworkBitStream stream = NetworkStreamOfBits(call.bits, call.bitCount);
    NetworkInstantiateParameters parameters;
    if (ReadNetworkInstantiate(stream, parameters))
        static_cast<std::vector<NetworkInstantiateParameters>*>(userData)->push_back(parameters);
}

// Call fills the same two words, 0 and 3, with the same values; the two must stay in step or the
// server finds no prefab for a client's call.
NetworkPrefabGUID GUID(uint32_t first)
{
    NetworkPrefabGUID guid;
    guid.data[0] = first;
    guid.data[3] = 0xA5A5A5A5u;
    return guid;
}
} // namespace

// Each test gets a running server, and the helpers below build prefabs, clients and calls for it.
class NetworkInstantiateTest : public NetworkManagerTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the lines below already use m_Manager.
        NetworkManagerTest::SetUp();
        Notified().clear();
        SetNetworkInstantiateNotifier(&RecordInstantiate);
        ASSERT_EQ(0, m_Manager->InitializeServer(8, 0));
        // Read from the running peer, so it has to follow InitializeServer.
        m_Port = m_Manager->GetPeer().GetInternalAddress().port;
    }
    void TearDown() override
    {
        // Taken out first, so nothing is recorded while the objects go away.
        SetNetworkInstantiateNotifier(nullptr);
        // Clones and prefab parts are looked up by instance ID, so one that is already gone is
        // skipped instead of being reached through a stale pointer. All this happens before the
        // base class tears down.
        for (int32_t id : m_Clones)
            if (Object* object = FindObjectByInstanceID(id))
                DestroyObjectImmediate(object);
        // The parts of a prefab were created one by one and are deleted the same way, children
        // included.
        for (int32_t id : m_Made)
            if (Object* object = FindObjectByInstanceID(id))
                DeleteObject(object);
        NetworkManagerTest::TearDown();
    }

    // Returns its argument, so that a creation call can be wrapped in place and no part is left
    // out of the clean-up.
    Object* Made(Object* object)
    {
        m_Made.push_back(object->GetInstanceID());
        return object;
    }
    // A prefab as loaded, never woken: a root, and the views spread over the root and a chain of
    // children (one view each, the root's first). Entered in the prefab map under the GUID.
    GameObject* MakePrefab(int views, uint32_t guid)
    {
        GameObject* root = nullptr;
        Transform* parent = nullptr;
        // At least one game object is made even for zero views, so there is always a root to enter
        // in the map.
        for (int i = 0; i < std::max(views, 1); ++i)
        {
            GameObject* gameObject = static_cast<GameObject*>(Made(CreateObjectOfClass(ClassID::GameObject)));
            Transform* transform = static_cast<Transform*>(Made(CreateObjectOfClass(ClassID::Transform)));
            transform->ResetToDefaults();
            // The transform goes in before the view, which gives them component indexes 0 and 1;
            // the tests of componentIndex depend on this order.
            gameObject->AddComponentInternal(transform);
            if (i < views)
            {
                NetworkView* view = static_cast<NetworkView*>(Made(CreateObjectOfClass(ClassID::NetworkView)));
                gameObject->AddComponentInternal(view);
                view->SetStateSynchronization(kNetworkStateSyncOff);
                view->SetObserved(transform);
            }
            gameObject->SetActiveFlagAsLoaded(true);
            // Each object hangs under the one before it: three views give a root, its child and
            // its grandchild.
            if (parent != nullptr)
                transform->SetParent(parent);
            else
                root = gameObject;
            parent = transform;
        }
        m_Manager->AddPrefab(GUID(guid), root);
        return root;
    }
    // The IDs of the clone's views in hierarchy order.
    static std::vector<NetworkViewID> ViewIDs(GameObject& root)
    {
        std::vector<NetworkViewID> ids;
        // Follows only the first child at each level, which is enough for the chains MakePrefab
        // builds; views on further siblings would be missed.
        for (GameObject* gameObject = &root; gameObject != nullptr;)
        {
            if (NetworkView* view = gameObject->QueryComponent<NetworkView>())
                ids.push_back(view->GetViewID());
            Transform* transform = gameObject->QueryComponent<Transform>();
            gameObject = transform->GetChildrenCount() > 0 ? transform->GetChild(0)->GetGameObjectPtr() : nullptr;
        }
        return ids;
    }
    bool Join(InstantiateClient& client)
    {
        // Registered before joining, because the server sends its kept calls to a client that
        // joins late and the handler must be there when they are dispatched.
        client.peer.RegisterRpc("__RPCNetworkInstantiate", &RecordReceived, &client.received);
        return JoinServer(client);
    }
    // False if the parameters cannot be written or the peer does not send them; it says nothing
    // about whether the server accepts the call.
    bool SendInstantiate(InstantiateClient& client, const NetworkInstantiateParameters& parameters)
    {
        NetworkBitStream stream;
        if (!WriteNetworkInstantiate(stream, parameters))
            return false;
        return SendCall(client, stream);
    }
    // Takes the raw stream so that a test can also send bytes that the writer would not produce,
    // such as a call cut short.
    bool SendCall(InstantiateClient& client, const NetworkBitStream& stream)
    {
        uint64_t now = client.peer.Now();
        // Reliable and ordered, so calls sent one after another reach the server in that order.
        return client.peer.SendRpc("__RPCNetworkInstantiate", stream, NetworkReliability::ReliableOrdered,
                                   client.server, &now);
    }
    // The count is the total since the client joined, not the number of new calls: a test that has
    // waited for 1 waits for 2 to see the next.
    bool FramesUntilReceived(InstantiateClient& client, size_t count)
    {
        NetworkPacket packet;
        return FramesUntil([&] {
            // Empties the client's queue on each check; packets of other kinds are thrown away.
            while (client.peer.Receive(packet))
                if (GetNetworkMessageKind(packet.data.data(), packet.data.size()) == kNetworkRemoteProcedureCall)
                    client.peer.DispatchRpc(packet.data.data(), packet.data.size(), packet.sender);
            return client.received.size() >= count;
        });
    }
    // A call of the client's with IDs of its first batch.
    static NetworkInstantiateParameters Call(const InstantiateClient& client, uint32_t guid, int ids)
    {
        NetworkInstantiateParameters parameters;
        parameters.group = 2;
        parameters.prefabGUID[0] = guid;
        parameters.prefabGUID[3] = 0xA5A5A5A5u;
        parameters.position = Vector3f(1, 2, 3);
        parameters.rotation = Quaternionf(0, 0, 0, 1);
        // Batches hold 50 IDs and numbering starts at 1, so batch 2 gives 101, 102 and so on. More
        // than 50 IDs would run into the next batch, which may belong to someone else.
        for (int i = 0; i < ids; ++i)
            parameters.views.push_back(NetworkViewID::MakeAllocatedID(client.init.batches[0] * 50 + 1 + i));
        return parameters;
    }

    // A clone's whole hierarchy goes at tear-down.
    void Cloned(Object* clone) { m_Clones.push_back(clone->GetInstanceID()); }

    // Instance IDs of the prefab parts, in the order they were made.
    std::vector<int32_t> m_Made;
    // Instance IDs of the clones' roots only.
    std::vector<int32_t> m_Clones;
};

// The server's own instantiation: the clone here with new IDs of the server's, the call sent to
// every player and kept for later ones, the scripts told with sender -1 and no view ID.
TEST_F(NetworkInstantiateTest, ServerCloneIsSentToPlayersAndKept)
{
    InstantiateClient early, late;
    ASSERT_TRUE(Join(early));
    GameObject* prefab = MakePrefab(3, 7);
    Object* clone = m_Manager->NetworkInstantiate(prefab, Vector3f(4, 5, 6), Quaternionf(0, 0, 0, 1), 3);
    ASSERT_NE(nullptr, clone);
    GameObject* root = static_cast<GameObject*>(clone);
    Cloned(clone);
    // The server has given out no IDs before this, so the three views get 1, 2 and 3.
    std::vector<NetworkViewID> expected = {NetworkViewID::MakeAllocatedID(1), NetworkViewID::MakeAllocatedID(2),
                                           NetworkViewID::MakeAllocatedID(3)};
    EXPECT_EQ(expected, ViewIDs(*root));
    EXPECT_TRUE(root->IsActive());
    // The clone's view is registered with the manager under its new ID, not just labelled with it.
    EXPECT_EQ(root->QueryComponent<NetworkView>(), m_Manager->FindView(expected[0]));
    EXPECT_EQ(Vector3f(4, 5, 6), root->QueryComponent<Transform>()->GetPosition());
    ASSERT_EQ(1u, Notified().size());
    EXPECT_EQ(root, Notified()[0].root);
    EXPECT_EQ(-1, Notified()[0].info.sender);
    EXPECT_EQ(NetworkViewID::GetUnassigned(), Notified()[0].info.viewID);

    ASSERT_TRUE(FramesUntilReceived(early, 1));
    EXPECT_EQ(7u, early.received[0].prefabGUID[0]);
    EXPECT_EQ(0xA5A5A5A5u, early.received[0].prefabGUID[3]);
    // 255 stands for the game object itself, as opposed to one of its components.
    EXPECT_EQ(255, early.received[0].componentIndex);
    EXPECT_EQ(3, early.received[0].group);
    EXPECT_EQ(expected, early.received[0].views);
    ASSERT_EQ(1u, m_Manager->GetBufferedRPCs().size());
    // The kept call is filed under the first of its view IDs.
    EXPECT_EQ(expected[0], m_Manager->GetBufferedRPCs()[0].viewID);
    EXPECT_EQ(3, m_Manager->GetBufferedRPCs()[0].group);
    // This client joins after the call was sent, so its copy can only come from the kept calls.
    ASSERT_TRUE(Join(late));
    ASSERT_TRUE(FramesUntilReceived(late, 1));
    EXPECT_EQ(expected, late.received[0].views);

    // A component names its game object's prefab and travels as its index.
    Object* component = m_Manager->NetworkInstantiate(prefab->QueryComponent<NetworkView>(), Vector3f(0, 0, 0),
                                                      Quaternionf(0, 0, 0, 1), 0);
    ASSERT_NE(nullptr, component);
    // The result is the clone's component, so the game object is fetched from it for the clean-up.
    Cloned(static_cast<Component*>(component)->GetGameObjectPtr());
    EXPECT_NE(nullptr, DynamicObjectCast<NetworkView>(component));
    ASSERT_TRUE(FramesUntilReceived(early, 2));
    // The view is the second component MakePrefab adds, after the transform, hence index 1.
    EXPECT_EQ(1, early.received[1].componentIndex);
}

// Three IDs sent for prefabs of two and of four views: the views there take what there is, in
// order, with the error; the server passes the call on to the others and keeps it.
TEST_F(NetworkInstantiateTest, ReceivedIDsAreGivenInOrderAndMismatchedCountsLogged)
{
    InstantiateClient sender, other;
    ASSERT_TRUE(Join(sender));
    ASSERT_TRUE(Join(other));
    // The GUID's first word equals the number of views, so the loop below can use one value for
    // both.
    MakePrefab(2, 2);
    GameObject* four = MakePrefab(4, 4);
    // Noted before any cloning: the fourth view gets no sent ID and must still carry this one in
    // the clone.
    NetworkViewID fourthBefore = ViewIDs(*four)[3];

    for (uint32_t guid : {2u, 4u})
    {
        SCOPED_TRACE(guid);
        // Cleared for each round, so that entry 0 is this round's clone and the error is this
        // round's error.
        Notified().clear();
        m_Log.Clear();
        NetworkInstantiateParameters call = Call(sender, guid, 3);
        ASSERT_TRUE(SendInstantiate(sender, call));
        ASSERT_TRUE(FramesUntil([&] { return !Notified().empty(); }));
        GameObject* root = Notified()[0].root;
        Cloned(root);
        EXPECT_EQ(1, Notified()[0].info.sender);
        std::vector<NetworkViewID> ids = ViewIDs(*root);
        ASSERT_EQ(guid, ids.size());
        // With two views the third sent ID goes unused; with four, views 0 to 2 take the sent IDs
        // and view 3 keeps the prefab's.
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(i < 3 ? call.views[i] : fourthBefore, ids[i]) << i;
        EXPECT_TRUE(HasError("non-matching number of view id's as contained in prefab"));
        EXPECT_EQ(Vector3f(1, 2, 3), root->QueryComponent<Transform>()->GetPosition());
    }
    ASSERT_TRUE(FramesUntilReceived(other, 2));
    // Call gives the same result for the same arguments, so the sent IDs can be rebuilt here for
    // comparison.
    EXPECT_EQ(Call(sender, 2, 3).views, other.received[0].views);
    NetworkPacket packet;
    // Looked at only after the other client has both calls, when an echo to the sender would have
    // been sent as well.
    while (sender.peer.Receive(packet))
        if (GetNetworkMessageKind(packet.data.data(), packet.data.size()) == kNetworkRemoteProcedureCall)
            sender.peer.DispatchRpc(packet.data.data(), packet.data.size(), packet.sender);
    EXPECT_TRUE(sender.received.empty()) << "the call came back to its sender";
    ASSERT_EQ(2u, m_Manager->GetBufferedRPCs().size());
    EXPECT_EQ(1, m_Manager->GetBufferedRPCs()[0].sender);
    EXPECT_EQ(2, m_Manager->GetBufferedRPCs()[0].group);
}

// Every broken rule once: nothing is cloned, relayed or kept, and the error says why.
TEST_F(NetworkInstantiateTest, HostileCallsAreIgnored)
{
    InstantiateClient sender, other;
    ASSERT_TRUE(Join(sender));
    ASSERT_TRUE(Join(other));
    MakePrefab(2, 2);
    NetworkInstantiateParameters others = Call(sender, 2, 2);
    // Only the second ID is foreign; one such ID is enough to have the whole call ignored.
    others.views[1] = NetworkViewID::MakeAllocatedID(other.init.batches[0] * 50 + 1);
    NetworkInstantiateParameters servers = Call(sender, 2, 2);
    // ID 1 lies in the server's own first batch, as the server's clones above show.
    servers.views[0] = NetworkViewID::MakeAllocatedID(1);
    NetworkInstantiateParameters scene = Call(sender, 2, 1);
    scene.views[0] = NetworkViewID::MakeSceneID(1);
    NetworkInstantiateParameters unknown = Call(sender, 99, 2);
    NetworkInstantiateParameters index = Call(sender, 2, 2);
    index.componentIndex = 2;
    NetworkInstantiateParameters group = Call(sender, 2, 2);
    group.group = 40;
    struct Case
    {
        const char* what;
        NetworkInstantiateParameters parameters;
        const char* error;
    } cases[] = {
        {"another player's ID", others, "which it does not own, was ignored"},
        {"the server's ID", servers, "which it does not own, was ignored"},
        {"a scene ID", scene, "which it does not own, was ignored"},
        {"group 40", group, "Malformed RPC '__RPCNetworkInstantiate'"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        m_Log.Clear();
        ASSERT_TRUE(SendInstantiate(sender, test.parameters));
        ASSERT_TRUE(FramesUntil([&] { return HasError(test.error); }));
    }
    m_Log.Clear();
    NetworkBitStream cut;
    NetworkInstantiateParameters whole = Call(sender, 2, 2);
    WriteNetworkInstantiate(cut, whole);
    // Three bytes short of a valid call, so reading fails at the end, after a good beginning.
    NetworkBitStream truncated(cut.GetData(), cut.GetNumberOfBytesUsed() - 3);
    ASSERT_TRUE(SendCall(sender, truncated));
    ASSERT_TRUE(FramesUntil([&] { return HasError("Malformed RPC '__RPCNetworkInstantiate'"); }));

    // A group the server does not take from this player: dropped without an error.
    m_Manager->SetReceivingEnabled(1, 2, false);
    ASSERT_TRUE(SendInstantiate(sender, Call(sender, 2, 2)));
    // Raising the level after sending is in time, since the manager handles the call only in the
    // frames run below.
    m_Manager->SetDebugLevel(1);
    ASSERT_TRUE(FramesUntil([&] { return HasError("Network.Instantiate was ignored since the group"); }));

    EXPECT_TRUE(Notified().empty());
    EXPECT_TRUE(m_Manager->GetBufferedRPCs().empty());
    // A relay that must not happen cannot be waited for, so the server gets 20 more frames in
    // which a wrong one would go out before the other client is read.
    for (int i = 0; i < 20; ++i)
        Frame(0.0);
    NetworkPacket packet;
    while (other.peer.WaitForPacket(packet, 5))
        if (GetNetworkMessageKind(packet.data.data(), packet.data.size()) == kNetworkRemoteProcedureCall)
            other.peer.DispatchRpc(packet.data.data(), packet.data.size(), packet.sender);
    EXPECT_TRUE(other.received.empty());
}

// A well-formed call of the player's own whose prefab cannot be made here is logged and not made;
// it is still passed on and kept, as every call the player may make is.
TEST_F(NetworkInstantiateTest, CallsWithoutALocalPrefabAreLoggedAndPassedOn)
{
    InstantiateClient sender, other;
    ASSERT_TRUE(Join(sender));
    ASSERT_TRUE(Join(other));
    MakePrefab(2, 2);
    NetworkInstantiateParameters unknown = Call(sender, 99, 2);
    NetworkInstantiateParameters index = Call(sender, 2, 2);
    // The root has components 0 and 1, so 2 is the first index past the end.
    index.componentIndex = 2;
    // The GUID is known but has no object behind it, which is a different error from the GUID 99
    // that is not in the map at all.
    m_Manager->AddPrefab(GUID(5), nullptr);
    NetworkInstantiateParameters missing = Call(sender, 5, 2);
    struct Case
    {
        const char* what;
        NetworkInstantiateParameters parameters;
        const char* error;
    } cases[] = {
        {"an unknown prefab", unknown, "because the asset couldn't be found in the project"},
        {"a component index past the end", index, "component index is out of bounds"},
        {"a prefab entry without object", missing, "found asset is not a prefab"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        m_Log.Clear();
        ASSERT_TRUE(SendInstantiate(sender, test.parameters));
        ASSERT_TRUE(FramesUntil([&] { return HasError(test.error); }));
    }
    EXPECT_TRUE(Notified().empty());
    // None of the three made a clone here, yet all of them reach the other client: the sender owns
    // the IDs, and another player may well have the prefab.
    ASSERT_TRUE(FramesUntilReceived(other, 3));
    EXPECT_EQ(3u, m_Manager->GetBufferedRPCs().size());
}

// What the instantiating side refuses before anything is sent.
TEST_F(NetworkInstantiateTest, BadPrefabsAreRefused)
{
    GameObject* prefab = MakePrefab(1, 1);
    // Made like a prefab's root but never given to AddPrefab, so the map has no GUID to send for
    // it.
    GameObject* stray = static_cast<GameObject*>(Made(CreateObjectOfClass(ClassID::GameObject)));
    Object* notAGameObject = m_Manager;
    struct Case
    {
        const char* what;
        Object* prefab;
        const char* error;
    } cases[] = {
        {"null", nullptr, "reference must be a component or game object"},
        {"the manager", notAGameObject, "reference must be a component or game object"},
        {"a game object outside the map", stray, "must be a prefab in the project view"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(nullptr, m_Manager->NetworkInstantiate(test.prefab, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1), 0));
        EXPECT_TRUE(HasError(test.error));
    }
    // The prefab used next is in the map, so being disconnected is the only reason left to refuse
    // it.
    m_Manager->Disconnect(0, false);
    EXPECT_EQ(nullptr, m_Manager->NetworkInstantiate(prefab, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1), 0));
    EXPECT_TRUE(HasError("Failed Network.Instantiate because we are not connected."));
    EXPECT_TRUE(Notified().empty());
}
