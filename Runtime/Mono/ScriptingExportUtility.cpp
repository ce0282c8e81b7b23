#include "Runtime/Mono/ScriptingExportUtility.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectInUseScope.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// The hide flag that keeps an object out of the finders (except Resources.FindObjectsOfTypeAll).
const int kHideFlagDontSave = 4;

// The scratch list of FindAllObjectsOfType stays on the stack up to this many bytes.
const size_t kFindScratchStackBytes = 1999;

const int32_t kMonoBehaviourClassID = ClassID::MonoBehaviour;

const char* const kDefaultGameObjectName = "New Game Object";

MonoClass* ClassOfType(MonoReflectionType* type)
{
    return type != nullptr ? GetClassFromManagedType(type) : nullptr;
}

// Not from the engine's own assembly, or a MonoBehaviour (the engine's MonoBehaviour included):
// matched against script behaviours instead of an engine class.
bool IsScriptType(MonoClass* managedClass)
{
    MonoManager* manager = GetMonoManager();
    if (manager == nullptr)
        return true;
    MonoClass* monoBehaviourClass = manager->GetCommonClasses().monoBehaviour;
    return mono_class_get_image(managedClass) != manager->GetAssemblyImage(0) ||
           (monoBehaviourClass != nullptr && mono_class_is_subclass_of(managedClass, monoBehaviourClass, 0));
}

// Derived from or implementing.
bool IsOfManagedClass(MonoClass* candidate, MonoClass* wanted)
{
    return candidate != nullptr && wanted != nullptr && mono_class_is_subclass_of(candidate, wanted, 1);
}

MonoBehaviour* ScriptBehaviourAt(GameObject& gameObject, int index)
{
    if (!IsDerivedFrom(gameObject.GetComponentClassIDAtIndex(index), kMonoBehaviourClassID))
        return nullptr;
    // A stored class ID is checked only when its entry is first resolved: the class of what the
    // entry resolved to is what counts.
    return DynamicObjectCast<MonoBehaviour>(gameObject.GetComponentAtIndex(index));
}

// The instance of the first script behaviour (with an instance) whose class is of `wanted`; the
// class tested is the behaviour's script class, or its instance's class when asked.
MonoObject* FindScriptComponent(GameObject& gameObject, MonoClass* wanted, bool byInstanceClass)
{
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        MonoBehaviour* behaviour = ScriptBehaviourAt(gameObject, i);
        MonoObject* instance = behaviour != nullptr ? behaviour->GetInstance() : nullptr;
        if (instance == nullptr)
            continue;
        MonoClass* candidate = byInstanceClass ? mono_object_get_class(instance) : behaviour->GetClass();
        if (IsOfManagedClass(candidate, wanted))
            return instance;
    }
    return nullptr;
}

// A managed array of the element class holding the objects, stored through the collector's
// barrier.
MonoArray* CreateWrapperArray(MonoClass* elementClass, MonoObject* const* wrappers, size_t count)
{
    if (elementClass == nullptr)
        return nullptr;
    MonoArray* array = mono_array_new(mono_domain_get(), elementClass, count);
    if (array == nullptr)
        return nullptr;
    for (size_t i = 0; i < count; ++i)
        mono_gc_wbarrier_set_arrayref(array, GetManagedArrayElementAddress(array, sizeof(void*), i), wrappers[i]);
    return array;
}

// What Object.FindObjectsOfType counts as part of the scene.
bool IsSceneObject(Object& object)
{
    if (object.IsPersistent())
        return false;
    if (GameObject* gameObject = DynamicObjectCast<GameObject>(&object))
        return gameObject->IsActive();
    if (MonoBehaviour* behaviour = DynamicObjectCast<MonoBehaviour>(&object))
    {
        if (behaviour->GetScriptKind() == kScriptKindScriptableObject)
            return true;
    }
    if (Component* component = DynamicObjectCast<Component>(&object))
        return component->IsGameObjectActive();
    return true;
}

// A list of wrappers that lives on the stack while it is small.
class WrapperScratchList
{
public:
    void Add(MonoObject* wrapper)
    {
        if (m_Count < kStackCapacity)
        {
            m_Stack[m_Count++] = wrapper;
            return;
        }
        if (m_Heap.empty())
            m_Heap.assign(m_Stack, m_Stack + m_Count);
        m_Heap.push_back(wrapper);
        ++m_Count;
    }
    MonoObject* const* Data() const { return m_Heap.empty() ? m_Stack : m_Heap.data(); }
    size_t Count() const { return m_Count; }

private:
    static const size_t kStackCapacity = kFindScratchStackBytes / sizeof(MonoObject*);
    MonoObject* m_Stack[kStackCapacity];
    std::vector<MonoObject*> m_Heap;
    size_t m_Count = 0;
};

// The instance IDs of a message's receivers; on the stack for the usual handful of scripts.
class ReceiverList
{
public:
    void Add(int32_t instanceID)
    {
        if (m_Count < kStackCapacity)
        {
            m_Stack[m_Count++] = instanceID;
            return;
        }
        if (m_Heap.empty())
            m_Heap.assign(m_Stack, m_Stack + m_Count);
        m_Heap.push_back(instanceID);
        ++m_Count;
    }
    int32_t At(size_t index) const { return m_Heap.empty() ? m_Stack[index] : m_Heap[index]; }
    size_t Count() const { return m_Count; }

private:
    static const size_t kStackCapacity = 16;
    int32_t m_Stack[kStackCapacity];
    std::vector<int32_t> m_Heap;
    size_t m_Count = 0;
};

// ---- Adding components ----

// The added component's wrapper; a refusal's reason is logged against the game object.
MonoObject* WrapperOfAddedComponent(GameObject& gameObject, Component* component, const std::string& error)
{
    if (component != nullptr)
        return GetManagedWrapper(component);
    if (!error.empty())
        LogMessageFromString(error, 0, __FILE__, __LINE__, kLogModeLog, gameObject.GetInstanceID());
    return nullptr;
}

// ---- Scriptable objects ----

void LogCreateInstanceError(const char* format, const char* className)
{
    ErrorString(FormatString(format, className));
}

const char* const kNoScriptWithThatName =
    "Instance of %s couldn't be created because there is no script with that name.";
const char* const kNotAScriptableObject =
    "Instance of %s couldn't be created. The the script class needs to derive from ScriptableObject.";
const char* const kScriptNotCompiled =
    "Instance of %s couldn't be created. All script needs to successfully compile first!";

// A new scriptable object of the script around `instance` (a new one when null), awake; its
// managed instance.
MonoObject* CreateScriptableObject(MonoScript& script, MonoObject* instance)
{
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(CreateObjectOfClass(kMonoBehaviourClassID));
    if (behaviour == nullptr)
        return nullptr;
    behaviour->AssignScript(&script, instance);
    // Captured before the script runs: its OnEnable or Awake may destroy the object.
    MonoObject* created = behaviour->GetInstance();
    const int32_t instanceID = behaviour->GetInstanceID();
    behaviour->ResetToDefaults();
    if (FindObjectByInstanceID(instanceID) == behaviour)
        behaviour->ResetFromOwner();
    if (FindObjectByInstanceID(instanceID) == behaviour)
        behaviour->AwakeAfterLoad(kAwakeCreatedAtRunTime);
    return created;
}

// ---- Messages ----

GameObject* GameObjectOfTransform(Transform* transform)
{
    return transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
}

Transform* TransformOfGameObject(int32_t gameObjectInstanceID)
{
    GameObject* gameObject = DynamicObjectCast<GameObject>(FindObjectByInstanceID(gameObjectInstanceID));
    return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
}

bool BroadcastToHierarchy(GameObject& gameObject, const char* methodName, MonoObject* value)
{
    // Pre-order with a stack of its own (game object, next child index): a hierarchy read from a
    // file may be deeper than the thread's stack allows calls. Receivers may change or destroy the
    // hierarchy, so each level's transform is looked up again for every child.
    std::vector<std::pair<int32_t, int>> stack;
    bool received = SendMessageToGameObject(gameObject, methodName, value);
    stack.emplace_back(gameObject.GetInstanceID(), 0);
    while (!stack.empty())
    {
        const int32_t gameObjectID = stack.back().first;
        const int childIndex = stack.back().second++;
        Transform* transform = TransformOfGameObject(gameObjectID);
        if (transform == nullptr || childIndex >= transform->GetChildrenCount())
        {
            stack.pop_back();
            continue;
        }
        if (GameObject* child = GameObjectOfTransform(transform->GetChild(childIndex)))
        {
            const int32_t childID = child->GetInstanceID();
            received |= SendMessageToGameObject(*child, methodName, value);
            stack.emplace_back(childID, 0);
        }
    }
    return received;
}

// Disables the game object's behaviours; their OnDisable may destroy it, so the list is read again
// after each one.
void DisableBehaviours(int32_t gameObjectInstanceID)
{
    for (int i = 0;; ++i)
    {
        GameObject* gameObject = DynamicObjectCast<GameObject>(FindObjectByInstanceID(gameObjectInstanceID));
        if (gameObject == nullptr || i >= gameObject->GetComponentCount())
            return;
        if (!IsDerivedFrom(gameObject->GetComponentClassIDAtIndex(i), ClassID::Behaviour))
            continue;
        if (Behaviour* behaviour = DynamicObjectCast<Behaviour>(gameObject->GetComponentAtIndex(i)))
            behaviour->SetEnabled(false);
    }
}
} // namespace

// ---- Adding components ----

MonoObject* AddComponentByName(GameObject& gameObject, MonoString* className)
{
    std::string error;
    Component* component = ::AddComponentByName(gameObject, ManagedStringToStdString(className), &error);
    return WrapperOfAddedComponent(gameObject, component, error);
}

MonoObject* AddComponentByType(GameObject& gameObject, MonoReflectionType* type)
{
    MonoClass* managedClass = ClassOfType(type);
    if (managedClass == nullptr)
        return nullptr;
    int32_t classID;
    MonoScript* script = nullptr;
    if (IsScriptType(managedClass))
    {
        classID = kMonoBehaviourClassID;
        MonoManager* manager = GetMonoManager();
        script = manager != nullptr ? manager->FindScriptByClass(managedClass) : nullptr;
        if (script == nullptr)
            script = CreateMonoScriptForClass(managedClass);
    }
    else
    {
        classID = ClassNameToID(mono_class_get_name(managedClass));
    }
    std::string error;
    Component* component = AddComponent(gameObject, classID, script, &error);
    return WrapperOfAddedComponent(gameObject, component, error);
}

// ---- Scriptable objects ----

MonoScript* FindScriptForCreateInstance(MonoClass* scriptClass)
{
    if (scriptClass == nullptr)
    {
        ErrorString("Instance couldn't be created because type was null.");
        return nullptr;
    }
    const char* className = mono_class_get_name(scriptClass);
    MonoManager* manager = GetMonoManager();
    MonoScript* script = manager != nullptr ? manager->FindScriptByClass(scriptClass) : nullptr;
    if (script == nullptr)
    {
        LogCreateInstanceError(kNoScriptWithThatName, className);
        return nullptr;
    }
    const int kind = script->GetScriptKind();
    if (kind != kScriptKindScriptableObject && kind != kScriptKindEditorScriptableObject)
    {
        LogCreateInstanceError(kNotAScriptableObject, className);
        return nullptr;
    }
    if (script->GetClass() == nullptr)
    {
        LogCreateInstanceError(kScriptNotCompiled, className);
        return nullptr;
    }
    return script;
}

MonoObject* CreateScriptableObjectByName(MonoString* className)
{
    const std::string name = ManagedStringToStdString(className);
    MonoManager* manager = GetMonoManager();
    MonoScript* script = manager != nullptr ? manager->FindScriptByClassName(name) : nullptr;
    if (script == nullptr)
    {
        LogCreateInstanceError(kNoScriptWithThatName, name.c_str());
        return nullptr;
    }
    if (script->GetScriptKind() != kScriptKindScriptableObject)
    {
        LogCreateInstanceError(kNotAScriptableObject, name.c_str());
        return nullptr;
    }
    if (script->GetClass() == nullptr)
    {
        LogCreateInstanceError(kScriptNotCompiled, name.c_str());
        return nullptr;
    }
    return CreateScriptableObject(*script, nullptr);
}

MonoObject* CreateScriptableObjectByType(MonoReflectionType* type)
{
    MonoScript* script = FindScriptForCreateInstance(ClassOfType(type));
    return script != nullptr ? CreateScriptableObject(*script, nullptr) : nullptr;
}

void CreateScriptableObjectFromConstructor(MonoObject* self)
{
    // The engine links the objects it makes before running their constructor.
    if (self == nullptr || GetWrapperInstanceID(self) != 0)
        return;
    MonoClass* managedClass = mono_object_get_class(self);
    const char* nameSpace = mono_class_get_namespace(managedClass);
    const char* className = mono_class_get_name(managedClass);
    WarningString(FormatString("%s%s%s must be instantiated using the ScriptableObject.CreateInstance method instead "
                               "of new %s.",
                               nameSpace, nameSpace[0] != '\0' ? "." : "", className, className));
    if (MonoScript* script = FindScriptForCreateInstance(managedClass))
        CreateScriptableObject(*script, self);
}

// ---- Built-in resources, game objects and references ----

MonoObject* GetBuiltinResourceOfType(MonoReflectionType* type, MonoString* path)
{
    MonoClass* managedClass = ClassOfType(type);
    if (managedClass == nullptr)
        return nullptr;
    const int32_t classID = ManagedClassToClassID(managedClass);
    if (classID == -1)
        return nullptr;
    Object* resource = GetBuiltinResourceTable().GetResource(classID, ManagedStringToStdString(path));
    MonoObject* wrapper = GetManagedWrapper(resource);
    return wrapper != nullptr && mono_class_is_subclass_of(mono_object_get_class(wrapper), managedClass, 0) ? wrapper
                                                                                                           : nullptr;
}

GameObject* CreateGameObjectForScript(MonoString* name)
{
    const std::string text = name != nullptr ? ManagedStringToStdString(name) : std::string(kDefaultGameObjectName);
    return CreateGameObject(text, {"Transform"});
}

namespace
{
bool IsNullReference(MonoObject* reference)
{
    if (reference == nullptr)
        return true;
    if (GetWrapperCachedPointer(reference) != nullptr)
        return false;
    return FindOrLoadObject(GetWrapperInstanceID(reference)) == nullptr;
}
} // namespace

bool CompareBaseObjects(MonoObject* lhs, MonoObject* rhs)
{
    const bool lhsNull = IsNullReference(lhs);
    const bool rhsNull = IsNullReference(rhs);
    if (!lhsNull && !rhsNull)
        return GetWrapperInstanceID(lhs) == GetWrapperInstanceID(rhs);
    return lhsNull && rhsNull;
}

// ---- Finding components and objects ----

MonoObject* GetComponentByName(GameObject& gameObject, MonoString* typeName)
{
    const std::string name = ManagedStringToStdString(typeName);
    const int32_t classID = ClassNameToIDForString(name);
    if (classID != -1 && IsDerivedFrom(classID, ClassID::Component))
        return GetManagedWrapper(gameObject.FindComponentOfClass(classID));

    MonoManager* manager = GetMonoManager();
    MonoScript* script = manager != nullptr ? manager->FindScriptByClassName(name) : nullptr;
    if (script == nullptr || script->GetClass() == nullptr)
        return nullptr;
    return FindScriptComponent(gameObject, script->GetClass(), true);
}

MonoObject* GetComponentOfManagedType(GameObject& gameObject, MonoReflectionType* type)
{
    MonoClass* managedClass = ClassOfType(type);
    if (managedClass == nullptr)
        return nullptr;
    if (IsScriptType(managedClass))
        return FindScriptComponent(gameObject, managedClass, false);
    const int32_t classID = ClassNameToID(mono_class_get_name(managedClass));
    if (classID == -1)
        return nullptr;
    return GetManagedWrapper(gameObject.FindComponentOfClass(classID));
}

MonoArray* GetComponentsOfManagedType(GameObject& gameObject, MonoReflectionType* type, bool typedArray)
{
    MonoClass* managedClass = ClassOfType(type);
    MonoManager* manager = GetMonoManager();
    if (managedClass == nullptr || manager == nullptr)
        return nullptr;

    std::vector<MonoObject*> found;
    if (IsScriptType(managedClass))
    {
        for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        {
            MonoBehaviour* behaviour = ScriptBehaviourAt(gameObject, i);
            MonoObject* instance = behaviour != nullptr ? behaviour->GetInstance() : nullptr;
            if (instance != nullptr && IsOfManagedClass(behaviour->GetClass(), managedClass))
                found.push_back(instance);
        }
    }
    else
    {
        const int32_t classID = ClassNameToID(mono_class_get_name(managedClass));
        for (int i = 0; classID != -1 && i < gameObject.GetComponentCount(); ++i)
        {
            // A script behaviour whose script class is missing has no wrapper: its slot stays,
            // as null, so the array still matches the game object's components one to one.
            if (IsDerivedFrom(gameObject.GetComponentClassIDAtIndex(i), classID))
                found.push_back(GetManagedWrapper(gameObject.GetComponentAtIndex(i)));
        }
    }
    MonoClass* elementClass = typedArray ? managedClass : manager->GetManagedClassForClassID(ClassID::Component);
    return CreateWrapperArray(elementClass, found.data(), found.size());
}

MonoArray* FindAllObjectsOfType(MonoReflectionType* type, int mode)
{
    MonoClass* managedClass = ClassOfType(type);
    if (managedClass == nullptr)
    {
        ErrorString("FindAllObjectsOfType: Invalid Type");
        return nullptr;
    }
    const int32_t classID = ManagedClassToClassID(managedClass);
    if (classID == -1)
    {
        ErrorString(std::string("FindAllObjectsOfType: The type has to be derived from QuarnEngine.Object. Type is ") +
                    mono_class_get_name(managedClass) + ".");
        return nullptr;
    }

    std::vector<int32_t> instanceIDs;
    Object::CollectInstanceIDsOfClass(classID, &instanceIDs);
    std::sort(instanceIDs.begin(), instanceIDs.end());

    WrapperScratchList kept;
    for (int32_t instanceID : instanceIDs)
    {
        Object* object = FindOrLoadObject(instanceID);
        if (object == nullptr)
            continue;
        if (mode != kFindAllObjectsIncludingHidden && object->TestHideFlag(kHideFlagDontSave))
            continue;
        if (mode == kFindSceneObjects && !IsSceneObject(*object))
            continue;
        MonoObject* wrapper = GetManagedWrapper(object);
        if (wrapper == nullptr)
            continue;
        // A script object's class must be the requested one; the class ID only said MonoBehaviour.
        if (object->InheritsFrom(kMonoBehaviourClassID) &&
            !IsOfManagedClass(mono_object_get_class(wrapper), managedClass))
            continue;
        kept.Add(wrapper);
    }
    return CreateWrapperArray(managedClass, kept.Data(), kept.Count());
}

// ---- Calling script methods by name ----

bool SendMessageToGameObject(GameObject& gameObject, const char* methodName, MonoObject* value)
{
    if (!gameObject.IsActive() || methodName == nullptr)
        return false;
    // A receiver may destroy the game object; it stays in memory until this walk is over.
    ObjectInUseScope inUse(gameObject);
    // The receivers are the script behaviours the object has now. A receiver that removes itself
    // or another one must not make the walk skip the next, so they are taken by instance ID first
    // and each is looked up again, still on this object, before its call.
    ReceiverList receivers;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        if (gameObject.GetComponentClassIDAtIndex(i) != kMonoBehaviourClassID)
            continue;
        if (Component* behaviour = gameObject.GetComponentAtIndex(i))
            receivers.Add(behaviour->GetInstanceID());
    }
    bool received = false;
    for (size_t i = 0; i < receivers.Count() && !inUse.IsDestroyed(); ++i)
    {
        MonoBehaviour* behaviour = DynamicObjectCast<MonoBehaviour>(FindObjectByInstanceID(receivers.At(i)));
        if (behaviour == nullptr || behaviour->GetGameObjectPtr() != &gameObject || behaviour->GetInstance() == nullptr)
            continue;
        if (MonoMethod* method = behaviour->FindMethodByName(methodName))
        {
            behaviour->InvokeMethodOrCoroutineChecked(method, value);
            received = true;
        }
    }
    return received;
}

bool ScriptingSendMessage(GameObject& gameObject, MonoString* methodName, MonoObject* value)
{
    const std::string name = ManagedStringToStdString(methodName);
    return SendMessageToGameObject(gameObject, name.c_str(), value);
}

bool ScriptingSendMessageUpwards(GameObject& gameObject, MonoString* methodName, MonoObject* value)
{
    const std::string name = ManagedStringToStdString(methodName);
    int32_t currentID = gameObject.GetInstanceID();
    bool received = SendMessageToGameObject(gameObject, name.c_str(), value);
    // Each step starts again from the instance ID: a receiver may have destroyed the last one.
    for (;;)
    {
        Transform* transform = TransformOfGameObject(currentID);
        GameObject* parent = transform != nullptr ? GameObjectOfTransform(transform->GetParent()) : nullptr;
        if (parent == nullptr)
            return received;
        currentID = parent->GetInstanceID();
        received |= SendMessageToGameObject(*parent, name.c_str(), value);
    }
}

bool ScriptingBroadcastMessage(GameObject& gameObject, MonoString* methodName, MonoObject* value)
{
    const std::string name = ManagedStringToStdString(methodName);
    return BroadcastToHierarchy(gameObject, name.c_str(), value);
}

// ---- Destruction ----

void ScheduleObjectDestruction(int32_t instanceID, float delay)
{
    if (!IsPlayModeActive())
    {
        ErrorString("Destroy may not be called from edit mode! Use DestroyImmediate instead.\nAlso think twice if you "
                    "really want to destroy something in edit mode. Since this will destroy objects permanently.");
        return;
    }
    Object* object = FindOrLoadObject(instanceID);
    if (object == nullptr)
        return;

    if (!(delay > 0.0f))
    {
        if (Behaviour* behaviour = DynamicObjectCast<Behaviour>(object))
        {
            behaviour->SetEnabled(false);
        }
        else if (GameObject* gameObject = DynamicObjectCast<GameObject>(object))
        {
            // The children's game objects first collected: disabling may rearrange the hierarchy.
            std::vector<int32_t> children;
            if (Transform* transform = gameObject->QueryComponent<Transform>())
            {
                for (int i = 0; i < transform->GetChildrenCount(); ++i)
                {
                    if (GameObject* child = GameObjectOfTransform(transform->GetChild(i)))
                        children.push_back(child->GetInstanceID());
                }
            }
            DisableBehaviours(instanceID);
            for (int32_t child : children)
                DisableBehaviours(child);
        }
        // OnDisable may have destroyed it already.
        object = FindObjectByInstanceID(instanceID);
        if (object == nullptr)
            return;
    }
    DestroyObjectDelayed(object, delay);
}

void DestroyImmediateForScript(Object* object)
{
    DestroyObjectImmediate(object, false);
}
