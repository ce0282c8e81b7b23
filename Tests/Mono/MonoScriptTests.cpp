/*
 * Binds script classes from the managed test assembly and checks what binding leaves behind: which
 * method sits in which slot, what kind the class is given, and the exact errors logged. Most tests
 * go through a helper that creates a script, names its class, wakes it and keeps the log of that
 * moment. Two others take their scripts from the fixture's world, to look at lookup by class and
 * at what deleting a script does to a live behaviour. A second fixture works without a world and
 * feeds stored records through the readers to pin down the serialized form, including the older
 * layout.
 */
#include "Runtime/Mono/MonoScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Tests/Mono/ScriptBehaviourTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace behaviourtest;
using namespace managertransfertest;

namespace
{
// Message slots follow the fixed callback slots in one table, so the message with ID 0 sits at
// index kScriptCallbackSlotCount and the one with ID 5 five places further on.
int SlotOfMessage(const MessageIdentifier& message)
{
    return kScriptCallbackSlotCount + message.messageID;
}

// Binds a fresh script of the class and returns what binding logged.
class ScriptBinding
{
public:
    // The world is not kept. Asking for it means that no script can be bound before a test has
    // one.
    ScriptBinding(BehaviourWorld& world, const char* className, bool editorScript = false)
    {
        m_Script = DynamicObjectCast<MonoScript>(CreateObjectOfClass(ClassID::MonoScript));
        m_Script->SetClassName(className);
        m_Script->SetNameSpace("QuarnBehaviourTests");
        m_Script->SetAssemblyName(monomanagertest::kTestAssembly);
        m_Script->SetEditorScript(editorScript);
        // Waking is the step that binds, so the names, the assembly and the editor flag must all
        // be set before it. A value set afterwards would not take part in the class lookup.
        m_Script->AwakeAfterLoad(kAwakeLoadedOnMainThread);
        // Copied right after binding, so anything logged later in the test does not appear in
        // Messages() or Entries().
        m_Messages = m_Log.GetEntries();
    }
    // The helper owns the script, so a reference or pointer taken through it is good only while
    // the helper is in scope.
    ~ScriptBinding() { DeleteObject(m_Script); }

    MonoScript& operator*() const { return *m_Script; }
    MonoScript* operator->() const { return m_Script; }
    // Gives the texts in the order they were logged, without mode and context, so that a test can
    // compare the whole list in one expectation.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> messages;
        for (const LogCapture::Entry& entry : m_Messages)
            messages.push_back(entry.message);
        return messages;
    }
    const std::vector<LogCapture::Entry>& Entries() const { return m_Messages; }

private:
    // As a member it is constructed before the constructor body runs, so it is already in place
    // when the script binds.
    LogCapture m_Log;
    MonoScript* m_Script;
    std::vector<LogCapture::Entry> m_Messages;
};

// The world belongs to the fixture, so it outlives every helper declared in a test body, and
// scripts are deleted while it still stands.
class MonoScriptTest : public ::testing::Test
{
protected:
    BehaviourWorld m_World;
};

TEST_F(MonoScriptTest, FixedSlotsFollowTheirRulesAndReportBrokenSignaturesOnce)
{
    // A slot named in neither list is not checked, so a case lists only the slots it is about.
    struct Case
    {
        const char* className;
        std::vector<int> filled;
        std::vector<int> empty;
        std::vector<std::string> messages;
    };
    // UpdateWithParameter shows that a refused method does not spoil the rest of its class: Update
    // stays empty and logs one line, while LateUpdate is still bound.
    const Case cases[] = {
        // Start and Main as coroutines move to their coroutine slots without a word.
        {"CoroutineStart", {kSlotCoroutineStart, kSlotCoroutineMain}, {kSlotStart, kSlotMain}, {}},
        {"UpdateAsCoroutine", {}, {kSlotUpdate}, {"Script error: Update() can not be a coroutine."}},
        {"UpdateWithParameter", {kSlotLateUpdate}, {kSlotUpdate}, {"Script error: Update() can not take parameters."}},
        {"WithEnable",
         {kSlotAwake, kSlotOnEnable, kSlotStart, kSlotCoroutineStart, kSlotUpdate, kSlotLateUpdate, kSlotFixedUpdate,
          kSlotOnDisable, kSlotOnDestroy},
         {kSlotMain, kSlotCoroutineMain, kSlotOnGUI},
         {}},
        {"RenderImageFilter", {kSlotOnRenderImage, kSlotOnRenderObject}, {}, {}},
        {"RenderImageWrongCount",
         {},
         {kSlotOnRenderImage},
         {"Script error: OnRenderImage.\nThe function must have exactly 2 parameters.\nThe function will be ignored."}},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.className);
        ScriptBinding script(m_World, testCase.className);
        EXPECT_EQ(kScriptKindBehaviour, script->GetScriptKind());
        // The table holds one entry for each fixed callback and one for each known message, filled
        // or not. This is an ASSERT because the loops below index into the table; a failure ends
        // the whole test, later cases included.
        ASSERT_EQ(static_cast<size_t>(kScriptCallbackSlotCount + GetMessageHandler().GetMessageCount()),
                  script->GetMethodSlots().size());
        for (int slot : testCase.filled)
            EXPECT_NE(nullptr, script->GetMethodInSlot(slot)) << "slot " << slot;
        for (int slot : testCase.empty)
            EXPECT_EQ(nullptr, script->GetMethodInSlot(slot)) << "slot " << slot;
        // Comparing complete lists also checks the count, so the same error logged twice fails,
        // and so does any message for a class that should bind quietly.
        EXPECT_EQ(testCase.messages, script.Messages());
        for (const LogCapture::Entry& entry : script.Entries())
        {
            EXPECT_EQ(kLogModeScriptSignatureError, entry.mode);
            // The context carries the script's own instance ID, which ties the log entry to the
            // script that caused it.
            EXPECT_EQ(script->GetInstanceID(), entry.context);
        }
    }
}

TEST_F(MonoScriptTest, NetworkCallbacksCheckTheirParameterClasses)
{
    // These classes are what the parameters get compared with, so they are filled in before the
    // first script binds. The manager is held by reference, and the assignments change its own
    // record.
    CommonManagedClasses& classes = m_World.Manager().GetCommonClasses();
    classes.bitStream = m_World.Class("BitStream");
    classes.networkMessageInfo = m_World.Class("NetworkMessageInfo");

    {
        ScriptBinding script(m_World, "SerializeOneParameter");
        EXPECT_NE(nullptr, script->GetMethodInSlot(kSlotOnSerializeNetworkView));
        EXPECT_TRUE(script.Messages().empty());
    }
    {
        ScriptBinding script(m_World, "SerializeWrongSecond");
        // A refused method leaves its slot null as well as logging, so code that calls through the
        // slot finds nothing to call.
        EXPECT_EQ(nullptr, script->GetMethodInSlot(kSlotOnSerializeNetworkView));
        // The text is compared letter for letter, odd wording included. A change to the engine's
        // message has to be made here too.
        EXPECT_EQ(std::vector<std::string>{"Script error: OnSerializeNetworkView.\nThe function parameters have to of "
                                           "type: BitStream and NetworkMessageInfo\nThe function will be ignored."},
                  script.Messages());
    }
    {
        ScriptBinding script(m_World, "InstantiateWrongType");
        EXPECT_EQ(nullptr, script->GetMethodInSlot(kSlotOnNetworkInstantiate));
        EXPECT_EQ(std::vector<std::string>{"Script error: OnNetworkInstantiate.\nThe function parameter has to be of "
                                           "type: NetworkMessageInfo\nThe function will be ignored."},
                  script.Messages());
    }
}

TEST_F(MonoScriptTest, MessageSlotsTakeMethodsWhoseParameterFitsTheMessage)
{
    // Set before either block binds a script, because the collision messages are checked against
    // this class.
    m_World.Manager().GetCommonClasses().collision = m_World.Class("Collision");
    {
        // Each message of a class is judged by itself: the enter method is bound although the stay
        // method beside it is refused with an error.
        ScriptBinding script(m_World, "CollisionReceiver");
        EXPECT_NE(nullptr, script->GetMethodInSlot(SlotOfMessage(kCollisionEnter)));
        EXPECT_EQ(nullptr, script->GetMethodInSlot(SlotOfMessage(kCollisionStay)));
        EXPECT_EQ(std::vector<std::string>{"Script error: OnCollisionStay\nThis message parameter has to be of type: "
                                           "Collision\nThe message will be ignored."},
                  script.Messages());
    }
    {
        ScriptBinding script(m_World, "MessageReceiver");
        // The loop goes over pointers to the engine's own identifiers, so each slot index comes
        // from the messageID in use and not from a number written here.
        for (const MessageIdentifier* message :
             {&kJointBreak, &kLevelWasLoaded, &kApplicationPause, &kParticleCollision, &kWillRenderObject,
              &kCollisionEnter, &kApplicationQuit})
            EXPECT_NE(nullptr, script->GetMethodInSlot(SlotOfMessage(*message))) << message->messageName;
        EXPECT_TRUE(script.Messages().empty()) << ::testing::PrintToString(script.Messages());
    }
    {
        ScriptBinding script(m_World, "MessageSignatureErrors");
        for (const MessageIdentifier* message : {&kApplicationQuit, &kLevelWasLoaded, &kTriggerEnter})
            EXPECT_EQ(nullptr, script->GetMethodInSlot(SlotOfMessage(*message))) << message->messageName;
        // One error is expected for each refused method, in exactly this order, so the order in
        // which binding reports them is fixed here as well.
        const std::vector<std::string> expected = {
            "Script error: OnApplicationQuit\nThe message may not have any parameters.\nThe message will be ignored.",
            "Script error: OnLevelWasLoaded\nThe message must have 0 or 1 parameters.\nThe message will be ignored.",
            "Script error: OnTriggerEnter\nThis message parameter has to be of type: Collider\nThe message will be "
            "ignored.",
        };
        EXPECT_EQ(expected, script.Messages());
    }
}

TEST_F(MonoScriptTest, TheMostDerivedMethodIsBoundAndMonoBehavioursOwnMethodsAreNotCollected)
{
    ScriptBinding script(m_World, "DerivedUpdater");
    MonoMethod* update = script->GetMethodInSlot(kSlotUpdate);
    ASSERT_NE(nullptr, update);
    // The owning class is what tells an override from a base method of the same name; a non-null
    // slot alone would not show which of the two was bound.
    EXPECT_EQ(m_World.Class("DerivedUpdater"), mono_method_get_class(update));
    // Inherited from the base below MonoBehaviour.
    EXPECT_EQ(1u, script->GetMethodMap().count("OnGUI"));

    // Walks the whole map, so a method collected from MonoBehaviour or from anything above it
    // fails here, with its name and its owner in the output.
    for (const ScriptMethodMap::value_type& entry : script->GetMethodMap())
    {
        MonoClass* owner = mono_method_get_class(entry.second);
        EXPECT_TRUE(owner == m_World.Class("DerivedUpdater") || owner == m_World.Class("BaseUpdater"))
            << entry.first << " comes from " << mono_class_get_name(owner);
    }
    // Instance methods only, by name.
    for (const char* name : {"StartCoroutine", "Invoke", "GetComponent", "ToString"})
        EXPECT_EQ(0u, script->GetMethodMap().count(name)) << name;
}

TEST_F(MonoScriptTest, TheKindSaysWhatTheClassIs)
{
    // The bound field says whether the script should have a slot table at all, apart from the kind
    // it reports.
    struct Case
    {
        const char* className;
        bool editorScript;
        int kind;
        bool bound;
    };
    // The editor flag matters to the result: EditorOnlyBehaviour is bound with it set and comes
    // out as not derived, without slots, while EditorOnlyAsset gets a kind of its own and is
    // bound.
    const Case cases[] = {
        {"WithEnable", false, kScriptKindBehaviour, true},
        {"ScriptAsset", false, kScriptKindScriptableObject, true},
        {"EditorOnlyAsset", true, kScriptKindEditorScriptableObject, true},
        {"EditorOnlyBehaviour", true, kScriptKindNotDerived, false},
        {"PlainScriptClass", false, kScriptKindNotDerived, false},
        {"AbstractBehaviour", false, kScriptKindAbstract, false},
        {"NoSuchClass", false, kScriptKindClassNotFound, false},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.className);
        ScriptBinding script(m_World, testCase.className, testCase.editorScript);
        EXPECT_EQ(testCase.kind, script->GetScriptKind());
        // An unbound script has an empty table, not a full one of null entries, so its slots must
        // not be indexed without a look at the size or the kind.
        EXPECT_EQ(testCase.bound, !script->GetMethodSlots().empty());
        // Even a missing or abstract class logs nothing. The kind and the empty table are the
        // signs a caller gets.
        EXPECT_TRUE(script.Messages().empty());
    }
}

TEST_F(MonoScriptTest, RemoteProcedureCallsAreRegisteredByName)
{
    // Static because the registration function below is a lambda without captures, which can reach
    // a static local but not an ordinary one. It is cleared at once, since its contents would
    // survive a repeated run of the test.
    static std::vector<std::string> s_Registered;
    s_Registered.clear();
    // The attribute class has to be known before binding, which is when the methods marked with it
    // are looked for.
    m_World.Manager().GetCommonClasses().rpc = m_World.Class("RPC");
    MonoScript::SetRPCRegistrationFunction([](const char* name) { s_Registered.push_back(name); });
    {
        // Binding alone does the registering, so the helper is created and dropped without being
        // used.
        ScriptBinding script(m_World, "RemoteCalls");
    }
    // The function is shared by all scripts, so it is taken out before the expectations and does
    // not stay set for the rest of the test or for later ones.
    MonoScript::SetRPCRegistrationFunction(nullptr);
    // The extra parentheses keep the macro from splitting its arguments at the comma between the
    // two names.
    EXPECT_EQ((std::vector<std::string>{"Ping", "Pong"}), s_Registered);

    // Without networking nothing is asked.
    s_Registered.clear();
    ScriptBinding script(m_World, "RemoteCalls");
    EXPECT_TRUE(s_Registered.empty());
}

TEST_F(MonoScriptTest, AScriptMadeForAClassIsNamedRegisteredAndBound)
{
    MonoClass* klass = m_World.Class("WithEnable");
    MonoScript* script = m_World.Script("WithEnable");
    ASSERT_NE(nullptr, script);
    EXPECT_LT(script->GetInstanceID(), 0) << "a run-time instance ID";
    EXPECT_EQ("WithEnable", script->GetScriptClassName());
    EXPECT_STREQ("WithEnable", script->GetName());
    EXPECT_EQ("QuarnBehaviourTests.WithEnable", script->GetScriptFullClassName());
    // A position of zero means the full name starts with this text. The version number after it is
    // left open, so a new one does not break the test.
    EXPECT_EQ(0u, script->GetAssemblyName().find("QuarnTests, Version="));
    EXPECT_FALSE(script->IsEditorScript());
    EXPECT_EQ(klass, script->GetClass());
    EXPECT_EQ(kScriptKindBehaviour, script->GetScriptKind());
    // The manager must find this very script both by its class and by its bare name, not an equal
    // second one.
    EXPECT_EQ(script, m_World.Manager().FindScriptByClass(klass));
    EXPECT_EQ(script, m_World.Manager().FindScriptByClassName("WithEnable"));
    EXPECT_EQ(nullptr, CreateMonoScriptForClass(nullptr));
}

TEST_F(MonoScriptTest, CoroutineMethodsReturnTheEnumeratorInterface)
{
    ScriptBinding coroutine(m_World, "CoroutineStart");
    EXPECT_TRUE(IsCoroutineMethod(coroutine->GetMethodInSlot(kSlotCoroutineStart)));
    ScriptBinding plain(m_World, "WithEnable");
    // WithEnable fills the coroutine slot too, along with the plain Start slot, so a filled
    // coroutine slot does not prove that its method is a coroutine. IsCoroutineMethod is what
    // settles it.
    EXPECT_FALSE(IsCoroutineMethod(plain->GetMethodInSlot(kSlotCoroutineStart)));
    EXPECT_FALSE(IsCoroutineMethod(nullptr));
}

TEST_F(MonoScriptTest, DestroyingAScriptReleasesTheInstancesOfItsBehaviours)
{
    GameObject* gameObject = m_World.NewGameObject("holder");
    MonoBehaviour* behaviour = m_World.AddScript(*gameObject, "WithEnable");
    ASSERT_NE(nullptr, behaviour);
    // Fetched before the deletion, because the behaviour no longer hands it out afterwards and the
    // cached pointer is checked through it.
    MonoObject* instance = behaviour->GetInstance();
    ASSERT_NE(nullptr, instance);
    MonoScript* script = behaviour->GetScript();
    // Only the script goes. The game object and its behaviour stay alive, and the checks below
    // rely on that.
    DeleteObject(script);

    EXPECT_EQ(nullptr, behaviour->GetInstance());
    EXPECT_EQ(nullptr, behaviour->GetMethodSlots());
    // The managed object loses its pointer back to the native behaviour, so managed code still
    // holding it cannot reach the behaviour through that pointer.
    EXPECT_EQ(nullptr, GetWrapperCachedPointer(instance));
    // No Start is left to run into the released instance.
    m_World.TakeCallLog();
    // The log was emptied just before, so whatever it holds after this frame was called during the
    // frame.
    m_World.RunFrame();
    EXPECT_EQ("", m_World.TakeCallLog());
}

// ---- Serialized form ----

struct StoredScript
{
    // The same type name as the engine's class, since the two type trees are compared as a whole.
    static const char* GetTypeString() { return "MonoScript"; }
    std::string name, className, nameSpace, assemblyName;
    bool editorScript = false;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "m_Name", kHideInEditorMask);
        // The order of the calls, the version, the flags and the alignment all shape the type
        // tree, so any change to the engine's transfer must be repeated here step by step.
        transfer.SetFieldVersion(3);
        transfer.Transfer(className, "m_ClassName", 0x10);
        // A string may take any number of bytes, so the stream is aligned after it before the next
        // field starts.
        transfer.AlignStream();
        transfer.Transfer(nameSpace, "m_Namespace", 0x10);
        transfer.AlignStream();
        transfer.Transfer(assemblyName, "m_AssemblyName", 0x10);
        transfer.AlignStream();
        transfer.Transfer(editorScript, "m_IsEditorScript", kHideInEditorMask);
    }
};

struct StoredScriptVersion1
{
    // The older layout sets no version, has an identifier in place of the assembly name, and
    // stores no editor flag.
    static const char* GetTypeString() { return "MonoScript"; }
    std::string name, className, nameSpace, assemblyIdentifier;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(className, "m_ClassName");
        transfer.Transfer(nameSpace, "m_Namespace");
        transfer.Transfer(assemblyIdentifier, "m_AssemblyIdentifier");
    }
};

class MonoScriptTransfer : public ::testing::Test
{
protected:
    void SetUp() override { monomanagertest::SetUpEngineForScripting(); }
    void TearDown() override
    {
        // Scripts are deleted only after the test body, so every reference returned by New() stays
        // good throughout the test.
        for (MonoScript* script : m_Made)
            DeleteObject(script);
    }
    MonoScript& New()
    {
        MonoScript* script = DynamicObjectCast<MonoScript>(CreateObjectOfClass(ClassID::MonoScript));
        EXPECT_NE(nullptr, script);
        m_Made.push_back(script);
        return *script;
    }
    std::vector<MonoScript*> m_Made;
};

TEST_F(MonoScriptTransfer, TheStoredFormIsTheNameAndTheClassNamesWithoutText)
{
    MonoScript& script = New();
    const TypeTree tree = TypeTreeOf(script);
    EXPECT_EQ(3, tree.m_Version);
    StoredScript stored;
    // The values are still empty at this point, which does not matter, since the trees describe
    // the layout and not the contents.
    EXPECT_TRUE(TypeTreesEqual(transfertest::BuildTypeTree(stored), tree)) << ::testing::PrintToString(Outline(tree));

    stored.name = "Player";
    stored.className = "PlayerController";
    stored.nameSpace = "Game.Logic";
    stored.assemblyName = "Assembly - CSharp.dll";
    stored.editorScript = true;
    for (StoredReader reader : kAllReaders)
    {
        SCOPED_TRACE(ReaderName(reader));
        // Each reader fills a new script, so values left by one reader cannot make the next one
        // pass.
        MonoScript& read = New();
        ReadStored(reader, read, stored);
        EXPECT_STREQ("Player", read.GetName());
        EXPECT_EQ("PlayerController", read.GetClassNameString());
        EXPECT_EQ("Game.Logic", read.GetNameSpace());
        EXPECT_EQ("Assembly - CSharp.dll", read.GetAssemblyName());
        EXPECT_TRUE(read.IsEditorScript());
        EXPECT_EQ("Game.Logic.PlayerController", read.GetScriptFullClassName());
    }
    MonoScript& read = New();
    ReadStored(kNativeRead, read, stored);
    // Closes the circle: a script that has read the record must write the same bytes as the record
    // itself.
    EXPECT_EQ(transfertest::WriteValue(stored), Write(read));
}

TEST_F(MonoScriptTransfer, VersionOneAssemblyIdentifiersBecomeAssemblyNames)
{
    struct Case
    {
        const char* identifier;
        const char* assemblyName;
        const char* nameSpace;
    };
    // The two special identifiers replace the namespace as well: "Stored" goes in and
    // "QuarnEngine" or "QuarnEditor" comes out. With "CSharp" only the assembly name is derived
    // and "Stored" is kept.
    const Case cases[] = {
        {"Quarn Engine Special", "QuarnEngine.dll", "QuarnEngine"},
        {"Quarn Editor Special", "QuarnEditor.dll", "QuarnEditor"},
        {"CSharp", "Assembly - CSharp.dll", "Stored"},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.identifier);
        StoredScriptVersion1 stored;
        stored.className = "Mover";
        stored.nameSpace = "Stored";
        stored.assemblyIdentifier = testCase.identifier;
        MonoScript& script = New();
        SafeReadStored(script, stored);
        EXPECT_EQ("Mover", script.GetClassNameString());
        EXPECT_EQ(testCase.assemblyName, script.GetAssemblyName());
        EXPECT_EQ(testCase.nameSpace, script.GetNameSpace());
    }
}
} // namespace
