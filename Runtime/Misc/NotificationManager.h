#pragma once

// Notifications: engine events about one object that interest other objects holding a reference
// to it, not the object's own components. They are the message identifiers with the
// notification option; the message handler leaves them unnumbered and this manager numbers them
// by name. Observers register per notification and per target object; posting a notification
// for a target calls that target's observers in registration order. The engine's one
// notification is "OnDestroyedComponent", posted by every component's destructor.
//
// Registrations live until their owners remove them; nothing removes an entry when its target
// is destroyed. Main thread only.

#include <cstdint>
#include <map>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"

class MessageIdentifier;

class NotificationManager : public GlobalGameManager
{
    QUARN_DECLARE_OBJECT_CLASS(NotificationManager, GlobalGameManager)
public:
    typedef void (*NotificationCallback)(Object* target, void* userData);

    // Numbers the notifications by name and writes each number into every listed identifier of
    // that name.
    NotificationManager(ObjectAllocator& allocator, ObjectCreationMode mode);
    ~NotificationManager() override;

    // Registers the callback for the target (null: posts without a target). The same observer
    // may be registered several times, also for the same target; each registration is called.
    void AddObserver(const MessageIdentifier& notification, NotificationCallback callback, void* userData,
                     Object* target);
    // Removes, over all targets, every registration of the notification with this user data;
    // true when at least one was removed.
    bool RemoveObserver(const MessageIdentifier& notification, void* userData);
    // Calls callback(target, user data) of every registration for the target, in registration
    // order. Callbacks may add and remove observers: the registrations are taken before the first
    // call, and each is called only while it is still registered.
    void PostNotification(const MessageIdentifier& notification, Object* target);

    int GetNotificationCount() const { return static_cast<int>(m_Observers.size()); }

private:
    struct Observer
    {
        // Tells this registration apart from later ones with the same callback and user data.
        uint64_t serial;
        void* userData;
        NotificationCallback callback;
    };
    // Target instance ID (0 for none) to registrations; equal targets keep registration order.
    typedef std::multimap<int32_t, Observer> ObserverMap;

    // The observer map of the notification; null, with an error, for an identifier that is not a
    // notification numbered by this manager.
    ObserverMap* GetObserverMap(const MessageIdentifier& notification, const char* operation);
    bool IsStillRegistered(size_t notificationIndex, int32_t target, uint64_t serial) const;

    std::vector<ObserverMap> m_Observers;
    uint64_t m_NextSerial;
};

// Manager-table slot 12; null when no notification manager is loaded.
NotificationManager* GetNotificationManager();
