#include "Runtime/BaseClasses/GameObject.h"

#include <atomic>

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/ObjectInUseScope.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

QUARN_IMPLEMENT_OBJECT_CLASS(Component)
QUARN_IMPLEMENT_OBJECT_CLASS(GameObject)

namespace
{
// Installed by the notification manager; constant-initialised.
Component::PostNotificationFunction s_PostNotification = nullptr;

// Hide flags given to a component that a loaded game object lists but that belongs elsewhere.
const int kHideFlagsOfDisownedComponent = 13;
} // namespace

// ---- Serialization ----

template<class TransferFunction>
void Component::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.TransferWithTypeString(m_GameObject, "m_GameObject", PPtr<GameObject>::GetTypeString(),
                                    kHierarchyReferenceMetaFlags);
}

QUARN_IMPLEMENT_TRANSFER(Component)

template<class TransferFunction>
void GameObject::ComponentPair::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(classID, "first");
    transfer.TransferWithTypeString(component, "second", PPtr<Component>::GetTypeString());
}

template<class TransferFunction>
void GameObject::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetFieldVersion(3);
    // A read or a remap may change any entry. A game object read on a loading thread is new and
    // in no list a walk could hold, so only its own cached Transform is reset: the process-wide
    // count of changes stays untouched by the thousands a level brings.
    if ((transfer.GetOptions() & kReadOnLoadingThread) != 0)
        m_TransformComponent = nullptr;
    else
        ComponentListChanged();
    // Read entries hold instance IDs: their class IDs are checked when they are first resolved.
    transfer.Transfer(m_Component, "m_Component", kHierarchyReferenceMetaFlags);
    transfer.Transfer(m_Layer, "m_Layer");
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(m_Tag, "m_Tag");
    // Stored as a byte; a read sets the flag alone, AwakeAfterLoad links the game object.
    uint8_t active = m_IsActive ? 1 : 0;
    transfer.Transfer(active, "m_IsActive", kHideInEditorMask);
    if (TransferFunction::IsReading())
        m_IsActive = active != 0;
}

QUARN_IMPLEMENT_TRANSFER(GameObject)

// ---- Component ----

Component::Component(ObjectAllocator& allocator, ObjectCreationMode mode) : EditorExtension(allocator, mode)
{
}

Component::~Component()
{
    if (s_PostNotification != nullptr)
        s_PostNotification(kDestroyedComponent, this);
}

void Component::SetPostNotificationFunction(PostNotificationFunction function)
{
    s_PostNotification = function;
}

GameObject* Component::GetGameObjectPtr() const
{
    if (m_GameObject.IsResolved())
        return static_cast<GameObject*>(reinterpret_cast<Object*>(m_GameObject.GetWord()));
    // A file may name any object as the owner. One that is not a game object, or a game object
    // that does not list this component, leaves it detached: the owner's destruction would not
    // reach the component, whose resolved reference would then outlive the owner.
    GameObject* gameObject =
        static_cast<GameObject*>(m_GameObject.ResolveChecked(ClassID::GameObject, *this, "m_GameObject"));
    if (gameObject == nullptr || gameObject->ListsComponent(GetInstanceID()))
        return gameObject;
    m_GameObject.SetObject(nullptr);
    ErrorStringObject(FormatString("The reference 'm_GameObject' of %s names game object '%s', which does not list "
                                   "it as a component. The component is detached.",
                                   GetClassName(), gameObject->GetName()),
                      GetInstanceID());
    return nullptr;
}

void Component::SetGameObjectInternal(GameObject* gameObject)
{
    m_GameObject.SetObject(gameObject);
}

bool Component::IsGameObjectActive() const
{
    const GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr && gameObject->IsActive();
}

const char* Component::GetName() const
{
    const GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetName() : GetClassName();
}

void Component::SetName(const char* name)
{
    if (GameObject* gameObject = GetGameObjectPtr())
        gameObject->SetName(name);
}

void Component::ResetAfterCopy()
{
    Object::ResetAfterCopy();
    m_GameObject.SetObject(nullptr);
}

void Component::DispatchMessageToGameObject(const MessageIdentifier& message, const MessageArgument& argument) const
{
    if (GameObject* gameObject = GetGameObjectPtr())
        gameObject->DispatchMessage(message, argument);
}

// ---- GameObject ----

GameObject::GameObject(ObjectAllocator& allocator, ObjectCreationMode mode)
    : EditorExtension(allocator, mode), m_Component(LabelAllocator<ComponentPair>(allocator)),
      m_TransformComponent(nullptr), m_Layer(0), m_Tag(0),
      m_IsActive(false), m_IsDestroying(false), m_SupportedMessages(0), m_Name(LabelAllocator<char>(allocator)),
      m_ActiveGameObjectNode(this)
{
}

GameObject::~GameObject()
{
    UnlinkFromActiveList();
}

void GameObject::AwakeAfterLoad(int mode)
{
    SetSupportedMessagesDirty();
    UnlinkFromActiveList();
    if (m_IsActive)
        LinkIntoActiveList();
}

void GameObject::ResetToDefaults()
{
    m_Layer = 0;
    m_Tag = 0;
    // The tagged list holds only tagged game objects.
    if (m_ActiveGameObjectNode.IsInList())
    {
        UnlinkFromActiveList();
        LinkIntoActiveList();
    }
}

void GameObject::SetName(const char* name)
{
    m_Name.assign(name != nullptr ? name : "");
}

void GameObject::ResetAfterCopy()
{
    Object::ResetAfterCopy();
    m_Component.clear();
    ComponentListChanged();
}

void GameObject::SetHideFlags(int flags)
{
    Object::SetHideFlags(flags);
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        if (Component* component = ResolveComponentEntry(i))
            component->SetHideFlags(flags);
    }
}

// ---- Component list ----

Component* GameObject::ResolveAndCheckComponentEntry(size_t index)
{
    Object* object = m_Component[index].component.ResolveChecked(ClassID::Component, *this, "m_Component");
    if (object == nullptr)
        return nullptr;
    // Loading may have run arbitrary code: the entry is looked up again rather than held.
    ComponentPair& entry = m_Component[index];
    const int32_t actualClassID = object->GetClassIDOfInstance();
    if (actualClassID != entry.classID)
    {
        ErrorStringObject(FormatString("The component list of game object '%s' stores class ID %d for a component "
                                       "of class %s (%d). The entry is repaired.",
                                       GetName(), entry.classID, object->GetClassName(), actualClassID),
                          GetInstanceID());
        entry.classID = actualClassID;
        ComponentListChanged();
    }
    return static_cast<Component*>(object);
}

Component* GameObject::GetComponentAtIndex(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_Component.size())
        return nullptr;
    return ResolveComponentEntry(static_cast<size_t>(index));
}

int32_t GameObject::GetComponentClassIDAtIndex(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_Component.size())
        return -1;
    return m_Component[static_cast<size_t>(index)].classID;
}

Component* GameObject::FindComponentOfClass(int32_t classID)
{
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        if (!IsDerivedFrom(m_Component[i].classID, classID))
            continue;
        Component* component = ResolveComponentEntry(i);
        // An entry whose stored class was wrong is matched again under its real class.
        if (component != nullptr && !IsDerivedFrom(m_Component[i].classID, classID))
            continue;
        return component;
    }
    return nullptr;
}

int GameObject::CountComponentsOfClass(int32_t classID) const
{
    int count = 0;
    for (const ComponentPair& entry : m_Component)
        count += IsDerivedFrom(entry.classID, classID) ? 1 : 0;
    return count;
}

bool GameObject::ListsComponent(int32_t instanceID) const
{
    for (const ComponentPair& entry : m_Component)
    {
        if (entry.component.GetInstanceID() == instanceID)
            return true;
    }
    return false;
}

int GameObject::GetComponentIndex(const Component* component)
{
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        if (ResolveComponentEntry(i) == component)
            return static_cast<int>(i);
    }
    return -1;
}

void GameObject::AddComponentInternal(Component* component)
{
    if (component == nullptr)
    {
        ErrorStringObject("Can't add a null component to a game object", GetInstanceID());
        return;
    }
    ComponentPair entry;
    entry.classID = component->GetClassIDOfInstance();
    entry.component.SetObject(component);
    m_Component.push_back(entry);
    ComponentListChanged();

    component->SetHideFlags(GetHideFlags());
    component->SetGameObjectInternal(this);
    // Waking the component and the handlers of "OnDidAddComponent" may destroy the component or
    // this game object: both stay allocated until the scopes end, and nothing more is done to
    // what was destroyed (its removal already updated the list and the mask).
    ObjectInUseScope gameObjectInUse(*this);
    ObjectInUseScope componentInUse(*component);
    component->AwakeAfterLoad(m_IsActive ? kAwakeActivation : kAwakeAddedToInactiveGameObject);
    if (gameObjectInUse.IsDestroyed() || componentInUse.IsDestroyed())
        return;
    DispatchMessage(kDidAddComponent, MessageArgument::ObjectOfClass(ClassID::Component, component));
    if (gameObjectInUse.IsDestroyed() || componentInUse.IsDestroyed())
        return;
    SetSupportedMessagesDirty();
}

void GameObject::RemoveEntry(size_t index)
{
    m_Component.erase(m_Component.begin() + static_cast<ComponentList::difference_type>(index));
    ComponentListChanged();
}

void GameObject::RemoveComponentAtIndex(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_Component.size())
    {
        ErrorStringObject(FormatString("Can't remove the component at index %d of game object '%s', which has %d "
                                       "components",
                                       index, GetName(), GetComponentCount()),
                          GetInstanceID());
        return;
    }
    Component* component = ResolveComponentEntry(static_cast<size_t>(index));
    RemoveEntry(static_cast<size_t>(index));
    if (component != nullptr)
        component->SetGameObjectInternal(nullptr);
    SetSupportedMessagesDirty();
}

void GameObject::AppendComponentAsLoaded(int32_t classID, int32_t instanceID)
{
    ComponentPair entry;
    entry.classID = classID;
    entry.component.SetInstanceID(instanceID);
    m_Component.push_back(entry);
    ComponentListChanged();
}

void GameObject::ForgetComponentsAsUnloaded()
{
    for (const ComponentPair& entry : m_Component)
    {
        Component* component = DynamicObjectCast<Component>(
            entry.component.IsResolved() ? reinterpret_cast<Object*>(entry.component.GetWord())
                                         : FindObjectByInstanceID(entry.component.GetInstanceID()));
        if (component != nullptr && component->GetGameObjectInstanceID() == GetInstanceID())
            component->SetGameObjectInternal(nullptr);
    }
    m_Component.clear();
    ComponentListChanged();
    m_SupportedMessages = 0;
}

void GameObject::CheckConsistency()
{
    // Layers index 32-entry tables (masks, collision matrices): a stored layer beyond them must
    // not reach those.
    if (m_Layer >= static_cast<uint32_t>(kLayerCount))
    {
        ErrorStringObject(FormatString("Game object '%s' was loaded in layer %u, but layers are 0 to 31. It is "
                                       "moved to layer 0.",
                                       GetName(), m_Layer),
                          GetInstanceID());
        m_Layer = 0;
    }

    // When every unresolved entry's object is in memory already (a level's game object, after its
    // components entered the map), the entries are resolved to them now: the resolution below
    // then loads nothing and runs no code, so the addresses stay good, and nothing is looked up
    // twice. Otherwise (an entry to load, or a long list) the entries wait for the resolution.
    const size_t kPreResolvedEntries = 8;
    Object* inMemory[kPreResolvedEntries];
    bool preResolved = m_Component.size() <= kPreResolvedEntries;
    for (size_t i = 0; i < m_Component.size() && preResolved; ++i)
    {
        const TaggedObjectPtr& reference = m_Component[i].component;
        inMemory[i] = reference.IsResolved() ? nullptr : FindObjectByInstanceID(reference.GetInstanceID());
        preResolved = reference.IsResolved() || inMemory[i] != nullptr;
    }
    if (preResolved)
    {
        for (size_t i = 0; i < m_Component.size(); ++i)
        {
            if (inMemory[i] != nullptr)
                m_Component[i].component.SetObject(inMemory[i]);
        }
    }

    // Availability, without loading anything; `original` follows the entries' places before any
    // removal.
    for (size_t i = 0, original = 0; i < m_Component.size(); ++original)
    {
        if ((preResolved && inMemory[original] != nullptr) ||
            IsObjectAvailable(m_Component[i].component.GetInstanceID()))
        {
            ++i;
            continue;
        }
        ErrorStringObject(FormatString("Component %s could not be loaded when loading game object. Cleaning up!",
                                       GetClassNameForID(m_Component[i].classID)),
                          GetInstanceID());
        RemoveEntry(i);
    }

    // Resolution, loading on demand; this also checks each entry's class (asked for directly, as
    // the entries resolved above have not been checked yet).
    for (size_t i = 0; i < m_Component.size(); ++i)
        ResolveAndCheckComponentEntry(i);

    // Ownership.
    for (size_t i = 0; i < m_Component.size();)
    {
        Component* component = ResolveComponentEntry(i);
        if (component == nullptr)
        {
            ErrorStringObject(std::string("Failed to load component (") + GetClassNameForID(m_Component[i].classID) +
                                  ")! Removing it!",
                              GetInstanceID());
            RemoveEntry(i);
            continue;
        }
        if (component->GetGameObjectPtr() != this)
        {
            ErrorStringObject(std::string("Failed to load component (") + component->GetClassName() +
                                  ")! Removing it!",
                              GetInstanceID());
            component->SetHideFlags(kHideFlagsOfDisownedComponent);
            RemoveEntry(i);
            continue;
        }
        ++i;
    }

    SetSupportedMessagesDirty();
}

// ---- Activation ----

void GameObject::LinkIntoActiveList()
{
    ActiveGameObjectLists& lists = GetActiveGameObjectLists();
    (m_Tag != 0 ? lists.tagged : lists.untagged).PushBack(m_ActiveGameObjectNode);
}

void GameObject::Activate()
{
    if (m_IsActive)
        return;
    m_IsActive = true;
    // A woken component may destroy this game object: it stays allocated until the scope ends,
    // and a destroyed game object wakes nothing more and joins no list.
    ObjectInUseScope inUse(*this);
    // By index, the length read again each time: a woken component may add or remove others.
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        Component* component = ResolveComponentEntry(i);
        if (component == nullptr)
            continue;
        component->SetGameObjectInternal(this);
        component->AwakeAfterLoad(kAwakeActivation);
        if (inUse.IsDestroyed())
            return;
    }
    UnlinkFromActiveList();
    // A component may have deactivated the game object while it was woken.
    if (m_IsActive)
        LinkIntoActiveList();
}

void GameObject::Deactivate(int mode)
{
    if (!m_IsActive)
        return;
    m_IsActive = false;
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        if (Component* component = ResolveComponentEntry(i))
            component->DeactivateComponent(mode);
    }
    UnlinkFromActiveList();
}

void GameObject::WillDestroyGameObject()
{
    m_IsDestroying = true;
    Deactivate(kWillDestroyGameObjectDeactivate);
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        if (Component* component = ResolveComponentEntry(i))
            component->PrepareDestroy();
    }
}

// ---- Layer and tag ----

void GameObject::SetLayer(int layer)
{
    if (static_cast<uint32_t>(layer) >= static_cast<uint32_t>(kLayerCount))
    {
        ErrorStringObject("A game object can only be in one layer. The layer needs to be in the range [0...32]",
                          GetInstanceID());
        return;
    }
    m_Layer = static_cast<uint32_t>(layer);
    DispatchMessage(kLayersChanged, MessageArgument());
}

void GameObject::SetTag(int tag)
{
    m_Tag = static_cast<uint16_t>(tag);
    UnlinkFromActiveList();
    if (m_IsActive)
        LinkIntoActiveList();
    DispatchMessage(kLayersChanged, MessageArgument());
}

// ---- Messages ----

namespace
{
uint64_t s_SupportedMessagesChangeCount = 1;
} // namespace

namespace
{
// Changed by loading threads too (a game object read there), so atomic; the order of changes
// tells nothing, only that one happened.
std::atomic<uint64_t> s_ComponentListChangeCount(0);
} // namespace

uint64_t GetComponentListChangeCount()
{
    return s_ComponentListChangeCount.load(std::memory_order_relaxed);
}

void GameObject::ComponentListChanged()
{
    m_TransformComponent = nullptr;
    s_ComponentListChangeCount.fetch_add(1, std::memory_order_relaxed);
}

uint64_t GetSupportedMessagesChangeCount()
{
    return s_SupportedMessagesChangeCount;
}

int GameObject::RecomputeSupportedMessages()
{
    int mask = 0;
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        if (Component* component = ResolveComponentEntry(i))
            mask |= component->GetSupportedMessageMask();
    }
    if (mask != m_SupportedMessages)
        ++s_SupportedMessagesChangeCount;
    m_SupportedMessages = mask;
    return mask;
}

void GameObject::SetSupportedMessagesDirty()
{
    const int previous = m_SupportedMessages;
    // Counted by its outcome: marking the mask unknown and recomputing the same value at once
    // changes nothing anyone can see.
    m_SupportedMessages = -1;
    if (m_IsDestroying || !m_IsActive)
    {
        if (previous != -1)
            ++s_SupportedMessagesChangeCount;
        return;
    }
    const uint64_t countBefore = s_SupportedMessagesChangeCount;
    const int mask = RecomputeSupportedMessages();
    s_SupportedMessagesChangeCount = countBefore + (mask != previous ? 1 : 0);
    if (mask == previous)
        return;
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        if (Component* component = ResolveComponentEntry(i))
            component->SupportedMessagesChanged(mask);
    }
}

void GameObject::DispatchMessage(const MessageIdentifier& message, const MessageArgument& argument)
{
    const MessageHandler& handler = GetMessageHandler();
    const int messageID = MessageHandler::GetDispatchableMessageID(message);
    // The tables are read-only while messages are sent: the message's row is taken once.
    const MessageHandlerFunction* handlers = handler.GetResolvedHandlersOfMessage(messageID);
    if (handlers == nullptr)
        return;
    const uint32_t classCount = static_cast<uint32_t>(handler.GetClassCount());
    // A handler may destroy this game object: it stays allocated until the scope ends, and the
    // components it had (already detached and destroyed) receive nothing more.
    ObjectInUseScope inUse(*this);
    // By index, the length read again each time: components a handler adds are reached too.
    for (size_t i = 0; i < m_Component.size() && !inUse.IsDestroyed(); ++i)
    {
        uint32_t classID = static_cast<uint32_t>(m_Component[i].classID);
        if (classID >= classCount || handlers[classID] == nullptr)
            continue;
        Component* component = ResolveComponentEntry(i);
        if (component == nullptr)
            continue;
        // Resolving checked the stored class; a repaired entry goes by its real class.
        if (static_cast<uint32_t>(m_Component[i].classID) != classID)
        {
            classID = static_cast<uint32_t>(m_Component[i].classID);
            if (classID >= classCount || handlers[classID] == nullptr)
                continue;
        }
        handlers[classID](component, messageID, argument);
    }
}

bool GameObject::MayDispatchMessage(const MessageIdentifier& message) const
{
    const MessageHandler& handler = GetMessageHandler();
    const MessageHandlerFunction* handlers =
        handler.GetResolvedHandlersOfMessage(MessageHandler::GetDispatchableMessageID(message));
    if (handlers == nullptr)
        return false;
    const uint32_t classCount = static_cast<uint32_t>(handler.GetClassCount());
    for (const ComponentPair& entry : m_Component)
    {
        // An entry not yet resolved may turn out to be of another class once it is.
        if (!entry.component.IsResolved())
            return true;
        const uint32_t classID = static_cast<uint32_t>(entry.classID);
        if (classID < classCount && handlers[classID] != nullptr)
            return true;
    }
    return false;
}

bool GameObject::WillHandleMessage(const MessageIdentifier& message)
{
    const MessageHandler& handler = GetMessageHandler();
    const int messageID = MessageHandler::GetDispatchableMessageID(message);
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        int32_t classID = m_Component[i].classID;
        if (!handler.HasMessageCallback(classID, messageID))
            continue;
        Component* component = ResolveComponentEntry(i);
        if (component == nullptr)
            continue;
        if (m_Component[i].classID != classID)
        {
            classID = m_Component[i].classID;
            if (!handler.HasMessageCallback(classID, messageID))
                continue;
        }
        if (handler.WillHandleMessage(component, classID, messageID))
            return true;
    }
    return false;
}

void GameObject::RegisterMessageCallback(int32_t classID, const MessageIdentifier& message,
                                         MessageHandlerFunction handler, int32_t parameterType)
{
    GetMessageHandler().RegisterMessageCallback(classID, message, handler, parameterType);
}

void GameObject::RegisterAllMessagesHandler(int32_t classID, MessageHandlerFunction genericHandler,
                                            CanHandleMessageFunction canHandle)
{
    GetMessageHandler().RegisterAllMessagesHandler(classID, genericHandler, canHandle);
}

ActiveGameObjectLists& GetActiveGameObjectLists()
{
    static ActiveGameObjectLists s_Lists;
    return s_Lists;
}
