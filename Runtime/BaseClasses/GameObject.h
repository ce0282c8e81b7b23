#pragma once

// GameObject and Component, the core of a scene. A game object is a named container with a layer,
// a tag and an active flag that holds an ordered list of components; a component (a transform, a
// renderer, a collider, a script behaviour) is attached to exactly one game object.
//
// Each entry of the component list stores the component's class ID beside the reference, so
// component queries and message dispatch test classes without touching the components. Entries
// read from files hold instance IDs until first use; an entry is checked when it is first
// resolved: one that names no component is dropped, and one whose stored class ID is not its
// component's class is repaired, so queries and dispatch never act on a wrong class.
//
// Active game objects are linked into one of two process-wide lists: the tagged list (tag not 0)
// and the untagged list. Adding and destroying components with their rules belongs to the
// game-object utility, which calls the primitive operations here.
//
// Serialized form: a component writes its game object ("m_GameObject"); a game object writes
// (class version 3) "m_Component" (pairs of class ID and component), "m_Layer", "m_Name", "m_Tag"
// and "m_IsActive". A read stores references as instance IDs and the active flag alone: nothing
// is resolved, attached or woken until the loader runs CheckConsistency and AwakeAfterLoad.
//
// Main thread only. Game objects read on the loading thread are not touched through these
// operations until the main thread has integrated them.

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/LabelAllocator.h"
#include "Runtime/BaseClasses/MessageArgument.h"
#include "Runtime/BaseClasses/TaggedObjectPtr.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"
#include "Runtime/Utilities/IntrusiveList.h"

class GameObject;
class MessageIdentifier;

// Meta flags of the references that hold a scene hierarchy together (a game object's components,
// a component's game object, a transform's children): hidden (0x1) and followed when dependencies
// are collected (0x40). Bits 0x20 and 0x10000 have no effect in the player; stored type trees
// carry them, so the trees built here do too.
const uint32_t kHierarchyReferenceMetaFlags = 0x10061;

// DeactivateComponent modes.
enum DeactivateOperation
{
    // A script set the game object inactive.
    kNormalDeactivate = 0,
    // A level load deactivates the surviving game objects while it runs.
    kWillUnloadLevelDeactivate = 1,
    // A single component is destroyed on an active game object.
    kWillDestroySingleComponentDeactivate = 2,
    // The game object is being destroyed.
    kWillDestroyGameObjectDeactivate = 3,
};

class Component : public EditorExtension
{
    QUARN_DECLARE_OBJECT_CLASS(Component, EditorExtension)
    QUARN_DECLARE_TRANSFER()
public:
    Component(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Posts "OnDestroyedComponent" about itself to the notification manager.
    ~Component() override;

    // The game object's name when attached, otherwise the class name.
    const char* GetName() const override;
    // Names the game object when attached; otherwise nothing.
    void SetName(const char* name) override;
    // Clears the hide flags and detaches (a copy belongs to no game object yet).
    void ResetAfterCopy() override;

    // The OR of these over a game object's components is its supported-messages mask.
    virtual int GetSupportedMessageMask() { return 0; }
    // The game object's mask changed.
    virtual void SupportedMessagesChanged(int mask) {}
    // Before the component is destroyed, alone or with its game object.
    virtual void PrepareDestroy() {}
    // The game object is deactivated, or the component is destroyed on an active game object.
    virtual void DeactivateComponent(int mode) {}

    // The owner, resolved on first use (loaded on demand); null while not attached, and when the
    // stored owner is not a game object or does not list this component (logged once, the
    // reference dropped). Resolving only replaces a stored instance ID by the address, so const
    // callers may do it.
    GameObject* GetGameObjectPtr() const;
    GameObject* ResolveGameObject() const { return GetGameObjectPtr(); }
    // Without resolving.
    int32_t GetGameObjectInstanceID() const { return m_GameObject.GetInstanceID(); }
    // The owner reference holds an address (or null), so GetGameObjectPtr neither looks it up
    // nor loads anything.
    bool IsGameObjectResolved() const { return m_GameObject.IsResolved(); }
    // True when the game object exists and its active flag is set.
    bool IsGameObjectActive() const;

    // The game object's first component of class T or derived from it; null when there is none
    // or the component is not attached.
    template <class T>
    T* QueryComponent() const;

    // GameObject::DispatchMessage on the game object; nothing when not attached.
    void DispatchMessageToGameObject(const MessageIdentifier& message, const MessageArgument& argument) const;

    // For the game object's list operations and for loaders: the owner as a pointer, or as an
    // instance ID resolved on first use.
    void SetGameObjectInternal(GameObject* gameObject);
    void SetGameObjectInstanceIDAsLoaded(int32_t instanceID) { m_GameObject.SetInstanceID(instanceID); }

    // The notification manager lives above the object model. While the engine has one, this
    // function delivers a notification (here: a dying component) to it; null delivers nothing.
    typedef void (*PostNotificationFunction)(const MessageIdentifier& notification, Object* target);
    static void SetPostNotificationFunction(PostNotificationFunction function);

private:
    mutable TaggedObjectPtr m_GameObject;
};

class GameObject : public EditorExtension
{
    QUARN_DECLARE_OBJECT_CLASS(GameObject, EditorExtension)
    QUARN_DECLARE_TRANSFER()
public:
    // One entry of the component list, serialized as a "pair": "first" the class ID ("SInt32"),
    // "second" the component ("PPtr<Component>").
    struct ComponentPair
    {
        int32_t classID;
        TaggedObjectPtr component;

        static const char* GetTypeString() { return "pair"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer);
    };
    typedef std::vector<ComponentPair, LabelAllocator<ComponentPair>> ComponentList;

    // Empty, untagged, inactive, not being destroyed, mask 0; the layer comes from
    // ResetToDefaults or from reading.
    GameObject(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Leaves its active list and releases the name and the list; the components stay.
    ~GameObject() override;

    // Marks the mask dirty and joins the active list of its tag when active; `mode` is unused.
    void AwakeAfterLoad(int mode) override;
    // Repairs the component list after loading: entries that cannot be loaded, that resolve to
    // nothing or to a component of another game object are removed with an error; a stored class
    // ID that is not its component's class is repaired. A stored layer outside 0-31 becomes 0,
    // with an error.
    void CheckConsistency() override;
    // Layer 0, tag 0.
    void ResetToDefaults() override;
    const char* GetName() const override { return m_Name.c_str(); }
    // Null is the empty name.
    void SetName(const char* name) override;
    // Clears the hide flags and empties the component list (the copies are attached later).
    void ResetAfterCopy() override;
    // Stores the flags, then gives them to every component in list order.
    void SetHideFlags(int flags) override;

    // ---- Component list ----
    int GetComponentCount() const { return static_cast<int>(m_Component.size()); }
    // Resolves the entry (loading on demand); null for an index outside the list or an entry
    // that resolves to nothing.
    Component* GetComponentAtIndex(int index);
    // The stored class ID; -1 for an index outside the list.
    int32_t GetComponentClassIDAtIndex(int index) const;
    // The first entry whose stored class derives from classID, resolved; null when none. When
    // that first match resolves to null, null is returned without trying later entries.
    Component* FindComponentOfClass(int32_t classID);
    template <class T>
    T* QueryComponent()
    {
        return static_cast<T*>(FindComponentOfClass(T::kClassID));
    }
    // FindComponentOfClass of the Transform class, remembered: scripts ask for their transform
    // every frame. Every change of the component list forgets it, so it always answers what the
    // search would.
    Component* GetTransformComponent()
    {
        if (m_TransformComponent == nullptr)
            m_TransformComponent = FindComponentOfClass(ClassID::Transform);
        return m_TransformComponent;
    }
    // Entries whose stored class derives from classID.
    int CountComponentsOfClass(int32_t classID) const;
    // Resolves entries in order until it meets the component; -1 when it is not listed.
    int GetComponentIndex(const Component* component);
    // Whether an entry holds the instance ID, without resolving anything.
    bool ListsComponent(int32_t instanceID) const;
    // Appends the component, gives it this game object's hide flags, attaches it, wakes it
    // (mode 8 when active, else 0), sends "OnDidAddComponent" and marks the mask dirty. When the
    // component or this game object is destroyed by one of these steps, the steps after it are
    // not taken; what was destroyed is freed when this call returns.
    void AddComponentInternal(Component* component);
    // Removes the entry (later entries move up), detaches its component and marks the mask
    // dirty. The component is not destroyed. An index outside the list is refused.
    void RemoveComponentAtIndex(int index);
    // As read from a file: an entry holding the component's instance ID, resolved on first use.
    // Nothing is woken, attached or sent; CheckConsistency repairs what the file got wrong.
    void AppendComponentAsLoaded(int32_t classID, int32_t instanceID);
    // Its file is being unloaded while some caller is still inside it: every entry goes without
    // anything being resolved, woken or sent, and each of the components in memory that named
    // this game object is left without one, so nothing it reaches is freed with the file.
    void ForgetComponentsAsUnloaded();

    // ---- Activation ----
    bool IsActive() const { return m_IsActive; }
    // Wakes every component with mode 8 and joins the active list of the tag; nothing when
    // already active. A component that deactivates the game object while being woken leaves it
    // inactive and in no list. A component that destroys the game object while being woken ends
    // the activation (the remaining components are not woken); the game object is freed when
    // this call returns.
    void Activate();
    // Calls DeactivateComponent(mode) on every component and leaves the active list; nothing when
    // not active.
    void Deactivate(int mode);
    // The first step of destroying the game object: being destroyed, Deactivate(3), then
    // PrepareDestroy on every component.
    void WillDestroyGameObject();
    bool IsDestroying() const { return m_IsDestroying; }
    // As read from a file: the flag alone, without waking anything (AwakeAfterLoad links).
    void SetActiveFlagAsLoaded(bool active) { m_IsActive = active; }

    // ---- Layer and tag ----
    uint32_t GetLayer() const { return m_Layer; }
    // 1 << layer.
    uint32_t GetLayerMask() const { return 1u << (m_Layer & 31u); }
    // A layer of 32 or more (as unsigned) is refused with an error; otherwise stored and
    // "OnLayersChanged" sent.
    void SetLayer(int layer);
    uint16_t GetTag() const { return m_Tag; }
    // Stores the tag (its low 16 bits), moves an active game object to the list of its tag and
    // sends "OnLayersChanged".
    void SetTag(int tag);

    // ---- Messages ----
    // The OR of the components' GetSupportedMessageMask; -1 when not computed.
    int GetSupportedMessages() const { return m_SupportedMessages; }
    // Sets the mask to the OR of every component's GetSupportedMessageMask and returns it.
    int RecomputeSupportedMessages();
    // Sets the mask to -1; for an active game object not being destroyed it is recomputed and,
    // when it changed, every component is told (SupportedMessagesChanged).
    void SetSupportedMessagesDirty();
    // To every component whose class handles the message, in list order; components added by a
    // handler are reached too. A handler that destroys this game object ends the dispatch (the
    // remaining components, destroyed with it, receive nothing); the game object is freed when
    // this call returns.
    void DispatchMessage(const MessageIdentifier& message, const MessageArgument& argument);
    // Whether some component would handle the message.
    bool WillHandleMessage(const MessageIdentifier& message);
    // False only when DispatchMessage would do nothing at all: every component is in memory and no
    // component's class has a handler for the message. Resolves and loads nothing, so a broadcast
    // can pass such a game object by without holding it or its components.
    bool MayDispatchMessage(const MessageIdentifier& message) const;
    // Registration of handlers, from class initialise functions (see MessageHandler.h).
    static void RegisterMessageCallback(int32_t classID, const MessageIdentifier& message,
                                        MessageHandlerFunction handler, int32_t parameterType);
    static void RegisterAllMessagesHandler(int32_t classID, MessageHandlerFunction genericHandler,
                                           CanHandleMessageFunction canHandle);

private:
    // Resolves an entry. An entry resolved for the first time is checked: a reference to
    // something that is not a component becomes null, and a stored class ID that is not the
    // component's class is repaired; both are logged.
    Component* ResolveComponentEntry(size_t index)
    {
        const TaggedObjectPtr& reference = m_Component[index].component;
        if (reference.IsResolved())
            return static_cast<Component*>(reinterpret_cast<Object*>(reference.GetWord()));
        return ResolveAndCheckComponentEntry(index);
    }
    Component* ResolveAndCheckComponentEntry(size_t index);
    void UnlinkFromActiveList() { m_ActiveGameObjectNode.Unlink(); }
    // Joins the end of the tagged or untagged list by the tag.
    void LinkIntoActiveList();
    void RemoveEntry(size_t index);
    void ComponentListChanged();

    ComponentList m_Component;
    // GetTransformComponent's answer; null when not yet searched or after a change of the list.
    Component* m_TransformComponent;
    uint32_t m_Layer;
    uint16_t m_Tag;
    bool m_IsActive;
    bool m_IsDestroying;
    int32_t m_SupportedMessages;
    ObjectOwnedString m_Name;
    IntrusiveListElement<GameObject> m_ActiveGameObjectNode;
};

// How many times any game object's supported-messages mask has changed value (-1 counts as a
// value), for walks that remember where no component listens and must know when that may have
// changed. Main thread only.
uint64_t GetSupportedMessagesChangeCount();

// How many times any game object's component list has changed (an entry added, removed, repaired
// or read), on any thread. While it stays the same, no game object has gained a component whose
// class takes a message it did not take before: a broadcast may pass over the game objects it
// found without a receiver.
uint64_t GetComponentListChangeCount();

// The two process-wide lists of active game objects, created on first use.
struct ActiveGameObjectLists
{
    // Active game objects whose tag is not 0, in the order they joined.
    IntrusiveList tagged;
    // Active game objects with tag 0.
    IntrusiveList untagged;
};
ActiveGameObjectLists& GetActiveGameObjectLists();

template <class T>
T* Component::QueryComponent() const
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->QueryComponent<T>() : nullptr;
}
