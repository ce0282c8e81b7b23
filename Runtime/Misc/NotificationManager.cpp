/*
 * Keeps one multimap of observers per numbered notification and delivers a post to the entries
 * stored under the target's instance ID. The constructor fixes the numbering and writes it into
 * the shared identifiers as messageID, which then serves as the index into m_Observers. Adding,
 * removing and posting all pass through GetObserverMap, so an identifier the constructor has not
 * numbered is refused with an error. The constructor also hooks component destruction up to
 * PostNotification.
 */
#include "Runtime/Misc/NotificationManager.h"

#include <string>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

QUARN_IMPLEMENT_OBJECT_CLASS(NotificationManager)

namespace
{
// How a dying component reaches the manager that is loaded at the time, if any.
void PostToNotificationManager(const MessageIdentifier& notification, Object* target)
{
    // The manager is looked up at each post instead of being remembered, so the installed function
    // keeps no pointer to a particular manager; with none loaded the post is dropped.
    if (NotificationManager* manager = GetNotificationManager())
        manager->PostNotification(notification, target);
}
} // namespace

NotificationManager* GetNotificationManager()
{
    GameManager* manager = GetGameManager(kNotificationManagerSlot);
    // The slot is typed as the base class, so the class check must pass before the downcast is
    // valid.
    return manager != nullptr && manager->InheritsFrom(ClassID::NotificationManager)
               ? static_cast<NotificationManager*>(manager)
               : nullptr;
}

NotificationManager::NotificationManager(ObjectAllocator& allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode), m_NextSerial(0)
{
    // Numbers follow the map's iteration order from 0: three entries get 0, 1 and 2, and
    // m_Observers gets three maps to match.
    const MessageIdentifierMap notifications = CollectMessageIdentifiersByName(true);
    m_Observers.resize(notifications.size());

    std::map<std::string, int32_t> numbers;
    int32_t number = 0;
    for (MessageIdentifierMap::const_iterator i = notifications.begin(); i != notifications.end(); ++i)
        numbers[i->first] = number++;
    // Messages keep the message handler's numbers, even one that shares a notification's name.
    for (MessageIdentifier* identifier : GetMessageIdentifierList())
    {
        // A null name must be skipped before the lookup below, which builds a std::string from it.
        if (!identifier->IsNotification() || identifier->messageName == nullptr)
            continue;
        std::map<std::string, int32_t>::const_iterator found = numbers.find(identifier->messageName);
        if (found != numbers.end())
            identifier->messageID = found->second;
    }

    Component::SetPostNotificationFunction(&PostToNotificationManager);
}

NotificationManager::~NotificationManager()
{
}

NotificationManager::ObserverMap* NotificationManager::GetObserverMap(const MessageIdentifier& notification,
                                                                      const char* operation)
{
    // Ordinary messages carry the message handler's numbers, which could also fall in range here,
    // so the kind is checked as well as the index.
    if (notification.IsNotification() && notification.messageID >= 0 &&
        static_cast<size_t>(notification.messageID) < m_Observers.size())
        return &m_Observers[static_cast<size_t>(notification.messageID)];
    ErrorString(FormatString("Can't %s %s: it is not a notification numbered by the notification manager", operation,
                             notification.messageName != nullptr ? notification.messageName : ""));
    return nullptr;
}

void NotificationManager::AddObserver(const MessageIdentifier& notification, NotificationCallback callback,
                                      void* userData, Object* target)
{
    ObserverMap* observers = GetObserverMap(notification, "observe");
    if (observers == nullptr)
        return;
    if (callback == nullptr)
    {
        ErrorString(FormatString("Can't observe %s without a callback", notification.messageName));
        return;
    }
    // The key is an ID, not a pointer, so an entry never dereferences its target; 0 stands for no
    // target.
    const int32_t targetID = target != nullptr ? target->GetInstanceID() : 0;
    // A multimap inserts after the existing entries with an equal key: registration order.
    observers->insert(std::make_pair(targetID, Observer{m_NextSerial++, userData, callback}));
}

bool NotificationManager::RemoveObserver(const MessageIdentifier& notification, void* userData)
{
    ObserverMap* observers = GetObserverMap(notification, "stop observing");
    if (observers == nullptr)
        return false;
    bool removed = false;
    for (ObserverMap::iterator i = observers->begin(); i != observers->end();)
    {
        // Only the user data is compared, so registrations with different callbacks but the same
        // user data go together.
        if (i->second.userData == userData)
        {
            i = observers->erase(i);
            removed = true;
        }
        else
        {
            ++i;
        }
    }
    return removed;
}

bool NotificationManager::IsStillRegistered(size_t notificationIndex, int32_t target, uint64_t serial) const
{
    const ObserverMap& observers = m_Observers[notificationIndex];
    std::pair<ObserverMap::const_iterator, ObserverMap::const_iterator> range = observers.equal_range(target);
    for (ObserverMap::const_iterator i = range.first; i != range.second; ++i)
    {
        if (i->second.serial == serial)
            return true;
    }
    return false;
}

void NotificationManager::PostNotification(const MessageIdentifier& notification, Object* target)
{
    ObserverMap* observers = GetObserverMap(notification, "post");
    if (observers == nullptr)
        return;
    const int32_t targetID = target != nullptr ? target->GetInstanceID() : 0;
    std::pair<ObserverMap::iterator, ObserverMap::iterator> range = observers->equal_range(targetID);
    if (range.first == range.second)
        return;

    // Copies, because a callback may erase entries and invalidate iterators into the map. If
    // observer 4 removes observer 5 and registers it again as 6, the check below skips 5, and 6
    // waits for the next post.
    std::vector<Observer> pending;
    for (ObserverMap::iterator i = range.first; i != range.second; ++i)
        pending.push_back(i->second);
    const size_t notificationIndex = static_cast<size_t>(notification.messageID);
    for (const Observer& observer : pending)
    {
        if (IsStillRegistered(notificationIndex, targetID, observer.serial))
            observer.callback(target, observer.userData);
    }
}
