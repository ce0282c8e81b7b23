// A component that destroys its own game object (or itself) from inside one of the game object's
// own loops: message dispatch, activation and attaching a component; and a handler that destroys
// part of a hierarchy while a message walks down it. The game object must stay allocated until the
// loop is done and the loop must not reach what was destroyed; under ASan any slip shows as a use
// after free, and the fixture checks that nothing is left alive.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/ComponentRequirement.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/ScriptComponentHooks.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/Misc/GameObjectUtilityTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"

namespace goutiltest
{
namespace
{
// Probe's handler of "OnDidAddComponent": records the added component's class, then runs the
// probe's hook.
void ProbeDidAddComponentHandler(Object* receiver, int messageID, const MessageArgument& argument)
{
    Probe* probe = static_cast<Probe*>(receiver);
    probe->Record(std::string(GetMessageHandler().GetMessageName(messageID)) + ":" +
                  argument.GetObject()->GetClassName());
    if (probe->onMessage)
    {
        std::function<void(Probe&)> hook = probe->onMessage;
        hook(*probe);
    }
}

size_t CountEvent(const std::string& event)
{
    return static_cast<size_t>(std::count(Events().begin(), Events().end(), event));
}

class DispatchDestructionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetUtilityTestEngineState();
        GameObject::RegisterMessageCallback(Probe::kClassID, kLevelWasLoaded, &ProbeMessageHandler,
                                            MessageArgument::kIntParameter);
        GameObject::RegisterMessageCallback(Probe::kClassID, kDidAddComponent, &ProbeDidAddComponentHandler,
                                            ClassID::Component);
        RegisterMoreHandlers();
        GetMessageHandler().BuildMessageTables();
        Events().clear();
        Probe::OnNextAwake() = nullptr;
        m_LiveAtStart = GetInstanceIDMap().GetLiveCount();
    }

    virtual void RegisterMoreHandlers() {}

    void TearDown() override
    {
        Probe::OnNextAwake() = nullptr;
        // Whatever a failed test left: deleted without callbacks.
        for (int32_t instanceID : m_Created)
        {
            Object* object = FindObjectByInstanceID(instanceID);
            if (GameObject* gameObject = DynamicObjectCast<GameObject>(object))
                DestroyGameObjectAndComponentsLocked(*gameObject);
            else
                DeleteObject(object);
        }
        GetMessageHandler().Cleanup();
        EXPECT_EQ(m_LiveAtStart, GetInstanceIDMap().GetLiveCount()) << "the test left objects alive";
        EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
    }

    // A game object with a transform, a probe labelled "A" and another labelled "B".
    GameObject& MakeWithTwoProbes(const char* name)
    {
        GameObject* gameObject = CreateGameObject(name, {"Transform", "Probe", "OtherProbe"});
        EXPECT_NE(nullptr, gameObject);
        m_Created.push_back(gameObject->GetInstanceID());
        ProbeAt(*gameObject, 1).label = "A";
        ProbeAt(*gameObject, 2).label = "B";
        Events().clear();
        return *gameObject;
    }

    static Probe& ProbeAt(GameObject& gameObject, int index)
    {
        return *static_cast<Probe*>(gameObject.GetComponentAtIndex(index));
    }
    static bool IsAlive(int32_t instanceID) { return FindObjectByInstanceID(instanceID) != nullptr; }

    LogCapture m_Log;
    std::vector<int32_t> m_Created;
    uint32_t m_LiveAtStart = 0;
};

TEST_F(DispatchDestructionTest, AHandlerThatDestroysItsGameObjectEndsTheDispatch)
{
    GameObject& gameObject = MakeWithTwoProbes("G");
    const int32_t gameObjectID = gameObject.GetInstanceID();
    ProbeAt(gameObject, 1).onMessage = [](Probe& self) { DestroyObjectImmediate(self.GetGameObjectPtr()); };

    gameObject.DispatchMessage(kLevelWasLoaded, MessageArgument::Int(4));

    EXPECT_FALSE(IsAlive(gameObjectID));
    EXPECT_EQ(1u, CountEvent("A:OnLevelWasLoaded:4"));
    // B was taken apart with the game object before its turn came.
    EXPECT_EQ(0u, CountEvent("B:OnLevelWasLoaded:4"));
    EXPECT_EQ(1u, CountEvent("A:destroyed"));
    EXPECT_EQ(1u, CountEvent("B:destroyed"));
}

TEST_F(DispatchDestructionTest, AHandlerThatDestroysItselfLeavesTheGameObjectUsable)
{
    GameObject& gameObject = MakeWithTwoProbes("G");
    ProbeAt(gameObject, 2).onMessage = [](Probe& self) { DestroyObjectImmediate(&self); };

    gameObject.DispatchMessage(kLevelWasLoaded, MessageArgument::Int(5));

    EXPECT_EQ(2, gameObject.GetComponentCount());
    EXPECT_EQ((std::vector<std::string>{"A:OnLevelWasLoaded:5", "B:OnLevelWasLoaded:5", "B:deactivate:2", "B:prepare",
                                        "B:destroyed"}),
              Events());
    gameObject.DispatchMessage(kLevelWasLoaded, MessageArgument::Int(6));
    EXPECT_EQ(1u, CountEvent("A:OnLevelWasLoaded:6"));
}

TEST_F(DispatchDestructionTest, AComponentThatDestroysItsGameObjectWhileWokenEndsTheActivation)
{
    GameObject& gameObject = MakeWithTwoProbes("G");
    const int32_t gameObjectID = gameObject.GetInstanceID();
    gameObject.Deactivate(kNormalDeactivate);
    ProbeAt(gameObject, 1).onAwake = [](Probe& self) { DestroyObjectImmediate(self.GetGameObjectPtr()); };
    Events().clear();

    gameObject.Activate();

    EXPECT_FALSE(IsAlive(gameObjectID));
    EXPECT_EQ(1u, CountEvent("A:awake:8"));
    // Not woken: it went with the game object.
    EXPECT_EQ(0u, CountEvent("B:awake:8"));
    EXPECT_EQ(1u, CountEvent("B:destroyed"));
}

TEST_F(DispatchDestructionTest, AttachingStopsAtTheStepThatDestroysTheComponentOrItsGameObject)
{
    struct Case
    {
        const char* name;
        // Set on the new component's waking (true) or on A's handler of "OnDidAddComponent".
        bool duringAwake;
        bool destroysGameObject;
    };
    const Case cases[] = {
        {"awake destroys the game object", true, true},
        {"awake destroys the component", true, false},
        {"OnDidAddComponent destroys the game object", false, true},
        {"OnDidAddComponent destroys the new component", false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject& gameObject = MakeWithTwoProbes("G");
        const int32_t gameObjectID = gameObject.GetInstanceID();
        Probe* added = static_cast<Probe*>(CreateObjectOfClass(Probe::kClassID));
        ASSERT_NE(nullptr, added);
        added->label = "New";
        const int32_t addedID = added->GetInstanceID();
        m_Created.push_back(addedID);
        const bool destroysGameObject = c.destroysGameObject;
        auto destroy = [destroysGameObject, addedID](Probe& self) {
            if (destroysGameObject)
                DestroyObjectImmediate(self.GetGameObjectPtr());
            else
                DestroyObjectImmediate(FindObjectByInstanceID(addedID));
        };
        if (c.duringAwake)
            added->onAwake = destroy;
        else
            ProbeAt(gameObject, 1).onMessage = destroy;

        gameObject.AddComponentInternal(added);

        EXPECT_FALSE(IsAlive(addedID));
        EXPECT_EQ(!destroysGameObject, IsAlive(gameObjectID));
        // B never hears of a component added to a game object that is gone, nor of one that is
        // destroyed before the message goes out.
        EXPECT_EQ(!destroysGameObject && !c.duringAwake ? 1u : 0u, CountEvent("B:OnDidAddComponent:Probe"));
        if (!destroysGameObject)
        {
            EXPECT_EQ(3, gameObject.GetComponentCount());
            DestroyObjectImmediate(&gameObject);
        }
        EXPECT_FALSE(IsAlive(gameObjectID));
        Events().clear();
    }
}
} // namespace

namespace
{
// Root with Child and Sibling below it, and Grandchild below Child; each with a transform and a
// probe labelled with its name that hears "OnTransformChanged" as well.
class HierarchyWalkDestructionTest : public DispatchDestructionTest
{
protected:
    void RegisterMoreHandlers() override
    {
        GameObject::RegisterMessageCallback(Probe::kClassID, kTransformChanged, &ProbeMessageHandler,
                                            MessageArgument::kIntParameter);
    }

    void MakeHierarchy()
    {
        for (const char* name : {"Root", "Child", "Grandchild", "Sibling"})
        {
            GameObject* gameObject = CreateGameObject(name, {"Transform", "Probe"});
            ASSERT_NE(nullptr, gameObject);
            m_Created.push_back(gameObject->GetInstanceID());
        }
        TransformOf("Child")->SetParent(TransformOf("Root"), false);
        TransformOf("Grandchild")->SetParent(TransformOf("Child"), false);
        TransformOf("Sibling")->SetParent(TransformOf("Root"), false);
        Events().clear();
    }

    GameObject* Find(const std::string& name)
    {
        for (int32_t instanceID : m_Created)
        {
            GameObject* gameObject = DynamicObjectCast<GameObject>(FindObjectByInstanceID(instanceID));
            if (gameObject != nullptr && name == gameObject->GetName())
                return gameObject;
        }
        return nullptr;
    }
    Transform* TransformOf(const std::string& name) { return Find(name)->QueryComponent<Transform>(); }
    Probe& ProbeOf(const std::string& name) { return *Find(name)->QueryComponent<Probe>(); }

    // The events of one message, in order.
    static std::vector<std::string> Heard(const std::string& message)
    {
        std::vector<std::string> heard;
        for (const std::string& event : Events())
        {
            if (event.find(":" + message + ":") != std::string::npos)
                heard.push_back(event);
        }
        return heard;
    }

    struct Case
    {
        const char* name;
        // Whose handler destroys whose game object (with everything below it).
        const char* handler;
        const char* destroyed;
        // Who heard the message, in order.
        std::vector<std::string> heard;
    };

    static std::vector<Case> Cases()
    {
        return {
            {"a child not visited yet", "Root", "Child", {"Root", "Sibling"}},
            {"the game object being visited", "Child", "Child", {"Root", "Child", "Sibling"}},
            {"every game object above the one being visited", "Grandchild", "Root", {"Root", "Child", "Grandchild"}},
        };
    }

    // Runs each case on a fresh hierarchy: send(root) walks it with the message, whose events
    // read "<name>:<message>:<value>".
    void RunCases(const std::string& message, const std::string& value, const std::function<void(Transform&)>& send)
    {
        for (const Case& c : Cases())
        {
            SCOPED_TRACE(c.name);
            MakeHierarchy();
            const std::string destroyed = c.destroyed;
            const int32_t destroyedID = Find(destroyed)->GetInstanceID();
            ProbeOf(c.handler).onMessage = [destroyedID](Probe&) {
                DestroyObjectImmediate(FindObjectByInstanceID(destroyedID));
            };

            send(*TransformOf("Root"));

            std::vector<std::string> expected;
            for (const std::string& name : c.heard)
                expected.push_back(name + ":" + message + ":" + value);
            EXPECT_EQ(expected, Heard(message));
            EXPECT_FALSE(IsAlive(destroyedID));
            for (const char* name : {"Root", "Child", "Grandchild", "Sibling"})
            {
                if (GameObject* left = Find(name))
                    DestroyObjectImmediate(left);
            }
            Events().clear();
        }
    }
};

TEST_F(HierarchyWalkDestructionTest, ABroadcastGoesOnPastWhatAHandlerDestroyed)
{
    RunCases("OnLevelWasLoaded", "3", [](Transform& root) {
        BroadcastMessageToHierarchy(root, kLevelWasLoaded, MessageArgument::Int(3));
    });
}

TEST_F(HierarchyWalkDestructionTest, AChangeNotificationGoesOnPastWhatAHandlerDestroyed)
{
    RunCases("OnTransformChanged", "1", [](Transform& root) { root.SetLocalPosition(Vector3f(1, 2, 3)); });
}
} // namespace
} // namespace goutiltest
