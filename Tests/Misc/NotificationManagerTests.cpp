/*
 * Checks the manager that numbers notification identifiers and calls the observers registered for
 * a pair of notification and target. The fixture rebuilds the class registry, creates a manager
 * and stores it in the game manager table, since that slot is where a dying component and
 * GetNotificationManager look for it. Observers append "name:instanceID" to one call list in the
 * fixture, so order and targets can be compared as plain strings. A registration keeps a pointer
 * to an observer on the test's stack, so the tests take their registrations back before returning.
 */
#include "Runtime/Misc/NotificationManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Utilities/MainThread.h"
#include "Tests/TestSupport/LogCapture.h"

namespace
{
// Stands for an animation bound to components: it records each notification it receives and,
// when asked to, removes all its registrations from inside the callback.
struct Observer
{
    std::string name;
    bool removeAllWhenNotified = false;
    // Borrowed from the fixture and used without a check, so it has to be set before the observer
    // is registered.
    std::vector<std::string>* calls = nullptr;

    // Static because registration takes a plain function pointer; the observer comes back through
    // userData. A null target is written as ID 0, so "anyone" told of null gives "anyone:0".
    static void Notified(Object* target, void* userData)
    {
        Observer* self = static_cast<Observer*>(userData);
        self->calls->push_back(self->name + ":" + std::to_string(target != nullptr ? target->GetInstanceID() : 0));
        // Recording comes first, so an observer that withdraws itself still leaves a trace of the
        // call that made it do so.
        if (self->removeAllWhenNotified)
            GetNotificationManager()->RemoveObserver(kDestroyedComponent, self);
    }
};

class NotificationManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetCurrentThreadAsMainThread();
        ResetClassRegistryForTests();
        // Has to sit between the reset and RegisterEngineClasses: the class list then registers
        // its row with this implementation, and CreateObjectOfClass can make a real manager.
        ProvideEngineClassImplementation(ClassID::NotificationManager, &NotificationManager::RegisterClass, nullptr,
                                         nullptr);
        RegisterEngineClasses();
        Object::BuildClassRegistry();
        m_Manager = static_cast<NotificationManager*>(CreateObjectOfClass(ClassID::NotificationManager));
        ASSERT_NE(nullptr, m_Manager);
        GetGameManagerTable().managers[kNotificationManagerSlot] = m_Manager;
    }
    void TearDown() override
    {
        // The manager empties its own slot as it dies. The test doesn't clear it, so a manager
        // that left a dangling pointer behind would fail the next expectation.
        DeleteObject(m_Manager);
        EXPECT_EQ(nullptr, GetGameManager(kNotificationManagerSlot)) << "a dying manager leaves its slot";
    }

    // The result is registered by address, so the caller must keep it in a local variable that
    // outlives the registration.
    Observer MakeObserver(const char* name) { return Observer{name, false, &m_Calls}; }
    Component* MakeComponent() { return static_cast<Component*>(CreateObjectOfClass(ClassID::Component)); }
    // Builds the entry an observer would record. It reads the target's ID, so it must run while
    // the target is still alive.
    std::string Call(const char* name, Object* target) const
    {
        return std::string(name) + ":" + std::to_string(target->GetInstanceID());
    }

    LogCapture m_Log;
    NotificationManager* m_Manager = nullptr;
    std::vector<std::string> m_Calls;
};

TEST_F(NotificationManagerTest, IsTheProvidedImplementationOfItsClassRow)
{
    EXPECT_EQ(m_Manager, GetNotificationManager());
    EXPECT_STREQ("NotificationManager", m_Manager->GetClassName());
    EXPECT_EQ(ClassID::GlobalGameManager, GetBaseClassID(ClassID::NotificationManager));
    // The recorded size must be that of the C++ class, which shows the row was filled from the
    // provided implementation.
    EXPECT_EQ(static_cast<int32_t>(sizeof(NotificationManager)), LookupClassRTTI(ClassID::NotificationManager)->size);
}

TEST_F(NotificationManagerTest, NumbersTheNotificationsByName)
{
    // At this point one identifier uses the manager, so the numbering starts and ends at 0.
    EXPECT_EQ(0, kDestroyedComponent.messageID);
    EXPECT_EQ(1, m_Manager->GetNotificationCount());

    MessageIdentifier later("OnAlsoNotified", MessageIdentifier::kUseNotificationManager);
    MessageIdentifier message("OnAMessage", MessageIdentifier::kNoOptions);
    // Creating a manager numbers the identifiers known at that moment, including those already
    // numbered. "OnAlsoNotified" sorts before "OnDestroyedComponent", so the latter moves from 0
    // to 1; a number must not be kept across the creation of a manager.
    NotificationManager* second = static_cast<NotificationManager*>(CreateObjectOfClass(ClassID::NotificationManager));
    EXPECT_EQ(2, second->GetNotificationCount());
    EXPECT_EQ(0, later.messageID) << "\"OnAlsoNotified\" sorts first";
    EXPECT_EQ(1, kDestroyedComponent.messageID);
    EXPECT_EQ(-1, message.messageID) << "messages are not the manager's to number";
    DeleteObject(second);
}

TEST_F(NotificationManagerTest, DestroyedComponentTellsItsObserversInRegistrationOrder)
{
    Observer first = MakeObserver("first");
    Observer second = MakeObserver("second");
    Observer bystander = MakeObserver("bystander");
    Component* transform = MakeComponent();
    Component* other = MakeComponent();
    // The bystander is registered between the two others, so the result also shows that targets
    // are told apart and that the order holds across the gap.
    m_Manager->AddObserver(kDestroyedComponent, &Observer::Notified, &first, transform);
    m_Manager->AddObserver(kDestroyedComponent, &Observer::Notified, &bystander, other);
    m_Manager->AddObserver(kDestroyedComponent, &Observer::Notified, &second, transform);
    // Taken before the deletion, because the IDs can't be read from a deleted component.
    const std::string expected[] = {Call("first", transform), Call("second", transform)};

    DeleteObject(transform);
    EXPECT_EQ(std::vector<std::string>(std::begin(expected), std::end(expected)), m_Calls);
    m_Calls.clear();
    DeleteObject(MakeComponent());
    EXPECT_TRUE(m_Calls.empty()) << "nobody observes that target";

    // Registrations outlive their targets until their owners remove them.
    EXPECT_TRUE(m_Manager->RemoveObserver(kDestroyedComponent, &first));
    // The first removal took the sole registration of this observer, so a second one reports that
    // nothing was found.
    EXPECT_FALSE(m_Manager->RemoveObserver(kDestroyedComponent, &first));
    EXPECT_TRUE(m_Manager->RemoveObserver(kDestroyedComponent, &second));
    EXPECT_TRUE(m_Manager->RemoveObserver(kDestroyedComponent, &bystander));
    DeleteObject(other);
    EXPECT_TRUE(m_Calls.empty());
}

// Registers remover and keeper alternately, three times each. The remover's first call withdraws
// its two later registrations while the post is still running, so six registrations lead to four
// calls: one remover and three keepers.
TEST_F(NotificationManagerTest, EachRegistrationStillPresentIsCalledOnce)
{
    Observer keeper = MakeObserver("keeper");
    Observer remover = MakeObserver("remover");
    remover.removeAllWhenNotified = true;
    Component* target = MakeComponent();
    for (int i = 0; i < 3; ++i)
    {
        m_Manager->AddObserver(kDestroyedComponent, &Observer::Notified, &remover, target);
        m_Manager->AddObserver(kDestroyedComponent, &Observer::Notified, &keeper, target);
    }

    m_Manager->PostNotification(kDestroyedComponent, target);
    EXPECT_EQ((std::vector<std::string>{Call("remover", target), Call("keeper", target), Call("keeper", target),
                                        Call("keeper", target)}),
              m_Calls);
    // False shows that a single RemoveObserver call took out the remover's three registrations,
    // not just the one being called.
    EXPECT_FALSE(m_Manager->RemoveObserver(kDestroyedComponent, &remover));
    m_Manager->RemoveObserver(kDestroyedComponent, &keeper);
    DeleteObject(target);
}

TEST_F(NotificationManagerTest, ObserverAddedDuringAPostWaitsForTheNextOne)
{
    struct Adder
    {
        Observer* late;
        Object* target;
        int calls = 0;
        static void Notified(Object* target, void* userData)
        {
            Adder* self = static_cast<Adder*>(userData);
            ++self->calls;
            // Registers from inside the post that is calling it, for the very target being posted,
            // so the new entry would qualify at once if the post looked at it.
            GetNotificationManager()->AddObserver(kDestroyedComponent, &Observer::Notified, self->late, target);
        }
    };
    Observer late = MakeObserver("late");
    Component* target = MakeComponent();
    Adder adder{&late, target};
    m_Manager->AddObserver(kDestroyedComponent, &Adder::Notified, &adder, target);

    m_Manager->PostNotification(kDestroyedComponent, target);
    EXPECT_TRUE(m_Calls.empty());
    // The second post calls the adder again and the late observer once. The adder registers "late"
    // a second time here, but that entry must wait too, hence one call and not two.
    m_Manager->PostNotification(kDestroyedComponent, target);
    EXPECT_EQ((std::vector<std::string>{Call("late", target)}), m_Calls);
    EXPECT_EQ(2, adder.calls);
    m_Manager->RemoveObserver(kDestroyedComponent, &adder);
    // Takes back both registrations the two posts made for this observer.
    m_Manager->RemoveObserver(kDestroyedComponent, &late);
    DeleteObject(target);
}

TEST_F(NotificationManagerTest, NullTargetIsATargetOfItsOwn)
{
    Observer anyone = MakeObserver("anyone");
    // A null target is no wildcard: posting for a component passes this observer by, and posting
    // for null reaches it.
    m_Manager->AddObserver(kDestroyedComponent, &Observer::Notified, &anyone, nullptr);
    Component* component = MakeComponent();
    m_Manager->PostNotification(kDestroyedComponent, component);
    EXPECT_TRUE(m_Calls.empty());
    m_Manager->PostNotification(kDestroyedComponent, nullptr);
    EXPECT_EQ((std::vector<std::string>{"anyone:0"}), m_Calls);
    m_Manager->RemoveObserver(kDestroyedComponent, &anyone);
    DeleteObject(component);
}

TEST_F(NotificationManagerTest, MessagesAndUnnumberedIdentifiersAreRefused)
{
    Observer observer = MakeObserver("observer");
    Component* target = MakeComponent();
    // "OnTransformChanged" is a message; its number would name another notification's observers.
    m_Manager->AddObserver(kTransformChanged, &Observer::Notified, &observer, target);
    m_Manager->PostNotification(kTransformChanged, target);
    EXPECT_FALSE(m_Manager->RemoveObserver(kTransformChanged, &observer));
    // Created after the fixture's manager, so it asks for a number but hasn't been given one.
    MessageIdentifier unnumbered("OnNotYetNumbered", MessageIdentifier::kUseNotificationManager);
    m_Manager->AddObserver(unnumbered, &Observer::Notified, &observer, target);
    m_Manager->AddObserver(kDestroyedComponent, nullptr, &observer, target);
    EXPECT_TRUE(m_Calls.empty());
    // One message per refused call, in call order: three for the message identifier, one for the
    // unnumbered one and one for the null callback.
    EXPECT_EQ((std::vector<std::string>{
                  "Can't observe OnTransformChanged: it is not a notification numbered by the notification manager",
                  "Can't post OnTransformChanged: it is not a notification numbered by the notification manager",
                  "Can't stop observing OnTransformChanged: it is not a notification numbered by the notification "
                  "manager",
                  "Can't observe OnNotYetNumbered: it is not a notification numbered by the notification manager",
                  "Can't observe OnDestroyedComponent without a callback"}),
              m_Log.GetMessages());
    // Had one of the refused registrations been stored under the number of the destroyed-component
    // notification, this deletion would call it.
    DeleteObject(target);
    EXPECT_TRUE(m_Calls.empty());
}

TEST_F(NotificationManagerTest, ComponentsDieQuietlyWithoutAManager)
{
    Observer observer = MakeObserver("observer");
    Component* target = MakeComponent();
    m_Manager->AddObserver(kDestroyedComponent, &Observer::Notified, &observer, target);
    // The manager stays alive with its registration intact; just the slot is empty. The
    // component's death must cope with finding no manager and tells nobody.
    GetGameManagerTable().managers[kNotificationManagerSlot] = nullptr;
    DeleteObject(target);
    EXPECT_TRUE(m_Calls.empty());
    // Put back before the clean-up, so the fixture's teardown again tests that the dying manager
    // empties its slot.
    GetGameManagerTable().managers[kNotificationManagerSlot] = m_Manager;
    m_Manager->RemoveObserver(kDestroyedComponent, &observer);
}
} // namespace
