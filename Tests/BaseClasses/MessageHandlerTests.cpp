/*
 * Checks how the engine's messages are numbered and how a game object passes them to its
 * components, using the process-wide tables behind GetMessageHandler(). Tests that need handlers
 * register them per class ID first, then call BuildMessageTables(), and only then build game
 * objects and dispatch. The handlers used here append text to the shared list behind Events(), so
 * what was called, in which order and with which argument, is read back as strings. Refusals and
 * repairs are checked through the log lines captured in m_Log.
 */
#include <cstring>

#include "Tests/BaseClasses/GameObjectTestSupport.h"

using namespace gameobjecttest;

namespace
{
// GenericHandler and CanHandle are static so that their addresses can be registered as plain
// function pointers.
class MessageHandlerTest : public GameObjectTestBase
{
protected:
    // Copies the list and then clears it, so a call returns just what was recorded since the
    // previous one. Tests also call it after adding components and drop the result, because setup
    // records events of its own, such as "added:awake:0".
    static std::vector<std::string> TakeEvents()
    {
        std::vector<std::string> events = Events();
        Events().clear();
        return events;
    }
    // A parameterType of 0 makes no claim about the argument: kTransformChanged carries an int,
    // yet handlers registered for it with the default still receive it. A nonzero value has to
    // equal the message's own type or the handler is refused.
    static void Register(int32_t classID, const MessageIdentifier& message, MessageHandlerFunction handler,
                         int32_t parameterType = 0)
    {
        GameObject::RegisterMessageCallback(classID, message, handler, parameterType);
    }
    // The "generic:" prefix separates these events from those of RecordingHandler, which start
    // with the receiver's label.
    static void GenericHandler(Object* receiver, int messageID, const MessageArgument& argument)
    {
        RecordEvent("generic:" + LabelOf(receiver), GetMessageHandler().GetMessageName(messageID), argument.GetInt());
    }
    // Records the argument's type instead of its value, so the 0 in
    // "can-handle:OnApplicationPause:0" shows that an empty argument was passed. The unchecked
    // cast holds only while this is registered for ScriptLikeBehaviour or a class derived from it.
    static bool CanHandle(Object* receiver, int messageID, const MessageArgument& argument)
    {
        RecordEvent("can-handle", GetMessageHandler().GetMessageName(messageID), argument.GetType());
        return static_cast<ScriptLikeBehaviour*>(receiver)->canHandle;
    }
};

// The engine's messages, numbered by name (byte-wise), with their argument kinds and options.
TEST_F(MessageHandlerTest, EngineMessagesAreNumberedInNameOrder)
{
    // A row's position in the table is the message number it expects. parameterType holds 0, a
    // MessageArgument kind, or a class ID such as ClassID::Collider.
    struct Expected
    {
        const char* name;
        int32_t parameterType;
        const char* scriptParameterTypeName;
        uint32_t options;
    };
    const int32_t kInt = MessageArgument::kIntParameter;
    const int32_t kBool = MessageArgument::kBoolParameter;
    // Byte-wise order puts 'F' before 'O' before 'S', and a name before its own extensions, as
    // with OnDidModifyMesh (12) and OnDidModifyMeshBounds (13). A message added in the middle
    // shifts every later number, so the literals 20, 21, 32, 38 and 39 in these tests must move
    // with it.
    const Expected expected[] = {
        {"ForceRecreateCollider", 0, nullptr, 0},
        {"OnApplicationFocus", kBool, nullptr, 1},
        {"OnApplicationPause", kBool, nullptr, 1},
        {"OnApplicationQuit", 0, nullptr, 1},
        {"OnBecameInvisible", 0, nullptr, 1},
        {"OnBecameVisible", 0, nullptr, 1},
        {"OnCollisionEnter", MessageArgument::kCollisionParameter, nullptr, 1},
        {"OnCollisionExit", MessageArgument::kCollisionParameter, nullptr, 1},
        {"OnCollisionStay", MessageArgument::kCollisionParameter, nullptr, 1},
        {"OnConnectedToServer", 0, nullptr, 1},
        {"OnControllerColliderHit", MessageArgument::kControllerColliderHitParameter, nullptr, 1},
        {"OnDidAddComponent", ClassID::Component, nullptr, 0},
        {"OnDidModifyMesh", 0, nullptr, 0},
        {"OnDidModifyMeshBounds", 0, nullptr, 0},
        {"OnDidModifyMeshDelete", 0, nullptr, 0},
        {"OnDidModifyMeshValidity", 0, nullptr, 0},
        {"OnDisconnectedFromMasterServer", kInt, "NetworkDisconnection", 1},
        {"OnDisconnectedFromServer", kInt, "NetworkDisconnection", 1},
        {"OnFailedToConnect", kInt, "NetworkConnectionError", 1},
        {"OnFailedToConnectToMasterServer", kInt, "NetworkConnectionError", 1},
        {"OnJointBreak", MessageArgument::kFloatParameter, nullptr, 1},
        {"OnLayersChanged", 0, nullptr, 0},
        {"OnLevelWasLoaded", kInt, nullptr, 1},
        {"OnMasterServerEvent", kInt, "MasterServerEvent", 1},
        {"OnParticleCollision", ClassID::GameObject, nullptr, 1},
        {"OnPlayerConnected", kInt, "NetworkPlayer", 1},
        {"OnPlayerDisconnected", kInt, "NetworkPlayer", 1},
        {"OnPostRender", 0, nullptr, 5},
        {"OnPreCull", 0, nullptr, 5},
        {"OnPreRender", 0, nullptr, 5},
        {"OnServerInitialized", kInt, "NetworkPlayer", 1},
        {"OnTerrainChanged", kInt, "TerrainChangedFlags", 1},
        {"OnTransformChanged", kInt, nullptr, 0},
        {"OnTriggerEnter", ClassID::Collider, nullptr, 1},
        {"OnTriggerExit", ClassID::Collider, nullptr, 1},
        {"OnTriggerStay", ClassID::Collider, nullptr, 1},
        {"OnWillRenderObject", 0, nullptr, 5},
        {"SetLightmapIndex", kInt, nullptr, 1},
        {"ShiftLightmapIndex", kInt, nullptr, 1},
    };
    // This is a reference, so the tables built below are visible through it without fetching the
    // handler again.
    const MessageHandler& handler = GetMessageHandler();
    EXPECT_EQ(0, handler.GetMessageCount()) << "the count is set when the tables are built";
    BuildMessageTables();
    ASSERT_EQ(39, handler.GetMessageCount());
    for (int id = 0; id < 39; ++id)
    {
        const Expected& e = expected[id];
        const MessageIdentifier identifier = handler.GetMessageIdentifier(id);
        EXPECT_STREQ(e.name, handler.GetMessageName(id)) << id;
        EXPECT_EQ(id, identifier.messageID) << e.name;
        EXPECT_EQ(e.parameterType, handler.GetMessageParameterType(id)) << e.name;
        EXPECT_EQ(e.options, identifier.options) << e.name;
        // EXPECT_STREQ accepts two null pointers as equal but not null against an empty string, so
        // the nullptr rows require a null type name.
        EXPECT_STREQ(e.scriptParameterTypeName, identifier.scriptParameterTypeName) << e.name;
        EXPECT_EQ(id, handler.MessageNameToID(e.name));
    }
    // The global identifiers carry the numbers too.
    EXPECT_EQ(0, kForceRecreateCollider.messageID);
    EXPECT_EQ(32, kTransformChanged.messageID);
    EXPECT_EQ(38, kShiftLightmapIndex.messageID);
    // Notifications are not numbered here.
    EXPECT_EQ(-1, handler.MessageNameToID("OnDestroyedComponent"));
    // Kept to show that a second numbering pass leaves a notification's number as it was.
    const int32_t notificationID = kDestroyedComponent.messageID;
    GetMessageHandler().InitializeMessageIdentifiers();
    EXPECT_EQ(notificationID, kDestroyedComponent.messageID);
    // 39 is one past the last number. Out-of-range numbers are answered with an empty name, and
    // with an identifier whose messageID is -1.
    EXPECT_STREQ("", handler.GetMessageName(39));
    EXPECT_EQ(-1, handler.GetMessageIdentifier(-1).messageID);
}

TEST_F(MessageHandlerTest, ConflictingDefinitionsAreLoggedAndTheFirstOneKept)
{
    {
        // Conflicts in the parameter kind: the engine defines OnJointBreak with a float.
        MessageIdentifier otherParameter("OnJointBreak", MessageIdentifier::kSendToScripts,
                                         MessageArgument::kIntParameter);
        // The kind matches the engine's int here and only the script type name differs,
        // NetworkViewID against NetworkPlayer. That alone counts as a parameter conflict.
        MessageIdentifier otherScriptType("OnPlayerConnected", MessageIdentifier::kSendToScripts,
                                          MessageArgument::kIntParameter, "NetworkViewID");
        // Both definitions have parameter type 0, so only the options differ, which is reported
        // with a different text.
        MessageIdentifier otherOptions("OnLayersChanged", MessageIdentifier::kSendToScripts);
        // Repeats the engine's definition exactly and must add no log line.
        MessageIdentifier same("OnTransformChanged", MessageIdentifier::kNoOptions, MessageArgument::kIntParameter);
        GetMessageHandler().InitializeMessageIdentifiers();

        // The whole list is compared, so a fourth line for the matching definition would fail the
        // test as well.
        EXPECT_EQ((std::vector<std::string>{
                      "There are conflicting definitions of the message: OnJointBreak. The parameter of one message "
                      "has to be the same across all definitions of that message.",
                      "There are conflicting definitions of the message: OnPlayerConnected. The parameter of one "
                      "message has to be the same across all definitions of that message.",
                      "There are conflicting options of the message: OnLayersChanged"}),
                  m_Log.GetMessages());
        for (const LogCapture::Entry& entry : m_Log.GetEntries())
        {
            EXPECT_EQ("Runtime/BaseClasses/MessageIdentifier.cpp", entry.file);
            EXPECT_EQ(kLogTypeError, LogTypeFromMode(entry.mode));
        }
        const MessageHandler& handler = GetMessageHandler();
        // 20 is OnJointBreak and 21 is OnLayersChanged. The numbers did not move although four
        // identifiers were added, because names are numbered, not definitions.
        EXPECT_EQ(MessageArgument::kFloatParameter, handler.GetMessageParameterType(20));
        EXPECT_EQ(0u, handler.GetMessageIdentifier(21).options);
        // Every definition of a name gets the name's number.
        EXPECT_EQ(20, otherParameter.messageID);
        EXPECT_EQ(32, same.messageID);
    }
    // The identifiers left the list when they were destroyed.
    m_Log.Clear();
    // A pass that still saw the destroyed identifiers would report the three conflicts again.
    GetMessageHandler().InitializeMessageIdentifiers();
    EXPECT_TRUE(m_Log.GetMessages().empty());
}

// The base class handles both messages and the derived class registers only kLayersChanged, so one
// dispatch shows inheritance and the other shows overriding.
TEST_F(MessageHandlerTest, DispatchReachesEveryComponentWhoseClassHandlesTheMessage)
{
    Register(RecordingComponent::kClassID, kTransformChanged, &RecordingHandler);
    Register(RecordingComponent::kClassID, kLayersChanged, &RecordingHandler);
    Register(DerivedRecordingComponent::kClassID, kLayersChanged, &OtherRecordingHandler);
    BuildMessageTables();

    // The order of the Add calls fixes the indices used below: 0 base, 1 FakeTransform, 2 derived,
    // 3 TestBehaviour.
    GameObject* gameObject = MakeGameObject();
    Add<RecordingComponent>(*gameObject, "base");
    Add<FakeTransform>(*gameObject);
    Add<DerivedRecordingComponent>(*gameObject, "derived");
    Add<TestBehaviour>(*gameObject);
    TakeEvents();

    // A class without handlers of its own inherits its base's; its own registration wins.
    gameObject->DispatchMessage(kTransformChanged, MessageArgument::Int(11));
    EXPECT_EQ((std::vector<std::string>{"base:OnTransformChanged:11", "derived:OnTransformChanged:11"}), TakeEvents());
    gameObject->DispatchMessage(kLayersChanged, MessageArgument());
    // "derived" appears once, with the "other:" prefix: its own handler replaces the inherited one
    // and does not run in addition to it. Events follow the component order.
    EXPECT_EQ((std::vector<std::string>{"base:OnLayersChanged:0", "other:derived:OnLayersChanged:0"}), TakeEvents());
    EXPECT_TRUE(gameObject->WillHandleMessage(kTransformChanged));
    EXPECT_FALSE(gameObject->WillHandleMessage(kApplicationQuit));

    // One object, and through a component.
    DispatchMessageToObject(gameObject->GetComponentAtIndex(2), kLayersChanged, MessageArgument());
    // FakeTransform has no handler for this message and the next receiver is null. Both calls do
    // nothing, which leaves one event from three calls.
    DispatchMessageToObject(gameObject->GetComponentAtIndex(1), kLayersChanged, MessageArgument());
    DispatchMessageToObject(nullptr, kLayersChanged, MessageArgument());
    EXPECT_EQ((std::vector<std::string>{"other:derived:OnLayersChanged:0"}), TakeEvents());
    // TestBehaviour does not handle the message itself. The call goes to its whole game object,
    // where base and derived each record one event.
    gameObject->GetComponentAtIndex(3)->DispatchMessageToGameObject(kTransformChanged, MessageArgument::Int(2));
    EXPECT_EQ(2u, TakeEvents().size());
    // Its class does handle the message, but the component belongs to no game object, so there is
    // nothing to dispatch to.
    RecordingComponent* loose = MakeComponent<RecordingComponent>("loose");
    loose->DispatchMessageToGameObject(kTransformChanged, MessageArgument::Int(2));
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(MessageHandlerTest, GenericHandlerTakesOnlyMessagesScriptsMayReceive)
{
    // Registers one handler for the class as a whole, not per message; the message number passed
    // to it tells the messages apart.
    GameObject::RegisterAllMessagesHandler(ScriptLikeBehaviour::kClassID, &GenericHandler, &CanHandle);
    BuildMessageTables();
    GameObject* gameObject = MakeGameObject();
    ScriptLikeBehaviour* script = Add<ScriptLikeBehaviour>(*gameObject);
    TakeEvents();

    gameObject->DispatchMessage(kApplicationQuit, MessageArgument());
    gameObject->DispatchMessage(kLevelWasLoaded, MessageArgument::Int(3));
    // These three have options 0 in the numbering table, without the option that sends a message
    // to scripts, so the generic handler must not see them.
    for (const MessageIdentifier* internal : {&kTransformChanged, &kLayersChanged, &kDidAddComponent})
        gameObject->DispatchMessage(*internal, MessageArgument::Int(1));
    EXPECT_EQ((std::vector<std::string>{"generic:ScriptLikeBehaviour:OnApplicationQuit:0",
                                        "generic:ScriptLikeBehaviour:OnLevelWasLoaded:3"}),
              TakeEvents());

    // Whether it will handle one is the can-handle test's answer, asked with the empty argument.
    EXPECT_TRUE(gameObject->WillHandleMessage(kApplicationPause));
    // The flag changes after the tables were built and the answer changes with it, so the result
    // of the can-handle test must not be stored in the tables.
    script->canHandle = false;
    EXPECT_FALSE(gameObject->WillHandleMessage(kApplicationPause));
    EXPECT_FALSE(gameObject->WillHandleMessage(kLayersChanged));
    // Two events for three questions: kLayersChanged is turned down without asking, since scripts
    // may not receive it. The generic handler itself is not run by WillHandleMessage.
    EXPECT_EQ((std::vector<std::string>{"can-handle:OnApplicationPause:0", "can-handle:OnApplicationPause:0"}),
              TakeEvents());
}

TEST_F(MessageHandlerTest, ClassThatRegistersAnInternalMessageReceivesItBesideItsGenericHandler)
{
    GameObject::RegisterAllMessagesHandler(ScriptLikeBehaviour::kClassID, &GenericHandler, nullptr);
    Register(ScriptLikeBehaviour::kClassID, kLayersChanged, &RecordingHandler);
    BuildMessageTables();
    GameObject* gameObject = MakeGameObject();
    Add<ScriptLikeBehaviour>(*gameObject);
    TakeEvents();

    // The specific registration brings in a message the generic handler would not get, and the
    // missing "generic:" prefix shows which of the two ran.
    gameObject->DispatchMessage(kLayersChanged, MessageArgument());
    gameObject->DispatchMessage(kApplicationQuit, MessageArgument());
    EXPECT_EQ((std::vector<std::string>{"ScriptLikeBehaviour:OnLayersChanged:0",
                                        "generic:ScriptLikeBehaviour:OnApplicationQuit:0"}),
              TakeEvents());
    // Without a can-handle test the generic handler takes every message scripts may receive.
    EXPECT_TRUE(gameObject->WillHandleMessage(kApplicationQuit));
}

TEST_F(MessageHandlerTest, HandlerWithAnotherParameterKindIsNeverCalled)
{
    // Claims a float for a message that carries an int, so this registration is the one to be
    // refused. The next two agree with their messages: int with int, and 0 with 0.
    Register(RecordingComponent::kClassID, kTransformChanged, &RecordingHandler, MessageArgument::kFloatParameter);
    Register(RecordingComponent::kClassID, kLevelWasLoaded, &RecordingHandler, MessageArgument::kIntParameter);
    Register(RecordingComponent::kClassID, kLayersChanged, &RecordingHandler, 0);
    BuildMessageTables();
    // The derived class inherits the handler and its parameter type, and the refusal with them.
    EXPECT_EQ((std::vector<std::string>{"The message: OnTransformChanged in the class with classID: 100 uses a "
                                        "parameter type that is different from the message's parameter type: 100002 "
                                        "!= 100000.",
                                        "The message: OnTransformChanged in the class with classID: 101 uses a "
                                        "parameter type that is different from the message's parameter type: 100002 "
                                        "!= 100000."}),
              m_Log.GetMessages());
    // at() throws on an empty list, so a missing log entry fails the test instead of reading past
    // the end.
    EXPECT_EQ("Runtime/BaseClasses/MessageHandler.cpp", m_Log.GetEntries().at(0).file);

    GameObject* gameObject = MakeGameObject();
    Add<RecordingComponent>(*gameObject, "a");
    Add<DerivedRecordingComponent>(*gameObject, "b");
    TakeEvents();
    gameObject->DispatchMessage(kTransformChanged, MessageArgument::Int(1));
    gameObject->DispatchMessage(kLevelWasLoaded, MessageArgument::Int(2));
    gameObject->DispatchMessage(kLayersChanged, MessageArgument());
    // The refusal covers one message, not the class: both components still receive the other two.
    EXPECT_EQ((std::vector<std::string>{"a:OnLevelWasLoaded:2", "b:OnLevelWasLoaded:2", "a:OnLayersChanged:0",
                                        "b:OnLayersChanged:0"}),
              TakeEvents());
    EXPECT_FALSE(gameObject->WillHandleMessage(kTransformChanged));
}

TEST_F(MessageHandlerTest, ComponentsWhoseClassDoesNotHandleTheMessageAreNotTouched)
{
    Register(RecordingComponent::kClassID, kLayersChanged, &RecordingHandler);
    BuildMessageTables();
    // Notes the instance IDs it is asked to load, which makes any resolving of a component entry
    // visible in loader.reads.
    FakeLoader loader;
    loader.Install();
    GameObject* gameObject = MakeGameObject();
    // Entries still holding instance IDs: resolving them would ask the loader.
    gameObject->AppendComponentAsLoaded(FakeTransform::kClassID, 6000);
    gameObject->AppendComponentAsLoaded(TestBehaviour::kClassID, 6002);

    // The class ID stored beside each entry is enough to pass over it, both when dispatching and
    // when asking WillHandleMessage, so neither call may load an object.
    gameObject->DispatchMessage(kLayersChanged, MessageArgument());
    EXPECT_FALSE(gameObject->WillHandleMessage(kLayersChanged));
    EXPECT_TRUE(loader.reads.empty());
    EXPECT_TRUE(TakeEvents().empty());

    // An entry that handles the message but resolves to nothing is skipped.
    gameObject->AppendComponentAsLoaded(RecordingComponent::kClassID, 6004);
    gameObject->DispatchMessage(kLayersChanged, MessageArgument());
    // Only the entry whose class has a handler is resolved; 6000 and 6002 are still not read. The
    // loader supplies no object for 6004, so no handler runs.
    EXPECT_EQ((std::vector<int32_t>{6004}), loader.reads);
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(MessageHandlerTest, ComponentAddedByAHandlerReceivesTheSameMessage)
{
    Register(
        RecordingComponent::kClassID, kLayersChanged,
        [](Object* receiver, int messageID, const MessageArgument& argument) {
            // Must come before the label changes, or the event would read "done" instead of
            // "adder".
            RecordingHandler(receiver, messageID, argument);
            RecordingComponent* self = static_cast<RecordingComponent*>(receiver);
            if (self->label != "adder")
                return;
            // Changed before the new component is added, so a repeated call on this object would
            // return early. The new one is labelled "added", which stops it from adding another in
            // turn.
            self->label = "done";
            RecordingComponent* added = static_cast<RecordingComponent*>(CreateObjectOfClass(RecordingComponent::kClassID));
            // Set before AddComponentInternal, which awakens the component; the awake event
            // records this label.
            added->label = "added";
            self->GetGameObjectPtr()->AddComponentInternal(added);
        });
    BuildMessageTables();
    GameObject* gameObject = MakeGameObject();
    Add<RecordingComponent>(*gameObject, "adder");
    // Enough entries that the list must grow while the handler runs.
    for (int i = 0; i < 3; ++i)
        Add<FakeTransform>(*gameObject);
    TakeEvents();

    // The list holds indices 0 to 3 when dispatch starts and the new component lands at 4. The
    // last event appears only if the loop checks the current count and does not keep the one it
    // started with.
    gameObject->DispatchMessage(kLayersChanged, MessageArgument());
    EXPECT_EQ((std::vector<std::string>{"adder:OnLayersChanged:0", "added:awake:0", "added:OnLayersChanged:0"}),
              TakeEvents());
    // Has to stop the test on failure, because index 4 is used next.
    ASSERT_EQ(5, gameObject->GetComponentCount());
    // This component was made with CreateObjectOfClass inside the handler, not with the fixture's
    // Add, so the test deletes it itself.
    DeleteObject(gameObject->GetComponentAtIndex(4));
}

// The mended faults: a handler entry that resolves to nothing is skipped, and an entry whose
// stored class ID names another class never reaches that class's handler.
TEST_F(MessageHandlerTest, EmptyHandlerEntriesAreSkipped)
{
    Register(RecordingComponent::kClassID, kLayersChanged, nullptr);
    // The can-handle test is present but the handler is null. The empty event list below shows
    // that the test is not even asked in that case.
    GameObject::RegisterAllMessagesHandler(ScriptLikeBehaviour::kClassID, nullptr, &CanHandle);
    BuildMessageTables();
    GameObject* gameObject = MakeGameObject();
    Add<RecordingComponent>(*gameObject, "a");
    Add<ScriptLikeBehaviour>(*gameObject);
    TakeEvents();

    gameObject->DispatchMessage(kLayersChanged, MessageArgument());
    gameObject->DispatchMessage(kApplicationQuit, MessageArgument());
    EXPECT_FALSE(gameObject->WillHandleMessage(kLayersChanged));
    EXPECT_FALSE(gameObject->WillHandleMessage(kApplicationQuit));
    EXPECT_TRUE(TakeEvents().empty());

    // Asked directly, past the matrix, an empty entry is still not called.
    GetMessageHandler().HandleMessage(gameObject->GetComponentAtIndex(0), RecordingComponent::kClassID,
                                      kLayersChanged.messageID, MessageArgument());
    // 5000 is not a registered class, so the lookup must reject the ID before using it.
    GetMessageHandler().HandleMessage(gameObject->GetComponentAtIndex(0), 5000, kLayersChanged.messageID,
                                      MessageArgument());
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(MessageHandlerTest, CorruptStoredClassIDNeverCallsTheOtherClassesHandler)
{
    // Both classes handle kLayersChanged, with different handlers, but only FakeTransform handles
    // kTransformChanged. The two dispatches below therefore separate choosing by stored class ID
    // from choosing by real class.
    Register(FakeTransform::kClassID, kLayersChanged, &OtherRecordingHandler);
    Register(RecordingComponent::kClassID, kLayersChanged, &RecordingHandler);
    Register(FakeTransform::kClassID, kTransformChanged, &OtherRecordingHandler);
    BuildMessageTables();
    GameObject* gameObject = MakeGameObject("Corrupt");
    RecordingComponent* component = MakeComponent<RecordingComponent>("real");
    // Links the component back to its game object, so the class ID in the list entry is the part
    // that is wrong.
    component->SetGameObjectInstanceIDAsLoaded(gameObject->GetInstanceID());
    // As a corrupt file would list it: under the transform's class ID.
    gameObject->AppendComponentAsLoaded(FakeTransform::kClassID, component->GetInstanceID());

    // The stored ID 4 says the message is handled, so the entry is resolved. The object turns out
    // to be of class 100, the entry is corrected, and no handler exists for that class; using the
    // stale ID would have recorded an "other:" event.
    gameObject->DispatchMessage(kTransformChanged, MessageArgument::Int(1));
    EXPECT_TRUE(TakeEvents().empty()) << "the real class does not handle it";
    EXPECT_EQ((std::vector<std::string>{"The component list of game object 'Corrupt' stores class ID 4 for a "
                                        "component of class RecordingComponent (100). The entry is repaired."}),
              m_Log.GetMessages());
    // The entry now holds 100, so the handler of RecordingComponent runs and not the one
    // registered for FakeTransform.
    gameObject->DispatchMessage(kLayersChanged, MessageArgument());
    EXPECT_EQ((std::vector<std::string>{"real:OnLayersChanged:0"}), TakeEvents());
    EXPECT_EQ(RecordingComponent::kClassID, gameObject->GetComponentClassIDAtIndex(0));
}

TEST_F(MessageHandlerTest, NotificationsAndUnnumberedMessagesAreNotDispatched)
{
    // Adds no log line, so the engine's messages already have numbers before BuildMessageTables()
    // runs. The identifier created next has not been through a numbering pass and is refused.
    Register(RecordingComponent::kClassID, kForceRecreateCollider, &RecordingHandler);
    MessageIdentifier unnumbered("OnSomethingNew", MessageIdentifier::kNoOptions);
    Register(RecordingComponent::kClassID, unnumbered, &RecordingHandler);
    EXPECT_EQ((std::vector<std::string>{"Can't register a handler of the message OnSomethingNew for class ID 100: the "
                                        "message is not numbered (notifications never are)"}),
              m_Log.GetMessages());
    Register(5000, kLayersChanged, &RecordingHandler);
    EXPECT_TRUE(m_Log.Contains("Can't register a message handler for class ID 5000: the class is not registered"));
    BuildMessageTables();
    GameObject* gameObject = MakeGameObject();
    Add<RecordingComponent>(*gameObject, "a");
    TakeEvents();
    // Drops the registration errors so that the final check sees only what dispatching logs.
    m_Log.Clear();

    // A notification numbered by the notification manager would share number 0 with
    // "ForceRecreateCollider".
    const int32_t savedID = kDestroyedComponent.messageID;
    // The component has a handler for number 0, so dispatching by number alone would call it. The
    // empty event list shows that the identifier's kind is checked too.
    kDestroyedComponent.messageID = 0;
    gameObject->DispatchMessage(kDestroyedComponent, MessageArgument());
    // The identifier is global and outlives this test, so its number is put back.
    kDestroyedComponent.messageID = savedID;
    // Ignored without a log line; the one message expected below comes from the notification.
    gameObject->DispatchMessage(unnumbered, MessageArgument());
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_EQ((std::vector<std::string>{"OnDestroyedComponent is a notification; it is posted through the "
                                        "notification manager, not sent to game objects"}),
              m_Log.GetMessages());
}
} // namespace
