// The seed corpus of FuzzScriptRPC: calls of the fuzz scripts' RPC methods (Fuzz/Managed,
// RPCTarget) as a peer's engine sends them: managed arguments packed by the engine's own packing
// (PackRPCArguments) and wrapped as the manager wraps a call (Tests/Network/NetworkTrafficWriter.h),
// and an instantiate of the harness's prefab, each to the harness's server and client
// (FuzzNetworkHarness.h). The test checks the files in Fuzz/corpus against what the engine makes
// now (QUARN_WRITE_FUZZ_SEEDS=1 rewrites them), and that dispatched into the harness every call
// reaches both scripts' methods with the arguments sent.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Fuzz/FuzzNetworkHarness.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Network/NetworkScriptRPC.h"
#include "Tests/Mono/MonoManagerTestSupport.h"
#include "Tests/Mono/ScriptBehaviourTestSupport.h"
#include "Tests/Network/NetworkTrafficWriter.h"
#include "Tests/TestSupport/FuzzSeedCorpus.h"

namespace
{
using fuzzseedcorpus::SeedList;

// Class() looks up every script class in this namespace, so the managed fuzz scripts must stay in
// it.
const char kFuzzNamespace[] = "QuarnFuzzScripts";

class ScriptRPCFuzzSeeds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        behaviourtest::SetUpEngineForBehaviours();
        // The position in this list is the image index: the fuzz scripts stand third and are
        // fetched with index 2 here and in Class(), so reordering the list breaks both.
        m_Manager.reset(
            new monomanagertest::ScopedMonoManager({monomanagertest::kEngineAssembly, "", "QuarnFuzzScripts.dll"}));
        ASSERT_NE(nullptr, (*m_Manager)->GetAssemblyImage(2));
        InstallNetworkScriptRPC();
    }
    void TearDown() override
    {
        // The two hooks are cleared first, so no network call can reach the scripts while they and
        // the manager are being taken down.
        SetNetworkRPCInvoker(nullptr);
        SetNetworkInstantiateNotifier(nullptr);
        // Scripts are remembered by instance ID and not by pointer, so one that is already gone is
        // simply not found and is skipped.
        for (int32_t instanceID : m_Scripts)
            if (Object* script = FindObjectByInstanceID(instanceID))
                DestroyObjectImmediate(script);
        // Goes last, because the scripts destroyed above were made for classes from its
        // assemblies.
        m_Manager.reset();
    }

    MonoClass* Class(const char* className)
    {
        return monomanagertest::RequireClass((*m_Manager)->GetAssemblyImage(2), kFuzzNamespace, className);
    }

    MonoScript* Script(const char* className)
    {
        MonoClass* klass = Class(className);
        // A script the manager already knows is reused and not recorded, so TearDown destroys only
        // those created here, each of them once.
        if (MonoScript* existing = (*m_Manager)->FindScriptByClass(klass))
            return existing;
        MonoScript* script = CreateMonoScriptForClass(klass);
        EXPECT_NE(nullptr, script);
        if (script != nullptr)
            m_Scripts.push_back(script->GetInstanceID());
        return script;
    }

    fuzznetwork::ViewDresser Dresser()
    {
        // The function captures the fixture, so it must not be used after the test has ended. It
        // adds RPCTarget before RPCSecond on every object, which gives the packing object and the
        // harness's views the same scripts.
        return [this](GameObject& gameObject) {
            for (const char* className : {"RPCTarget", "RPCSecond"})
            {
                std::string error;
                EXPECT_NE(nullptr, AddComponent(gameObject, ClassID::MonoBehaviour, Script(className), &error))
                    << error;
            }
        };
    }

    const CommonManagedClasses& Common() { return (*m_Manager)->GetCommonClasses(); }
    MonoObject* Box(MonoClass* klass, const void* value)
    {
        // Boxing copies the value into a new managed object, so callers may pass the address of a
        // local or a parameter. The cast only satisfies the runtime's signature.
        return mono_value_box(mono_domain_get(), klass, const_cast<void*>(value));
    }
    MonoObject* Bool(bool value)
    {
        // A managed Boolean takes one byte, so the value is handed over as exactly 0 or 1 in a
        // byte of that size.
        uint8_t byte = value ? 1 : 0;
        return Box(mono_get_boolean_class(), &byte);
    }
    MonoObject* Int(int32_t value) { return Box(mono_get_int32_class(), &value); }
    MonoObject* Float(float value) { return Box(mono_get_single_class(), &value); }
    MonoObject* Text(const std::string& text)
    {
        // Strings, like the arrays in Bytes(), are already managed objects, so they are cast and
        // not boxed.
        return reinterpret_cast<MonoObject*>(CreateManagedStringFromStdString(text));
    }
    MonoObject* Bytes(const std::vector<uint8_t>& bytes)
    {
        return reinterpret_cast<MonoObject*>(
            CreateManagedArrayFromBuffer(bytes.data(), bytes.size(), mono_get_byte_class()));
    }
    MonoArray* Arguments(const std::vector<MonoObject*>& values)
    {
        MonoArray* array = mono_array_new(mono_domain_get(), mono_get_object_class(), values.size());
        // The elements are references inside a managed object, so each is stored through the write
        // barrier. A plain assignment could hide the reference from the garbage collector.
        for (size_t index = 0; index < values.size(); ++index)
            mono_gc_wbarrier_set_arrayref(array, GetManagedArrayElementAddress(array, sizeof(MonoObject*), index),
                                          values[index]);
        return array;
    }

    // The call as a peer's engine sends it for the view: the arguments packed for the scripts of a
    // game object dressed like the harness's views.
    std::vector<uint8_t> Call(const char* name, const NetworkViewID& view, const std::vector<MonoObject*>& values)
    {
        GameObject* packer = CreateGameObject("Fuzz Packer", {"Transform"});
        Dresser()(*packer);
        NetworkBitStream arguments;
        EXPECT_TRUE(PackRPCArguments(*packer, name, arguments, Arguments(values))) << name;
        // The object is needed only while the arguments are packed against its scripts. The
        // finished call names its target by the view ID, so the object can go before the call is
        // wrapped.
        DestroyObjectImmediate(packer);
        return networktraffic::ScriptRPC(name, view, kNetworkRPCAll, arguments);
    }

    // A call packed by hand: a method whose parameters the engine's packing refuses.
    static std::vector<uint8_t> RawCall(const char* name, const NetworkViewID& view, int bytes)
    {
        NetworkBitStream arguments;
        // Gives a fixed pattern that is the same in every run, as the stored seeds require. The
        // cast keeps the low byte: with eight bytes the last is 7 * 37 = 259, stored as 3.
        for (int i = 0; i < bytes; ++i)
            arguments.WriteUInt8(static_cast<uint8_t>(i * 37));
        return networktraffic::ScriptRPC(name, view, kNetworkRPCAll, arguments);
    }

    SeedList MakeSeeds()
    {
        // The order matters: index 0 is the server's view and index 1 the player's, and the loop
        // below picks by these positions.
        const NetworkViewID views[] = {NetworkViewID::MakeSceneID(fuzznetwork::kServerView),
                                       NetworkViewID::MakeAllocatedID(fuzznetwork::kPlayerView)};
        SeedList seeds;
        // To the server, on the view the player owns; to the client, on the server's view.
        for (bool toClient : {false, true})
        {
            const NetworkViewID view = views[toClient ? 0 : 1];
            // The prefix names the owner of the view, not the receiver: "server-" seeds go to the
            // client and "player-" seeds to the server. The cases of the second test look seeds up
            // by these names.
            const std::string side = toClient ? "server-" : "player-";
            Vector3f position(1.5f, -2, 3);
            // A unit quaternion, since 0.36 + 0.64 = 1.
            Quaternionf rotation(0, 0.6f, 0, 0.8f);
            NetworkViewID identity = NetworkViewID::MakeAllocatedID(60);
            int32_t player = 1;
            std::vector<MonoObject*> many;
            // Makes 33 boxed values, 0 to 32, for the one call with a long argument list.
            for (int i = 0; i < 33; ++i)
                many.push_back(Int(i));
            const std::pair<const char*, std::vector<uint8_t>> calls[] = {
                {"kinds",
                 Call("Kinds", view,
                      {Bool(true), Int(-7), Float(0.5f), Text("h\xc3\xa9llo"), Box(Common().vector3, &position),
                       Box(Common().quaternion, &rotation), Bytes({1, 2, 3})})},
                {"with-info", Call("WithInfo", view, {Int(12)})},
                {"identities", Call("Identities", view,
                                    {Box(Common().networkPlayer, &player), Box(Common().networkViewID, &identity)})},
                {"nothing", Call("Nothing", view, {})},
                {"coroutine", Call("Later", view, {Int(2)})},
                {"throws", Call("Throws", view, {Text("thrown")})},
                {"vanish", Call("Vanish", view, {Bool(true)})},
                {"vanish-later", Call("Vanish", view, {Bool(false)})},
                {"grow", Call("Grow", view, {Int(3)})},
                {"too-many", Call("TooMany", view, many)},
                {"unsupported", RawCall("Unsupported", view, 8)},
                {"unmarked", RawCall("Unmarked", view, 4)},
            };
            for (const auto& call : calls)
            {
                std::vector<uint8_t> input;
                // Each seed holds a single record. The flag stored with it decides whether it is
                // split out later as a packet for the client or for the server.
                fuzznetwork::AddRecord(input, toClient, call.second);
                seeds.emplace_back(side + call.first, input);
            }
        }
        NetworkInstantiateParameters parameters;
        std::copy(fuzznetwork::kPrefabGUID, fuzznetwork::kPrefabGUID + 4, parameters.prefabGUID);
        parameters.rotation = Quaternionf(0, 0, 0, 1);
        parameters.views = {NetworkViewID::MakeAllocatedID(7)};
        std::vector<uint8_t> instantiate;
        // Made once, after the loop, and only for the client, so there is no "player-" seed to
        // match it.
        fuzznetwork::AddRecord(instantiate, true, networktraffic::Instantiate(parameters));
        seeds.emplace_back("server-instantiate", instantiate);
        return seeds;
    }

    // RPCRecord's last entry and count.
    std::string LastCall()
    {
        MonoClass* record = Class("RPCRecord");
        MonoString* last = nullptr;
        // Reads a static field, which keeps its value between calls and between cases. The result
        // is therefore the latest entry written, whichever object wrote it.
        mono_field_static_get_value(mono_class_vtable(mono_domain_get(), record),
                                    mono_class_get_field_from_name(record, "last"), &last);
        return ManagedStringToStdString(last);
    }

    // Held by pointer so that it can be made in SetUp after the engine is ready and destroyed in
    // TearDown after the scripts, instead of with the fixture object itself.
    std::unique_ptr<monomanagertest::ScopedMonoManager> m_Manager;
    std::vector<int32_t> m_Scripts;
};

TEST_F(ScriptRPCFuzzSeeds, SeedsAreWhatTheEnginesPackingMakes)
{
    // The same list serves both tests, so the stored files and the calls dispatched below cannot
    // drift apart.
    fuzzseedcorpus::CheckOrWriteSeeds("FuzzScriptRPC", MakeSeeds());
}

// The calls reach the scripts with what was sent: the fuzzer starts from arguments that unpack.
TEST_F(ScriptRPCFuzzSeeds, CallsReachTheScriptsWithTheirArguments)
{
    const SeedList seeds = MakeSeeds();
    struct Case
    {
        const char* seed;
        const char* last;
    };
    // The last number of the with-info entries depends on the direction: the same argument 12
    // gives "WithInfo 12 1" for the player's seed and "WithInfo 12 0" for the server's.
    const Case cases[] = {
        {"player-kinds", "second Kinds -7"},   {"server-kinds", "second Kinds -7"},
        {"player-with-info", "WithInfo 12 1"}, {"server-with-info", "WithInfo 12 0"},
        {"player-nothing", "second Nothing"},  {"server-grow", "Grow 3"},
        {"server-coroutine", "Later 2"},       {"server-instantiate", "second instantiated"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.seed);
        std::vector<NetworkPacket> server, client;
        for (const auto& seed : seeds)
            if (seed.first == test.seed)
                fuzznetwork::SplitRecords(seed.second.data(), seed.second.size(), server, client);
        // Exactly one packet must come out. This also catches a seed name that matches nothing,
        // which would leave both lists empty and make the indexing below invalid.
        ASSERT_EQ(1u, server.size() + client.size());
        const bool toClient = !client.empty();
        // The side built is the one that receives: for a packet to the client the first argument
        // is false, and for one to the server it is true.
        fuzznetwork::Side side(!toClient, Dresser());
        ASSERT_TRUE(side.IsReady());
        side.Dispatch(toClient ? client[0] : server[0]);
        EXPECT_EQ(test.last, LastCall());
        // Checked after the dispatch, so a call that arrives correctly but disturbs the side's own
        // view still fails.
        EXPECT_TRUE(side.OwnViewUntouched());
    }
}
} // namespace
