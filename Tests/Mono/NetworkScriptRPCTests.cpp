// Script RPCs through the real runtime: the arguments a script call supplies are checked against
// the [RPC] declarations of the scripts on a game object and packed into a parameter stream, and
// that stream, arriving, runs the methods with the values. The scripts are
// Tests/Mono/Managed/NetworkRPCTestClasses.cs.

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkScriptRPC.h"
#include "Tests/Mono/MonoManagerTestSupport.h"
#include "Tests/Mono/ScriptWorldTest.h"

using namespace monomanagertest;

namespace
{
// Drives PackRPCArguments and InvokeRPC against C# scripts in the Mono runtime and judges them by
// return value, stream size, log and trace. The fixture gives each test a receiver object, and
// RoundTrip feeds the packed stream straight into the invocation. The script methods record what
// they received in a managed trace, which TakeTrace fetches and empties, so a test takes it after
// each step it wants to judge alone. The last two tests use no stream: they check the instantiate
// and player messages that scripts get from the engine.
const char kRPCTestsNamespace[] = "QuarnNetworkRPCTests";

class NetworkScriptRPCTest : public ScriptWorldTest
{
protected:
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        // The trace is static managed state, so taking it here drops anything recorded before the
        // test body starts.
        TakeTrace();
        m_Receiver = &MakeGameObject("Receiver");
        AddScript(*m_Receiver, kRPCTestsNamespace, "RPCReceiver");
    }

    // Returns the entries recorded since the last call, joined by '|', and leaves the trace empty.
    // An exception from Take fails the test without ending it.
    std::string TakeTrace()
    {
        MonoObject* taken = nullptr;
        EXPECT_EQ(nullptr, InvokeStatic(TestClass(kRPCTestsNamespace, "RPCTrace"), "Take", 0, nullptr, &taken));
        return ToStdString(taken);
    }

    const CommonManagedClasses& Classes() { return GetManager().GetCommonClasses(); }

    // mono_value_box copies the value into a new managed object, so the pointer only has to be
    // valid during the call; Int can therefore pass the address of its own parameter. The memory
    // must cover the whole value, such as three floats for a Vector3.
    MonoObject* Box(MonoClass* klass, const void* value) { return mono_value_box(mono_domain_get(), klass, const_cast<void*>(value)); }
    MonoObject* Int(int32_t value) { return Box(mono_get_int32_class(), &value); }
    // Mono strings and arrays both begin with a MonoObject header, which is what makes this cast
    // and the one in Bytes valid.
    MonoObject* Text(const std::string& text) { return reinterpret_cast<MonoObject*>(CreateManagedStringFromStdString(text)); }
    MonoObject* Bytes(const std::vector<uint8_t>& bytes)
    {
        return reinterpret_cast<MonoObject*>(CreateManagedArrayFromBuffer(bytes.data(), bytes.size(), mono_get_byte_class()));
    }

    // The object[] a script's call hands over.
    MonoArray* Arguments(std::initializer_list<MonoObject*> values)
    {
        MonoArray* array = mono_array_new(mono_domain_get(), mono_get_object_class(), values.size());
        size_t index = 0;
        for (MonoObject* value : values)
        {
            void* slot = GetManagedArrayElementAddress(array, sizeof(MonoObject*), index++);
            // The store goes through the collector's write barrier, because a plain assignment
            // could hide the new reference from a generational collection.
            mono_gc_wbarrier_set_arrayref(array, slot, value);
        }
        return array;
    }

    // Packs the call for the receiver and, when that succeeds, delivers it back as an arrival.
    bool RoundTrip(const char* name, MonoArray* arguments, size_t* bits = nullptr)
    {
        NetworkBitStream stream;
        if (!PackRPCArguments(*m_Receiver, name, stream, arguments))
            return false;
        // Measured before InvokeRPC, because reading the arguments uses up the unread bits. If
        // packing is refused, the caller's value stays untouched.
        if (bits != nullptr)
            *bits = stream.GetNumberOfUnreadBits();
        NetworkMessageInfo info;
        return InvokeRPC(*m_Receiver, name, stream, info);
    }

    // Looks for the text anywhere in a message, so a case can give just the telling part and leave
    // out what surrounds it.
    static bool Logged(const CallbackCapture& log, const std::string& text)
    {
        for (const CallbackCapture::Entry& entry : log.GetEntries())
            if (entry.message.find(text) != std::string::npos)
                return true;
        return false;
    }

    GameObject* m_Receiver = nullptr;
};

TEST_F(NetworkScriptRPCTest, EverySupportedKindArrivesAsSent)
{
    bool flag = true;
    float amount = 2.5f;
    const float position[3] = {1.0f, -2.0f, 3.5f};
    const float rotation[4] = {0.0f, 0.0f, 0.6f, 0.8f};
    MonoArray* arguments = Arguments({Box(mono_get_boolean_class(), &flag), Int(-7), Box(mono_get_single_class(), &amount),
                                      Text("h\xC3\xA9llo"), Box(Classes().vector3, position), Box(Classes().quaternion, rotation),
                                      Bytes({1, 2, 255})});
    EXPECT_TRUE(RoundTrip("Kinds", arguments));
    // The text has five characters but six UTF-8 bytes, so it shows that the conversions keep
    // non-ASCII characters in both directions.
    EXPECT_EQ("Kinds True -7 2.5 h\xC3\xA9llo 1,-2,3.5 0,0,0.6,0.8 1,2,255", TakeTrace());
}

TEST_F(NetworkScriptRPCTest, MessageInfoIsFilledByTheReceiverAndNotSent)
{
    NetworkBitStream stream;
    ASSERT_TRUE(PackRPCArguments(*m_Receiver, "WithInfo", stream, Arguments({Int(41)})));
    // The 32 bits are the integer 41 alone. WithInfo also declares a NetworkMessageInfo, but
    // packing accepts the call without it and writes nothing for it.
    EXPECT_EQ(32u, stream.GetNumberOfUnreadBits());

    NetworkMessageInfo info;
    // Each field gets its own non-default value, so a swapped or dropped field shows up below.
    // 12.25 has an exact binary form, which allows the plain equality check.
    info.timestamp = 12.25;
    info.sender = 3;
    info.viewID = NetworkViewID::MakeAllocatedID(7);
    ASSERT_TRUE(InvokeRPC(*m_Receiver, "WithInfo", stream, info));
    EXPECT_EQ("WithInfo 41", TakeTrace());

    // The script's copy, read back as the engine laid it out: time, sender, view ID.
    MonoClass* receiver = TestClass(kRPCTestsNamespace, "RPCReceiver");
    MonoClassField* field = mono_class_get_field_from_name(receiver, "lastInfo");
    // 8 bytes of time, 4 of sender and 12 of view ID make 24. Mono copies the static struct's raw
    // bytes here, so a change to the managed layout must be matched in this size and in the
    // offsets below.
    uint8_t received[24] = {};
    mono_field_static_get_value(mono_class_vtable(mono_domain_get(), receiver), field, received);
    double timestamp = 0.0;
    int32_t sender = 0;
    NetworkViewID viewID;
    std::memcpy(&timestamp, received, 8);
    std::memcpy(&sender, received + 8, 4);
    std::memcpy(static_cast<void*>(&viewID), received + 12, 12);
    EXPECT_EQ(12.25, timestamp);
    EXPECT_EQ(3, sender);
    EXPECT_TRUE(viewID == info.viewID);
}

TEST_F(NetworkScriptRPCTest, CallsThatDoNotMatchTheDeclarationAreRefused)
{
    struct Case
    {
        const char* name;
        std::vector<MonoObject*> arguments;
        const char* error;
    };
    double wide = 1.0;
    // WithInfo takes an integer and the info. The info counts towards the expected 2, so three
    // arguments fail on the count, while two fail on the type because a script may not supply the
    // info itself. The other rows cover too few arguments, null, a wrong type, an unsupported
    // type, a missing attribute and an unknown name.
    const std::vector<Case> cases = {
        {"WithInfo", {Int(1), Int(2)},
         "'WithInfo' parameter 1 didn't match the RPC declaration. Expected 'NetworkMessageInfo' but got 'Int32'"},
        {"WithInfo", {Int(1), Int(2), Int(3)},
         "doesn't match the rpc declaration. Expected 2 but got 3 parameters."},
        {"Pair", {Int(1)}, "doesn't match the RPC declaration. Expected 2 but got 1 parameters."},
        {"Pair", {Int(1), nullptr}, "'Pair' parameter 1 was null"},
        {"Pair", {Int(1), Text("2")}, "Expected 'Int32' but got 'String'"},
        {"Wide", {Box(mono_get_double_class(), &wide)}, "'Wide' parameter 0 (Double) is not supported."},
        {"Unmarked", {Int(1)}, "the function 'Unmarked' in 'RPCReceiver' does not have the RPC attribute"},
        {"Missing", {}, "the function 'Missing' does not exist in the any script attached to'Receiver'"},
    };
    for (const Case& one : cases)
    {
        SCOPED_TRACE(one.error);
        // A new capture for each case keeps an earlier case's message from satisfying this one.
        CallbackCapture log;
        NetworkBitStream stream;
        MonoArray* arguments = mono_array_new(mono_domain_get(), mono_get_object_class(), one.arguments.size());
        for (size_t i = 0; i < one.arguments.size(); ++i)
            mono_gc_wbarrier_set_arrayref(arguments, GetManagedArrayElementAddress(arguments, sizeof(MonoObject*), i),
                                          one.arguments[i]);
        EXPECT_FALSE(PackRPCArguments(*m_Receiver, one.name, stream, arguments));
        EXPECT_TRUE(Logged(log, one.error));
    }
    // Packing only checks and writes, so no script method may have left an entry.
    EXPECT_EQ("", TakeTrace());
}

TEST_F(NetworkScriptRPCTest, EveryDeclaringScriptRunsUntilOneThrows)
{
    // Added after RPCReceiver, and the trace below expects the methods to run in that same order.
    AddScript(*m_Receiver, kRPCTestsNamespace, "RPCSecondReceiver");
    size_t bits = 0;
    // Both declarations are checked, the argument is written once, and both methods run in order.
    EXPECT_TRUE(RoundTrip("Both", Arguments({Int(4)}), &bits));
    EXPECT_EQ(32u, bits);
    EXPECT_EQ("receiver Both 4|second Both 4", TakeTrace());

    // The throwing script comes first, so the second script's missing trace entry proves that the
    // exception ended the run.
    GameObject& failing = MakeGameObject("Failing");
    AddScript(failing, kRPCTestsNamespace, "RPCThrowingReceiver");
    AddScript(failing, kRPCTestsNamespace, "RPCSecondReceiver");
    NetworkBitStream stream;
    // Written by hand in the form packing uses for an integer, 32 bits, so that only the arriving
    // side is under test.
    stream.WriteSInt32(9);
    CallbackCapture log;
    EXPECT_FALSE(InvokeRPC(failing, "Both", stream, NetworkMessageInfo()));
    EXPECT_EQ("thrower Both 9", TakeTrace());
    EXPECT_TRUE(Logged(log, "the RPC failed"));
}

TEST_F(NetworkScriptRPCTest, LongTextsArriveCutAndEmptyArraysArriveEmpty)
{
    {
        CallbackCapture log;
        // The text is cut, not refused: 5000 characters go in, the call still succeeds, and the
        // script reports a length of 4096 and the first three characters.
        EXPECT_TRUE(RoundTrip("Text", Arguments({Text(std::string(5000, 'x'))})));
        EXPECT_TRUE(Logged(log, "Strings sent via RPC calls may not be larger than 4096 UTF8 characters"));
        EXPECT_EQ("Text 4096 xxx", TakeTrace());
    }
    size_t bits = 0;
    EXPECT_TRUE(RoundTrip("Bytes", Arguments({Bytes({})}), &bits));
    // An empty array costs only its 32-bit count.
    EXPECT_EQ(32u, bits);
    EXPECT_EQ("Bytes 0", TakeTrace());

    // A count beyond what the message holds is refused before any array is made.
    for (int32_t count : {3, -1, 0x7fffffff})
    {
        CallbackCapture log;
        NetworkBitStream stream;
        // Two bytes follow the count, so 3 is just one too many, -1 is negative and 0x7fffffff is
        // the largest positive value.
        stream.WriteSInt32(count);
        stream.WriteBytes(reinterpret_cast<const uint8_t*>("ab"), 2);
        EXPECT_FALSE(InvokeRPC(*m_Receiver, "Bytes", stream, NetworkMessageInfo()));
        EXPECT_TRUE(Logged(log, "Failed to invoke arriving RPC method because the parameters didn't match the function "
                                "declaration. 'Bytes' of 'RPCReceiver'."));
    }
    EXPECT_EQ("", TakeTrace());
}
// The scripts of an instantiated hierarchy that have OnNetworkInstantiate are told in hierarchy
// order with the info; a script component without its script is named in an error.
TEST_F(NetworkScriptRPCTest, InstantiatedHierarchiesTellTheirScripts)
{
    GameObject& root = MakeGameObject("Root");
    GameObject& child = MakeGameObject("Child", &root);
    GameObject& grandchild = MakeGameObject("Grandchild", &child);
    AddScript(root, kRPCTestsNamespace, "InstantiateReceiver");
    // This script adds nothing to the expected trace, which shows that a script without the method
    // is passed over quietly.
    AddScript(root, kRPCTestsNamespace, "RPCReceiver");
    MonoBehaviour& childScript = AddScript(grandchild, kRPCTestsNamespace, "InstantiateReceiver");
    // Both InstantiateReceiver scripts share a class, so the label tells their trace entries
    // apart.
    SetObjectField(childScript.GetInstance(), "label", reinterpret_cast<MonoObject*>(ManagedString("grandchild")));
    // A MonoBehaviour with no script assigned, placed between the two receivers: the walk has to
    // report it and still reach the grandchild.
    Component* missing = CreateAndAttachComponent(child, ClassID::MonoBehaviour, nullptr);
    ASSERT_NE(nullptr, missing);

    CallbackCapture log;
    NetworkMessageInfo info;
    info.timestamp = 4.5;
    NotifyNetworkInstantiate(root, info);
    EXPECT_EQ("Instantiated root 4.5|Instantiated grandchild 4.5", TakeTrace());
    // The error names Root, the object passed in, although the empty component sits on Child.
    EXPECT_TRUE(Logged(log, "Network instantiated object, Root, has a missing script component attached"));
}
// A connection message carries the player as an int; a script that declares a NetworkPlayer gets
// that player.
TEST_F(NetworkScriptRPCTest, PlayerMessagesReachNetworkPlayerParameters)
{
    GameObject& listener = MakeGameObject("Listener");
    AddScript(listener, kRPCTestsNamespace, "PlayerMessageReceiver");
    // The message goes to every active game object, including the fixture's receiver, but only the
    // listener leaves a trace entry.
    SendMessageToAllActiveGameObjects(kPlayerConnected, MessageArgument::Int(3));
    EXPECT_EQ("Connected 3", TakeTrace());
}
} // namespace
