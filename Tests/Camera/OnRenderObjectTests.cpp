#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Tests/Camera/CameraTestFixture.h"

using namespace cameratest;

namespace
{
std::vector<std::string> s_Calls;

// A native behaviour that joins the render manager's OnRenderObject list while it is enabled on
// an active game object, as a script behaviour with that method does, and records its calls.
class RenderObjectProbe : public Behaviour
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(RenderObjectProbe, Behaviour, 198)
public:
    RenderObjectProbe(ObjectAllocator& allocator, ObjectCreationMode mode);

    void RegisterWithManager() override { GetRenderManagerPointer()->GetOnRenderObjectBehaviours().PushBack(node); }
    void UnregisterFromManager() override { node.Unlink(); }

    void OnRenderObject()
    {
        s_Calls.push_back(GetName());
        if (onCall)
            onCall();
    }

    IntrusiveListElement<RenderObjectProbe> node;
    std::function<void()> onCall;
};

QUARN_IMPLEMENT_OBJECT_CLASS(RenderObjectProbe)

RenderObjectProbe::RenderObjectProbe(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Behaviour(allocator, mode), node(this)
{
}

void CallProbe(IntrusiveListNode& node)
{
    static_cast<IntrusiveListElement<RenderObjectProbe>&>(node).GetOwner()->OnRenderObject();
}

typedef std::vector<std::string> Names;

class OnRenderObjectTest : public CameraTestBase
{
protected:
    void RegisterMoreClasses() override
    {
        Object::RegisterClassLifecycleCallbacks(RenderObjectProbe::kClassID, &RenderObjectProbe::RegisterClass,
                                                nullptr, nullptr);
    }
    void SetUp() override
    {
        CameraTestBase::SetUp();
        s_Calls.clear();
        RenderManager::SetOnRenderObjectFunction(&CallProbe);
    }
    void TearDown() override
    {
        RenderManager::SetOnRenderObjectFunction(nullptr);
        CameraTestBase::TearDown();
    }

    RenderObjectProbe& MakeProbe(const char* name)
    {
        GameObject& gameObject = MakeGameObject(name, {"Transform", "RenderObjectProbe"});
        RenderObjectProbe* probe = gameObject.QueryComponent<RenderObjectProbe>();
        EXPECT_NE(nullptr, probe);
        return *probe;
    }

    Names Listed()
    {
        Names names;
        for (RenderObjectProbe& probe : Manager().GetOnRenderObjectBehaviours().Elements<RenderObjectProbe>())
            names.push_back(probe.GetName());
        return names;
    }
};
} // namespace

TEST_F(OnRenderObjectTest, EnabledBehavioursAreCalledInTheOrderTheyJoined)
{
    RenderObjectProbe& a = MakeProbe("A");
    MakeProbe("B");
    RenderObjectProbe& c = MakeProbe("C");
    c.SetEnabled(false);
    Manager().InvokeOnRenderObject();
    EXPECT_EQ((Names{"A", "B"}), s_Calls);
    EXPECT_EQ((Names{"A", "B"}), Listed());

    // Re-enabling joins at the end; each walk calls each behaviour once.
    a.SetEnabled(false);
    a.SetEnabled(true);
    c.SetEnabled(true);
    s_Calls.clear();
    Manager().InvokeOnRenderObject();
    EXPECT_EQ((Names{"B", "A", "C"}), s_Calls);
    EXPECT_EQ((Names{"B", "A", "C"}), Listed());

    // Without the scripting runtime's call nothing is called and nobody leaves the list.
    RenderManager::SetOnRenderObjectFunction(nullptr);
    s_Calls.clear();
    Manager().InvokeOnRenderObject();
    EXPECT_TRUE(s_Calls.empty());
    EXPECT_EQ((Names{"B", "A", "C"}), Listed());
}

// What a behaviour's OnRenderObject does to the others while the manager walks the list. A call
// must never reach a behaviour that left (or was destroyed) before its turn, nor one that joined
// during the walk; the list afterwards holds exactly the behaviours still enabled, those that
// joined during the walk placed among the ones already called.
TEST_F(OnRenderObjectTest, BehavioursMayJoinLeaveOrDieDuringTheCalls)
{
    struct Case
    {
        const char* name;
        std::function<void(RenderObjectProbe& a, RenderObjectProbe& b, RenderObjectProbe& c)> duringA;
        Names calls;
        Names listedAfter;
    };
    const Case cases[] = {
        {"A disables B", [](RenderObjectProbe&, RenderObjectProbe& b, RenderObjectProbe&) { b.SetEnabled(false); },
         {"A", "C"}, {"A", "C"}},
        {"A destroys B",
         [](RenderObjectProbe&, RenderObjectProbe& b, RenderObjectProbe&) { DestroyObjectImmediate(&b); },
         {"A", "C"}, {"A", "C"}},
        {"A destroys C",
         [](RenderObjectProbe&, RenderObjectProbe&, RenderObjectProbe& c) { DestroyObjectImmediate(&c); },
         {"A", "B"}, {"A", "B"}},
        {"A disables itself", [](RenderObjectProbe& a, RenderObjectProbe&, RenderObjectProbe&) { a.SetEnabled(false); },
         {"A", "B", "C"}, {"B", "C"}},
        {"A enables C, which was off",
         [](RenderObjectProbe&, RenderObjectProbe&, RenderObjectProbe& c) { c.SetEnabled(true); }, {"A", "B"},
         {"A", "C", "B"}},
        {"A re-enables B before its turn",
         [](RenderObjectProbe&, RenderObjectProbe& b, RenderObjectProbe&) {
             b.SetEnabled(false);
             b.SetEnabled(true);
         },
         {"A", "C"}, {"A", "B", "C"}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        RenderObjectProbe& a = MakeProbe("A");
        RenderObjectProbe& b = MakeProbe("B");
        RenderObjectProbe& c = MakeProbe("C");
        // The case that enables C starts with it off.
        if (std::string(test.name).find("enables C") != std::string::npos)
            c.SetEnabled(false);
        a.onCall = [&a, &b, &c, &test]() { test.duringA(a, b, c); };
        s_Calls.clear();
        Manager().InvokeOnRenderObject();
        EXPECT_EQ(test.calls, s_Calls);
        EXPECT_EQ(test.listedAfter, Listed());
        for (RenderObjectProbe& probe : Manager().GetOnRenderObjectBehaviours().Elements<RenderObjectProbe>())
            DestroyObjectImmediate(&probe);
        EXPECT_TRUE(Manager().GetOnRenderObjectBehaviours().IsEmpty());
    }
}
