#include "Runtime/Misc/GameObjectUtility.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectInUseScope.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/ComponentRequirement.h"
#include "Runtime/Misc/ScriptComponentHooks.h"
#include "Runtime/Misc/WalkedGameObjectList.h"
#include "Runtime/Serialize/TransferFunctions/RemapReferencesTransfer.h"
#include "Runtime/Utilities/FetchAhead.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
const char kEngineNamespace[] = "QuarnEngine";
const char kEngineClassPrefix[] = "QuarnEngine.";
const size_t kEngineClassPrefixLength = sizeof(kEngineClassPrefix) - 1;
// The built-in tag "MainCamera".
const int kMainCameraTag = 5;

const char kDestroyedMultipleTimes[] =
    "Destroying object multiple times. Don't use DestroyImmediate on the same object in OnDisable or OnDestroy.";

// The instance IDs a reference walk offers, in order; nothing is changed.
class ReferencedInstanceIDs : public GenerateIDFunctor
{
public:
    int32_t GenerateInstanceID(int32_t instanceID, uint32_t metaFlags) override
    {
        if (instanceID != 0)
            instanceIDs.push_back(instanceID);
        return instanceID;
    }

    std::vector<int32_t> instanceIDs;
};

// ---- Classes ----

bool IsMonoBehaviourClass(int32_t classID)
{
    return IsDerivedFrom(classID, ClassID::MonoBehaviour);
}

bool IsAbstractClass(int32_t classID)
{
    const ClassRTTI* rtti = LookupClassRTTI(classID);
    return rtti != nullptr && rtti->isAbstract;
}

Transform* FindTransform(GameObject& gameObject)
{
    return static_cast<Transform*>(gameObject.FindComponentOfClass(ClassID::Transform));
}

Component* Fail(std::string* error, const std::string& text)
{
    if (error != nullptr)
        *error = text;
    return nullptr;
}

// ---- Managed classes (all null without a scripting runtime) ----

ScriptingClass* GetScriptClass(Object* script)
{
    const ScriptComponentHooks* hooks = GetScriptComponentHooks();
    if (hooks == nullptr || script == nullptr)
        return nullptr;
    return hooks->classifyScript(script).scriptClass;
}

// The class of the behaviour's script.
ScriptingClass* GetBehaviourScriptClass(Component& behaviour)
{
    const ScriptComponentHooks* hooks = GetScriptComponentHooks();
    if (hooks == nullptr)
        return nullptr;
    return GetScriptClass(hooks->getBehaviourScript(&behaviour));
}

ScriptingClass* GetManagedClassOfComponent(Component& component)
{
    const ScriptComponentHooks* hooks = GetScriptComponentHooks();
    if (hooks == nullptr)
        return nullptr;
    const int32_t classID = component.GetClassIDOfInstance();
    if (IsMonoBehaviourClass(classID))
        return GetBehaviourScriptClass(component);
    return hooks->getManagedClassOfEngineClass(classID);
}

std::string GetClassFullName(ScriptingClass* scriptClass)
{
    const ScriptComponentHooks* hooks = GetScriptComponentHooks();
    if (hooks == nullptr || scriptClass == nullptr)
        return std::string();
    const char* classNamespace = hooks->getClassNamespace(scriptClass);
    const char* name = hooks->getClassName(scriptClass);
    std::string fullName;
    if (classNamespace != nullptr && classNamespace[0] != '\0')
        fullName.append(classNamespace).append(".");
    if (name != nullptr)
        fullName.append(name);
    return fullName;
}

// Whether a component of the game object other than `ignored` is of the managed class.
bool HasComponentOfManagedClass(GameObject& gameObject, ScriptingClass* managedClass, const Component* ignored)
{
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        if (component != nullptr && component != ignored && IsComponentOfManagedClass(component, managedClass))
            return true;
    }
    return false;
}

// Whether a component of the game object other than `ignored` is of the class or derives from it.
bool HasComponentDerivedFrom(GameObject& gameObject, int32_t classID, const Component* ignored)
{
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        if (!IsDerivedFrom(gameObject.GetComponentClassIDAtIndex(i), classID))
            continue;
        const Component* component = gameObject.GetComponentAtIndex(i);
        if (component != nullptr && component != ignored)
            return true;
    }
    return false;
}

// ---- Adding ----

std::string RequiredAbstractClassText(int32_t requiredClassID, const GameObject& gameObject)
{
    std::vector<int32_t> candidates;
    Object::CollectDerivedClassIDs(requiredClassID, candidates, true);
    std::string types;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        if (i != 0)
            types += " or ";
        types.append("'").append(GetClassNameForID(candidates[i])).append("'");
    }
    return FormatString("Adding component failed. Add required component of type %s to the game object '%s' first.",
                        types.c_str(), gameObject.GetName());
}

// A component that another needs. Failures are logged here; the callers only stop or go on.
bool AddRequiredComponent(GameObject& gameObject, int32_t requiredClassID)
{
    if (IsAbstractClass(requiredClassID))
    {
        ErrorStringObject(RequiredAbstractClassText(requiredClassID, gameObject), gameObject.GetInstanceID());
        return false;
    }
    std::string error;
    if (AddComponent(gameObject, requiredClassID, nullptr, &error) != nullptr)
        return true;
    // A failure further down was logged there and left the text empty.
    if (!error.empty())
        ErrorStringObject(error, gameObject.GetInstanceID());
    return false;
}

// Scripts whose required components are being added on the current call path. A script that asks
// for itself, or scripts that ask for each other, would otherwise add each other without end.
std::vector<Object*>& GetScriptsAddingRequirements()
{
    static std::vector<Object*> s_Scripts;
    return s_Scripts;
}

class ScriptRequirementsInProgress
{
public:
    explicit ScriptRequirementsInProgress(Object* script) { GetScriptsAddingRequirements().push_back(script); }
    ~ScriptRequirementsInProgress() { GetScriptsAddingRequirements().pop_back(); }
    ScriptRequirementsInProgress(const ScriptRequirementsInProgress&) = delete;
    ScriptRequirementsInProgress& operator=(const ScriptRequirementsInProgress&) = delete;

    static bool Contains(Object* script)
    {
        const std::vector<Object*>& scripts = GetScriptsAddingRequirements();
        return std::find(scripts.begin(), scripts.end(), script) != scripts.end();
    }
};

// The components a usable script's class asks for. Failures are logged; the script is added
// whatever happens here.
void AddScriptRequirements(GameObject& gameObject, Object* script, ScriptingClass* scriptClass,
                           const ObjectInUseScope& gameObjectInUse)
{
    const ScriptComponentHooks& hooks = *GetScriptComponentHooks();
    ScriptRequirementsInProgress inProgress(script);
    std::vector<ScriptingClass*> requiredClasses;
    hooks.getRequiredComponentClasses(scriptClass, requiredClasses);
    for (ScriptingClass* requiredClass : requiredClasses)
    {
        if (gameObjectInUse.IsDestroyed())
            return;
        if (requiredClass == nullptr || HasComponentOfManagedClass(gameObject, requiredClass, nullptr))
            continue;

        const char* classNamespace = hooks.getClassNamespace(requiredClass);
        const char* className = hooks.getClassName(requiredClass);
        if (classNamespace != nullptr && className != nullptr &&
            CompareCaseInsensitive(classNamespace, kEngineNamespace) == 0)
        {
            const int32_t engineClassID = ClassNameToID(className);
            if (engineClassID != -1 && IsDerivedFrom(engineClassID, ClassID::Component))
            {
                AddRequiredComponent(gameObject, engineClassID);
                continue;
            }
        }

        Object* requiredScript = hooks.findScriptByClass(requiredClass);
        if (requiredScript == nullptr || ScriptRequirementsInProgress::Contains(requiredScript))
            continue;
        std::string error;
        if (AddComponent(gameObject, ClassID::MonoBehaviour, requiredScript, &error) == nullptr && !error.empty())
            ErrorStringObject(error, gameObject.GetInstanceID());
    }
}

// The script checks of a script behaviour; adds the components a usable script asks for. False
// with the reason when the script cannot be added.
bool PrepareScriptBehaviour(GameObject& gameObject, Object* script, std::string* error,
                            const ObjectInUseScope& gameObjectInUse)
{
    const ScriptComponentHooks* hooks = GetScriptComponentHooks();
    if (script == nullptr || hooks == nullptr)
    {
        Fail(error, "Can't add script behaviour because the script couldn't be found.");
        return false;
    }
    const ScriptClassification classification = hooks->classifyScript(script);
    const char* scriptName = script->GetName();
    if (classification.kind == kScriptFileNameMismatch)
    {
        Fail(error, FormatString("Can't add script behaviour %s. The scripts file name does not match the name of "
                                 "the class defined in the script!",
                                 scriptName));
        return false;
    }
    if (classification.kind == kScriptUsableBehaviour)
    {
        if (classification.scriptClass == nullptr)
        {
            Fail(error, FormatString("Can't add script behaviour '%s'. The script needs to derive from MonoBehaviour!",
                                     scriptName));
            return false;
        }
        AddScriptRequirements(gameObject, script, classification.scriptClass, gameObjectInUse);
        return true;
    }
    if (classification.isEditorScript)
    {
        Fail(error, FormatString("Can't add script behaviour %s because it is an editor script. To attach a script it "
                                 "needs to be outside the 'Editor' folder.",
                                 scriptName));
    }
    else if (classification.kind == kScriptNotCompiledYet)
    {
        Fail(error, FormatString("Script %s has not finished compilation yet. Please wait until compilation of the "
                                 "script has finished and try again.",
                                 scriptName));
    }
    else if (classification.kind == kScriptAbstractOrInterface)
    {
        const bool isInterface =
            classification.scriptClass != nullptr && hooks->isInterface(classification.scriptClass);
        Fail(error, FormatString(isInterface ? "Can't add script behaviour %s. The script can't be an interface!"
                                             : "Can't add script behaviour %s. The script class can't be abstract!",
                                 scriptName));
    }
    else
    {
        Fail(error,
             FormatString("Can't add script behaviour %s. The script needs to derive from MonoBehaviour!", scriptName));
    }
    return false;
}

GameObject* FinishCreatingGameObject(GameObject& gameObject, const std::string& name,
                                     std::initializer_list<const char*> componentNames)
{
    gameObject.ResetToDefaults();
    gameObject.SetName(name.c_str());
    gameObject.AwakeAfterLoad(kAwakeCreatedAtRunTime);
    gameObject.Activate();
    ObjectInUseScope inUse(gameObject);
    AddComponentsByName(gameObject, componentNames);
    return inUse.IsDestroyed() ? nullptr : &gameObject;
}

// ---- Destroying ----

// A single Transform destroyed with force would leave its parent and children pointing at freed
// memory: its children become roots where they are (their world poses taken while it still hangs
// below its parent), then it leaves its parent. Reparenting sends messages, so everything is
// looked up again by instance ID after each child.
void DetachTransformFromHierarchy(Transform& transform)
{
    const int32_t transformID = transform.GetInstanceID();
    std::vector<int32_t> childIDs;
    for (int i = 0; i < transform.GetChildrenCount(); ++i)
    {
        if (const Transform* child = transform.GetChild(i))
            childIDs.push_back(child->GetInstanceID());
    }
    for (int32_t childID : childIDs)
    {
        const Transform* parent = DynamicObjectCast<Transform>(FindObjectByInstanceID(transformID));
        Transform* child = DynamicObjectCast<Transform>(FindObjectByInstanceID(childID));
        if (parent == nullptr)
            return;
        if (child != nullptr && child->GetParent() == parent)
            child->SetParent(nullptr, true);
    }
    if (Transform* stillThere = DynamicObjectCast<Transform>(FindObjectByInstanceID(transformID)))
        stillThere->RemoveFromParent();
}

// Deactivates the game object and its descendants (pre-order) and prepares their components. The
// hierarchy is read again after every callback, since callbacks may change it; a descendant that
// is already being destroyed is passed over (its teardown is owned elsewhere, or done late below).
// Every game object on the path from the top down to the one being prepared is held, as nested
// calls would hold them; the path lives on a stack of its own, since a hierarchy read from a file
// may be deeper than the thread's stack allows calls.
void PrepareHierarchy(GameObject& gameObject, std::vector<int32_t>& prepared)
{
    std::deque<ObjectInUseScope> held;
    std::vector<std::pair<GameObject*, int>> path;
    GameObject* next = &gameObject;
    for (;;)
    {
        if (next != nullptr)
        {
            held.emplace_back(*next);
            path.emplace_back(next, 0);
            if (!next->IsDestroying())
            {
                prepared.push_back(next->GetInstanceID());
                next->WillDestroyGameObject();
            }
            next = nullptr;
        }
        if (path.empty())
            return;
        std::pair<GameObject*, int>& top = path.back();
        Transform* transform = held.back().IsDestroyed() ? nullptr : FindTransform(*top.first);
        if (transform == nullptr || top.second >= transform->GetChildrenCount())
        {
            path.pop_back();
            held.pop_back();
            continue;
        }
        Transform* child = transform->GetChild(top.second++);
        GameObject* childGameObject = child != nullptr ? child->GetGameObjectPtr() : nullptr;
        if (childGameObject != nullptr && !childGameObject->IsDestroying())
            next = childGameObject;
    }
}

// Detaches every component (last first, loading those that are not loaded), then deletes them in
// list order and the game object after them. Detaching first means no list ever names a freed
// component, and a dying component's observers find it without a game object.
void DeleteGameObjectAndComponents(GameObject& gameObject)
{
    std::vector<int32_t> componentIDs;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        if (Component* component = gameObject.GetComponentAtIndex(i))
        {
            componentIDs.push_back(component->GetInstanceID());
            MarkObjectBeingDestroyed(component->GetInstanceID());
        }
    }
    while (gameObject.GetComponentCount() > 0)
        gameObject.RemoveComponentAtIndex(gameObject.GetComponentCount() - 1);
    for (int32_t componentID : componentIDs)
        FinishObjectDestruction(componentID);
    DeleteObjectWhenUnused(gameObject);
}

// Post-order: the children's game objects first, each detached from this transform before it
// goes, then this game object. A game object reached without having been prepared (a callback
// moved it into the tree, or passed it over) is prepared here first. As in PrepareHierarchy, the
// path down to the game object being taken apart is held and kept on a stack of its own.
void DeleteHierarchy(GameObject& gameObject)
{
    std::deque<ObjectInUseScope> held;
    std::vector<std::pair<GameObject*, int>> path;
    GameObject* next = &gameObject;
    for (;;)
    {
        if (next != nullptr)
        {
            held.emplace_back(*next);
            if (held.back().IsDestroyed())
            {
                held.pop_back();
            }
            else
            {
                path.emplace_back(next, 0);
                if (!next->IsDestroying())
                    next->WillDestroyGameObject();
            }
            next = nullptr;
        }
        if (path.empty())
            return;
        std::pair<GameObject*, int>& top = path.back();
        Transform* transform = held.back().IsDestroyed() ? nullptr : FindTransform(*top.first);
        if (transform == nullptr || top.second >= transform->GetChildrenCount())
        {
            if (!held.back().IsDestroyed())
                DeleteGameObjectAndComponents(*top.first);
            path.pop_back();
            held.pop_back();
            continue;
        }
        Transform* child = transform->GetChild(top.second);
        if (child == nullptr)
        {
            ++top.second;
            continue;
        }
        child->RemoveFromParent();
        // A child that names another parent (inconsistent data) stays listed here: step past it.
        if (top.second < transform->GetChildrenCount() && transform->GetChild(top.second) == child)
            ++top.second;
        // A transform without a game object belongs to no game object of this tree: it is only
        // detached.
        next = child->GetGameObjectPtr();
    }
}

void DestroyComponentImmediate(Component& component, bool forceComponentRemoval)
{
    const int32_t instanceID = component.GetInstanceID();
    GameObject* gameObject = component.GetGameObjectPtr();
    const ScriptComponentHooks* hooks = GetScriptComponentHooks();
    const bool scriptDestructionBegun = hooks != nullptr && IsMonoBehaviourClass(component.GetClassIDOfInstance()) &&
                                        hooks->isBehaviourDestructionBegun(&component);
    if (scriptDestructionBegun || IsObjectBeingDestroyed(instanceID) ||
        (gameObject != nullptr && gameObject->IsDestroying()))
    {
        ErrorStringObject(kDestroyedMultipleTimes, instanceID);
        return;
    }

    if (gameObject == nullptr)
    {
        MarkObjectBeingDestroyed(instanceID);
        component.PrepareDestroy();
        // A transform on no game object may still be a parent or a child of others.
        if (Transform* transform = DynamicObjectCast<Transform>(FindObjectByInstanceID(instanceID)))
            DetachTransformFromHierarchy(*transform);
        FinishObjectDestruction(instanceID);
        return;
    }

    if (!forceComponentRemoval)
    {
        std::string error;
        if (!CanRemoveComponent(component, &error))
        {
            if (!error.empty())
                ErrorStringObject(error, instanceID);
            return;
        }
    }

    // From here the component is known by its instance ID only: each callback may destroy it.
    MarkObjectBeingDestroyed(instanceID);
    if (gameObject->IsActive())
        component.DeactivateComponent(kWillDestroySingleComponentDeactivate);
    if (Component* stillThere = static_cast<Component*>(FindObjectByInstanceID(instanceID)))
        stillThere->PrepareDestroy();
    Component* stillThere = static_cast<Component*>(FindObjectByInstanceID(instanceID));
    if (stillThere == nullptr)
    {
        FinishObjectDestruction(instanceID);
        return;
    }
    if (Transform* transform = DynamicObjectCast<Transform>(stillThere))
        DetachTransformFromHierarchy(*transform);
    if (GameObject* owner = stillThere->GetGameObjectPtr())
    {
        const int index = owner->GetComponentIndex(stillThere);
        if (index < 0)
            ErrorStringObject("Component Removing internal failure", instanceID);
        else
            owner->RemoveComponentAtIndex(index);
    }
    FinishObjectDestruction(instanceID);
}

// Holds the game object and the components it has now while the message goes out, so a receiver
// that destroys any of them (its own component or game object included) does not free them under
// the dispatch.
void DispatchHoldingReceivers(GameObject& gameObject, const MessageIdentifier& message,
                              const MessageArgument& argument)
{
    ObjectInUseScope gameObjectInUse(gameObject);
    std::vector<int32_t> componentIDs;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        if (Component* component = gameObject.GetComponentAtIndex(i))
            componentIDs.push_back(component->GetInstanceID());
    }
    for (int32_t componentID : componentIDs)
        AcquireObjectUse(componentID);
    gameObject.DispatchMessage(message, argument);
    for (int32_t componentID : componentIDs)
        ReleaseObjectUse(componentID);
}
} // namespace

// ---- Adding components and creating game objects ----

Component* AddComponent(GameObject& gameObject, int32_t classID, Object* script, std::string* error)
{
    if (error != nullptr)
        error->clear();
    if (!IsDerivedFrom(classID, ClassID::Component))
    {
        return Fail(error, FormatString("Can't add component because '%s' is not derived from Component.",
                                        GetClassNameForID(classID)));
    }
    if (gameObject.CountComponentsOfClass(classID) > 0 && !AllowsMultipleComponentsOfClass(classID))
    {
        return Fail(error, FormatString("Can't add component '%s' to %s because such a component is already added "
                                        "to the game object!",
                                        GetClassNameForID(classID), gameObject.GetName()));
    }

    ObjectInUseScope gameObjectInUse(gameObject);
    // A copy: adding the required components runs arbitrary code.
    const std::vector<int32_t> requiredClassIDs = GetRequiredComponents(classID);
    for (int32_t requiredClassID : requiredClassIDs)
    {
        if (gameObject.CountComponentsOfClass(requiredClassID) > 0)
            continue;
        if (!AddRequiredComponent(gameObject, requiredClassID))
            return nullptr;
        if (gameObjectInUse.IsDestroyed())
            return nullptr;
    }

    if (IsMonoBehaviourClass(classID))
    {
        if (!PrepareScriptBehaviour(gameObject, script, error, gameObjectInUse))
            return nullptr;
        if (gameObjectInUse.IsDestroyed())
            return nullptr;
    }

    if (IsAbstractClass(classID))
    {
        const char* className = GetClassNameForID(classID);
        return Fail(error, FormatString("Cannot add component of type '%s' because it is abstract. Add component of "
                                        "type that is derived from '%s' instead.",
                                        className, className));
    }
    return CreateAndAttachComponent(gameObject, classID, script, error);
}

Component* AddComponentByName(GameObject& gameObject, const std::string& name, std::string* error)
{
    if (error != nullptr)
        error->clear();
    std::string className = name;
    if (BeginsWith(className, kEngineClassPrefix))
        className.erase(0, kEngineClassPrefixLength);

    const int32_t classID = ClassNameToIDForString(className);
    if (classID != -1 && IsDerivedFrom(classID, ClassID::Component))
        return AddComponent(gameObject, classID, nullptr, error);

    if (const ScriptComponentHooks* hooks = GetScriptComponentHooks())
    {
        if (Object* script = hooks->findScriptByClassName(className.c_str()))
            return AddComponent(gameObject, ClassID::MonoBehaviour, script, error);
    }

    if (classID == -1)
        return Fail(error, FormatString("Can't add component because class '%s' doesn't exist!", className.c_str()));
    return Fail(error,
                FormatString("Can't add component because '%s' is not derived from Component.", className.c_str()));
}

void AddComponentsByName(GameObject& gameObject, std::initializer_list<const char*> names)
{
    ObjectInUseScope inUse(gameObject);
    for (const char* name : names)
    {
        if (name == nullptr || inUse.IsDestroyed())
            return;
        std::string error;
        if (AddComponentByName(gameObject, name, &error) == nullptr && !error.empty())
            ErrorStringObject(error, gameObject.GetInstanceID());
    }
}

Component* CreateAndAttachComponent(GameObject& gameObject, int32_t classID, Object* script, std::string* error)
{
    if (error != nullptr)
        error->clear();
    Object* created = CreateObjectOfClass(classID);
    Component* component = DynamicObjectCast<Component>(created);
    if (component == nullptr)
    {
        DeleteObject(created);
        return Fail(error, FormatString("Can't add component because the component '%s' can't be produced.",
                                        GetClassNameForID(classID)));
    }

    component->ResetToDefaults();
    bool destroyed = false;
    {
        // Waking the component runs its code and the handlers of "OnDidAddComponent": either may
        // destroy the component or the game object.
        ObjectInUseScope gameObjectInUse(gameObject);
        ObjectInUseScope componentInUse(*component);
        gameObject.AddComponentInternal(component);
        const ScriptComponentHooks* hooks = GetScriptComponentHooks();
        if (!componentInUse.IsDestroyed() && hooks != nullptr && IsMonoBehaviourClass(classID))
            hooks->assignScript(component, script != nullptr ? script->GetInstanceID() : 0);
        if (!componentInUse.IsDestroyed())
            component->ResetToDefaults();
        if (!componentInUse.IsDestroyed())
            component->ResetFromOwner();
        if (!componentInUse.IsDestroyed())
            component->AwakeAfterLoad(kAwakeCreatedAtRunTime);
        destroyed = componentInUse.IsDestroyed();
    }
    return destroyed ? nullptr : component;
}

GameObject* CreateGameObject(const std::string& name, std::initializer_list<const char*> componentNames)
{
    GameObject* gameObject = DynamicObjectCast<GameObject>(CreateObjectOfClass(ClassID::GameObject));
    if (gameObject == nullptr)
        return nullptr;
    return FinishCreatingGameObject(*gameObject, name, componentNames);
}

GameObject* CreateGameObjectWithHideFlags(const std::string& name, int hideFlags,
                                          std::initializer_list<const char*> componentNames)
{
    GameObject* gameObject = DynamicObjectCast<GameObject>(CreateObjectOfClass(ClassID::GameObject));
    if (gameObject == nullptr)
        return nullptr;
    gameObject->SetHideFlags(hideFlags);
    return FinishCreatingGameObject(*gameObject, name, componentNames);
}

void ResetAndAwakeObject(Object& object)
{
    object.ResetToDefaults();
    object.ResetFromOwner();
    // Mode 0: woken without a reason of its own.
    object.AwakeAfterLoad(kAwakeAddedToInactiveGameObject);
}

// ---- Removing and destroying ----

bool CanRemoveComponent(Component& component, std::string* error)
{
    if (error != nullptr)
        error->clear();
    GameObject* gameObject = component.GetGameObjectPtr();
    if (gameObject == nullptr || gameObject->GetComponentIndex(&component) < 0)
        return false;

    const int32_t classID = component.GetClassIDOfInstance();
    if (IsDerivedFrom(classID, ClassID::Transform))
    {
        Fail(error, "Can't destroy Transform component. If you want to destroy the game object please call 'Destroy' "
                    "on the game object instead. Destroying the transform component is not allowed.");
        return false;
    }

    // A component depends on this one when it needs a class (or, for a script, a managed type)
    // that this component provides and no other component of the game object provides too.
    const ScriptComponentHooks* hooks = GetScriptComponentHooks();
    std::vector<std::string> dependants;
    for (int i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        Component* other = gameObject->GetComponentAtIndex(i);
        if (other == nullptr || other == &component)
            continue;
        const int32_t otherClassID = gameObject->GetComponentClassIDAtIndex(i);
        bool dependsOnThis = false;
        for (int32_t requiredClassID : GetRequiredComponents(otherClassID))
        {
            if (IsDerivedFrom(classID, requiredClassID) &&
                !HasComponentDerivedFrom(*gameObject, requiredClassID, &component))
            {
                dependsOnThis = true;
                break;
            }
        }
        if (dependsOnThis)
        {
            dependants.push_back(GetClassNameForID(otherClassID));
            continue;
        }

        if (hooks == nullptr || !IsMonoBehaviourClass(otherClassID))
            continue;
        ScriptingClass* otherScriptClass = GetBehaviourScriptClass(*other);
        if (otherScriptClass == nullptr)
            continue;
        std::vector<ScriptingClass*> requiredClasses;
        hooks->getRequiredComponentClasses(otherScriptClass, requiredClasses);
        for (ScriptingClass* requiredClass : requiredClasses)
        {
            if (requiredClass != nullptr && IsComponentOfManagedClass(&component, requiredClass) &&
                !HasComponentOfManagedClass(*gameObject, requiredClass, &component))
            {
                const char* scriptClassName = hooks->getClassName(otherScriptClass);
                dependants.push_back(std::string(scriptClassName != nullptr ? scriptClassName : "") + " (Script)");
                break;
            }
        }
    }

    if (!dependants.empty())
    {
        std::string joined;
        for (size_t i = 0; i < dependants.size(); ++i)
        {
            if (i != 0)
                joined += ", ";
            joined += dependants[i];
        }
        Fail(error, "Can't remove " + GetComponentDisplayName(component) + " because " + joined + " depends on it");
        return false;
    }
    return true;
}

void DestroyObjectImmediate(Object* object, bool forceComponentRemoval)
{
    if (IsImmediateDestroyForbidden())
    {
        ErrorStringObject("Destroying object immediately is not permitted during physics trigger and contact "
                          "callbacks. You must use Destroy instead.",
                          object != nullptr ? object->GetInstanceID() : 0);
        return;
    }
    if (object == nullptr)
        return;

    if (Component* component = DynamicObjectCast<Component>(object))
    {
        DestroyComponentImmediate(*component, forceComponentRemoval);
        return;
    }
    if (GameObject* gameObject = DynamicObjectCast<GameObject>(object))
    {
        if (gameObject->IsDestroying())
        {
            ErrorStringObject(kDestroyedMultipleTimes, gameObject->GetInstanceID());
            return;
        }
        DestroyGameObjectHierarchy(*gameObject);
        return;
    }
    if (IsObjectBeingDestroyed(object->GetInstanceID()))
    {
        ErrorStringObject(kDestroyedMultipleTimes, object->GetInstanceID());
        return;
    }
    DeleteObjectWhenUnused(*object);
}

void DestroyGameObjectHierarchy(GameObject& gameObject)
{
    const int32_t rootID = gameObject.GetInstanceID();
    ObjectInUseScope rootInUse(gameObject);

    std::vector<int32_t> prepared;
    PrepareHierarchy(gameObject, prepared);

    if (!rootInUse.IsDestroyed())
    {
        if (Transform* transform = FindTransform(gameObject))
            transform->RemoveFromParent();
    }
    DeleteHierarchy(gameObject);

    // A game object prepared above that a callback then moved out of the tree is deactivated for
    // good: it goes too, with whatever now hangs below it.
    for (int32_t preparedID : prepared)
    {
        if (preparedID == rootID || IsObjectBeingDestroyed(preparedID))
            continue;
        GameObject* stray = DynamicObjectCast<GameObject>(FindObjectByInstanceID(preparedID));
        if (stray == nullptr)
            continue;
        if (Transform* transform = FindTransform(*stray))
            transform->RemoveFromParent();
        DeleteHierarchy(*stray);
    }
}

void DestroyGameObjectAndComponentsLocked(GameObject& gameObject)
{
    // The list is read through the reference walk, which offers each entry's instance ID without
    // resolving it: resolving an entry that holds only an ID would load the component, which must
    // not happen here. An ID whose object is not in the map is skipped.
    ReferencedInstanceIDs listed;
    RemapReferencesTransfer walk(listed, 0, false);
    LockInstanceIDMap();
    gameObject.TransferRemapReferences(walk);
    // What a caller is still inside goes when that caller is done, and meanwhile reaches nothing
    // freed here: the game object keeps no component, a component no game object.
    const bool gameObjectHeld = DeferDeletionWhileInUse(gameObject);
    if (gameObjectHeld)
        gameObject.ForgetComponentsAsUnloaded();
    for (int32_t instanceID : listed.instanceIDs)
    {
        Component* component = DynamicObjectCast<Component>(FindObjectByInstanceID(instanceID));
        if (component == nullptr)
            continue;
        // The transform goes without the destroy path's walk: it leaves the hierarchy here, so no
        // transform of another game object keeps its address.
        if (Transform* transform = DynamicObjectCast<Transform>(component))
            transform->LeaveHierarchyInMemory();
        if (DeferDeletionWhileInUse(*component))
            component->SetGameObjectInternal(nullptr);
        else
            DeleteObjectWhileLocked(component);
    }
    if (!gameObjectHeld)
        DeleteObjectWhileLocked(&gameObject);
    UnlockInstanceIDMap();
}

// ---- Queries ----

Component* FindComponentOfClassOrScript(GameObject& gameObject, int32_t classID, Object* script)
{
    if (!IsMonoBehaviourClass(classID))
        return gameObject.FindComponentOfClass(classID);

    const ScriptComponentHooks* hooks = GetScriptComponentHooks();
    ScriptingClass* scriptClass = GetScriptClass(script);
    if (hooks == nullptr || scriptClass == nullptr)
        return nullptr;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        if (!IsMonoBehaviourClass(gameObject.GetComponentClassIDAtIndex(i)))
            continue;
        Component* behaviour = gameObject.GetComponentAtIndex(i);
        if (behaviour == nullptr)
            continue;
        ScriptingClass* instanceClass = hooks->getBehaviourInstanceClass(behaviour);
        if (instanceClass != nullptr && hooks->isSubclassOf(instanceClass, scriptClass))
            return behaviour;
    }
    return nullptr;
}

bool IsComponentOfManagedClass(Component* component, ScriptingClass* managedClass)
{
    const ScriptComponentHooks* hooks = GetScriptComponentHooks();
    if (hooks == nullptr || component == nullptr || managedClass == nullptr)
        return false;
    ScriptingClass* componentClass = GetManagedClassOfComponent(*component);
    return componentClass != nullptr && hooks->isSubclassOf(componentClass, managedClass);
}

Behaviour* AsMonoBehaviour(Object* object)
{
    if (object == nullptr || !IsMonoBehaviourClass(object->GetClassIDOfInstance()))
        return nullptr;
    return static_cast<Behaviour*>(object);
}

void FindGameObjectsWithTag(int tag, std::vector<GameObject*>& gameObjects)
{
    IntrusiveList& tagged = GetActiveGameObjectLists().tagged;
    for (IntrusiveListNode* node = tagged.GetFirst(); node != nullptr && node != &tagged.GetHead();
         node = node->GetNext())
    {
        GameObject* gameObject = static_cast<IntrusiveListElement<GameObject>*>(node)->GetOwner();
        if (gameObject->GetTag() == tag)
            gameObjects.push_back(gameObject);
    }
}

GameObject* FindGameObjectWithTag(int tag)
{
    IntrusiveList& tagged = GetActiveGameObjectLists().tagged;
    for (IntrusiveListNode* node = tagged.GetFirst(); node != nullptr && node != &tagged.GetHead();
         node = node->GetNext())
    {
        GameObject* gameObject = static_cast<IntrusiveListElement<GameObject>*>(node)->GetOwner();
        if (gameObject->GetTag() == tag)
            return gameObject;
    }
    return nullptr;
}

Behaviour* FindMainCamera()
{
    // Collected first: resolving a camera may load it, and nothing may change the list under a
    // walk.
    std::vector<GameObject*> candidates;
    FindGameObjectsWithTag(kMainCameraTag, candidates);
    for (GameObject* gameObject : candidates)
    {
        Behaviour* camera = DynamicObjectCast<Behaviour>(gameObject->FindComponentOfClass(ClassID::Camera));
        if (camera != nullptr && camera->GetEnabled())
            return camera;
    }
    return nullptr;
}

void SendMessageToAllActiveGameObjects(const MessageIdentifier& message, const MessageArgument& argument)
{
    typedef std::pair<int32_t, GameObject*> ActiveEntry;
    const auto byInstanceID = [](const ActiveEntry& a, const ActiveEntry& b) { return a.first < b.first; };

    // A walk that has just met every game object (the collection of unused assets after a level
    // load) spares this one, while the map is as that walk left it.
    std::vector<Object*> gameObjects;
    if (!TakeWalkedGameObjects(gameObjects))
        Object::CollectObjectsOfClass(ClassID::GameObject, &gameObjects);
    // Those that may receive the message now, and the others. Most game objects of a big scene
    // have no receiver, so only the first list is put in order and walked, as long as no game
    // object's component list changes; then the others are asked at their turn as well.
    std::vector<ActiveEntry> receivers;
    std::vector<ActiveEntry> others;
    others.reserve(gameObjects.size());
    for (size_t index = 0; index < gameObjects.size(); ++index)
    {
        if (index + kFetchAheadDistance < gameObjects.size())
            FetchAheadToRead(gameObjects[index + kFetchAheadDistance]);
        Object* object = gameObjects[index];
        GameObject* gameObject = static_cast<GameObject*>(object);
        if (!gameObject->IsActive())
            continue;
        (gameObject->MayDispatchMessage(message) ? receivers : others)
            .emplace_back(object->GetInstanceID(), gameObject);
    }
    gameObjects.clear();
    std::sort(receivers.begin(), receivers.end(), byInstanceID);

    // A receiver may destroy game objects: the collected pointers serve only while nothing has
    // left the instance-ID map, then each game object is looked up by its ID.
    const InstanceIDMap& map = GetInstanceIDMap();
    const uint64_t eraseCount = map.GetEraseCount();
    const auto visit = [&](const ActiveEntry& entry) {
        GameObject* gameObject = map.GetEraseCount() == eraseCount
                                     ? entry.second
                                     : DynamicObjectCast<GameObject>(FindObjectByInstanceID(entry.first));
        // Asked at its turn, not when the list was made: an earlier receiver may have given it a
        // component that listens.
        if (gameObject != nullptr && gameObject->IsActive() && gameObject->MayDispatchMessage(message))
            DispatchHoldingReceivers(*gameObject, message, argument);
    };

    const uint64_t componentListChanges = GetComponentListChangeCount();
    size_t next = 0;
    for (; next < receivers.size() && GetComponentListChangeCount() == componentListChanges; ++next)
        visit(receivers[next]);
    if (GetComponentListChangeCount() == componentListChanges)
        return;

    // Some game object's components changed: any game object not yet passed may have gained a
    // receiver, so the rest of the walk asks every one of them in instance-ID order.
    std::vector<ActiveEntry> rest(receivers.begin() + static_cast<std::ptrdiff_t>(next), receivers.end());
    const bool passedAny = next > 0;
    const int32_t lastPassed = passedAny ? receivers[next - 1].first : 0;
    for (const ActiveEntry& entry : others)
    {
        if (!passedAny || entry.first > lastPassed)
            rest.push_back(entry);
    }
    std::sort(rest.begin(), rest.end(), byInstanceID);
    for (const ActiveEntry& entry : rest)
        visit(entry);
}

std::string GetComponentDisplayName(Component& component)
{
    const ScriptComponentHooks* hooks = GetScriptComponentHooks();
    if (hooks != nullptr && IsMonoBehaviourClass(component.GetClassIDOfInstance()))
    {
        if (Object* script = hooks->getBehaviourScript(&component))
            return std::string(script->GetName()) + " (Script)";
    }
    return component.GetClassName();
}

std::string ObjectToString(Object* object)
{
    if (object == nullptr)
        return "null";
    std::string typeName;
    if (IsMonoBehaviourClass(object->GetClassIDOfInstance()))
        typeName = GetClassFullName(GetBehaviourScriptClass(*static_cast<Component*>(object)));
    else
        typeName = std::string(kEngineClassPrefix) + object->GetClassName();
    return std::string(object->GetName()) + " (" + typeName + ")";
}
