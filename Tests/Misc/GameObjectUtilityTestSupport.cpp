#include "Tests/Misc/GameObjectUtilityTestSupport.h"

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/ComponentRequirement.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Utilities/MainThread.h"

namespace goutiltest
{
QUARN_IMPLEMENT_OBJECT_CLASS(Rigidbody)
QUARN_IMPLEMENT_ABSTRACT_OBJECT_CLASS(Joint)
QUARN_IMPLEMENT_OBJECT_CLASS(HingeJoint)
QUARN_IMPLEMENT_ABSTRACT_OBJECT_CLASS(Collider)
QUARN_IMPLEMENT_OBJECT_CLASS(BoxCollider)
QUARN_IMPLEMENT_OBJECT_CLASS(SphereCollider)
QUARN_IMPLEMENT_OBJECT_CLASS(Camera)
QUARN_IMPLEMENT_OBJECT_CLASS(Light)
QUARN_IMPLEMENT_ABSTRACT_OBJECT_CLASS(AudioBehaviour)
QUARN_IMPLEMENT_OBJECT_CLASS(AudioSource)
QUARN_IMPLEMENT_OBJECT_CLASS(AudioListener)
QUARN_IMPLEMENT_ABSTRACT_OBJECT_CLASS(AudioFilter)
QUARN_IMPLEMENT_OBJECT_CLASS(AudioLowPassFilter)
QUARN_IMPLEMENT_OBJECT_CLASS(MonoBehaviour)
QUARN_IMPLEMENT_OBJECT_CLASS(Probe)
QUARN_IMPLEMENT_OBJECT_CLASS(OtherProbe)
QUARN_IMPLEMENT_OBJECT_CLASS(TestScript)

namespace
{
// Keep in step with GetStandInClassIDs, which lists the IDs of these classes in the same order.
// The probes and TestScript are registered separately, with lifecycle callbacks, in
// BuildRegistryWithStandIns.
const RegisterClassFunction kStandInRegisterFunctions[] = {
    &Rigidbody::RegisterClass,      &Joint::RegisterClass,         &HingeJoint::RegisterClass,
    &Collider::RegisterClass,       &BoxCollider::RegisterClass,   &SphereCollider::RegisterClass,
    &Camera::RegisterClass,         &Light::RegisterClass,         &AudioBehaviour::RegisterClass,
    &AudioSource::RegisterClass,    &AudioListener::RegisterClass, &AudioFilter::RegisterClass,
    &AudioLowPassFilter::RegisterClass, &MonoBehaviour::RegisterClass,
};

// Not owned. The hooks are plain functions without a context argument, so they reach the runtime
// through this pointer; only one FakeScripting can be current at a time.
FakeScripting* s_CurrentScripting = nullptr;

// ---- Hook functions over the current fake runtime ----

Object* FindScriptByClassName(const char* className)
{
    // Scripts are held by instance ID and looked up each time, so one that no longer exists is
    // passed over. The comparison uses the class name without namespace or asset name; among
    // duplicates the script made first wins.
    for (int32_t scriptID : FakeScripting::Current().scriptIDs)
    {
        TestScript* script = static_cast<TestScript*>(FindObjectByInstanceID(scriptID));
        if (script != nullptr && script->scriptClass != nullptr && script->scriptClass->name == className)
            return script;
    }
    return nullptr;
}

Object* FindScriptByClass(ScriptingClass* scriptClass)
{
    // Compares the class pointer, so classes of the same name in different namespaces stay apart.
    for (int32_t scriptID : FakeScripting::Current().scriptIDs)
    {
        TestScript* script = static_cast<TestScript*>(FindObjectByInstanceID(scriptID));
        if (script != nullptr && script->scriptClass == scriptClass)
            return script;
    }
    return nullptr;
}

ScriptClassification ClassifyScript(Object* script)
{
    TestScript* testScript = DynamicObjectCast<TestScript>(script);
    // An object that is not a TestScript is reported as kind 2 with no class.
    if (testScript == nullptr)
        return ScriptClassification{2, false, nullptr};
    return ScriptClassification{testScript->kind, testScript->isEditorScript, testScript->scriptClass};
}

Object* GetBehaviourScript(Component* behaviour)
{
    return FindObjectByInstanceID(static_cast<MonoBehaviour*>(behaviour)->scriptID);
}

void AssignScript(Component* behaviour, int32_t scriptInstanceID)
{
    MonoBehaviour* monoBehaviour = static_cast<MonoBehaviour*>(behaviour);
    // The ID is kept even when it leads to no TestScript; the instance class is then null.
    monoBehaviour->scriptID = scriptInstanceID;
    TestScript* script = DynamicObjectCast<TestScript>(FindObjectByInstanceID(scriptInstanceID));
    monoBehaviour->instanceClass = script != nullptr ? script->scriptClass : nullptr;
}

bool IsBehaviourDestructionBegun(Component* behaviour)
{
    return static_cast<MonoBehaviour*>(behaviour)->destructionBegun;
}

ScriptingClass* GetBehaviourInstanceClass(Component* behaviour)
{
    return static_cast<MonoBehaviour*>(behaviour)->instanceClass;
}

ScriptingClass* GetManagedClassOfEngineClass(int32_t classID)
{
    const std::map<int32_t, ScriptingClass*>& engineClasses = FakeScripting::Current().engineClasses;
    // Classes without a mapping give null. The constructor maps Rigidbody, BoxCollider and
    // SphereCollider, so Collider has a managed class but is not found here unless a test maps it.
    std::map<int32_t, ScriptingClass*>::const_iterator found = engineClasses.find(classID);
    return found != engineClasses.end() ? found->second : nullptr;
}

bool IsSubclassOf(ScriptingClass* scriptClass, ScriptingClass* baseClass)
{
    // The walk starts at the class itself, so a class counts as its own subclass. BoxCollider
    // against Component goes BoxCollider, Collider, Component and returns true; a null class
    // returns false.
    for (ScriptingClass* current = scriptClass; current != nullptr; current = current->base)
    {
        if (current == baseClass)
            return true;
    }
    return false;
}

bool IsInterface(ScriptingClass* scriptClass)
{
    return scriptClass->isInterface;
}

const char* GetClassNamespace(ScriptingClass* scriptClass)
{
    // The pointer leads into the class's own string, so it holds only while the class exists and
    // the string is unchanged.
    return scriptClass->classNamespace.c_str();
}

const char* GetClassName(ScriptingClass* scriptClass)
{
    return scriptClass->name.c_str();
}

void GetRequiredComponentClasses(ScriptingClass* scriptClass, std::vector<ScriptingClass*>& required)
{
    // Replaces whatever the caller's vector held rather than adding to it.
    required = scriptClass->requiredComponents;
}

// Filled by position, so the order must follow the fields of ScriptComponentHooks.
// GetClassNamespace and GetClassName have the same signature, and swapping them would still
// compile.
const ScriptComponentHooks kFakeHooks = {
    &FindScriptByClassName,      &FindScriptByClass, &ClassifyScript,   &GetBehaviourScript,
    &AssignScript,               &IsBehaviourDestructionBegun,          &GetBehaviourInstanceClass,
    &GetManagedClassOfEngineClass, &IsSubclassOf,    &IsInterface,      &GetClassNamespace,
    &GetClassName,               &GetRequiredComponentClasses,
};

// Stops short of BuildClassRegistry, so that callers can register further classes before the
// registry is built. Transform is provided with its real implementation before the engine list is
// registered.
void RegisterEngineList()
{
    ResetClassRegistryForTests();
    ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr);
    RegisterEngineClasses();
}
} // namespace

std::vector<int32_t> GetStandInClassIDs()
{
    return {ClassID::Rigidbody,      ClassID::Joint,         ClassID::HingeJoint,         ClassID::Collider,
            ClassID::BoxCollider,    ClassID::SphereCollider, ClassID::Camera,            ClassID::Light,
            ClassID::AudioBehaviour, ClassID::AudioSource,   ClassID::AudioListener,      ClassID::AudioFilter,
            ClassID::AudioLowPassFilter, ClassID::MonoBehaviour};
}

// Shared by all probes and kept for the life of the process; ResetUtilityTestEngineState does not
// empty it.
std::vector<std::string>& Events()
{
    static std::vector<std::string> s_Events;
    return s_Events;
}

// ---- Probe ----

std::function<void(Probe&)>& Probe::OnNextAwake()
{
    // One hook for the whole class, not for one probe: whichever probe awakes next takes it.
    static std::function<void(Probe&)> s_Hook;
    return s_Hook;
}

Probe::~Probe()
{
    Record("destroyed");
}

void Probe::Record(const std::string& what)
{
    // A probe labelled "A" that records "reset" gives "A:reset"; without a label the class name
    // stands in front.
    Events().push_back((label.empty() ? std::string(GetClassName()) : label) + ":" + what);
}

void Probe::AwakeAfterLoad(int mode)
{
    // The first awake with a game object fixes the label, so later entries keep that name even if
    // the object is renamed. A label set by the test beforehand is left alone.
    if (label.empty())
    {
        if (const GameObject* gameObject = GetGameObjectPtr())
            label = gameObject->GetName();
    }
    Record("awake:" + std::to_string(mode));
    if (OnNextAwake())
    {
        std::function<void(Probe&)> hook = OnNextAwake();
        // Cleared before the call, so a probe awakened inside the hook does not run it again, and
        // a new hook set from inside is not wiped afterwards.
        OnNextAwake() = nullptr;
        hook(*this);
        // The one-shot hook takes the place of this probe's own onAwake for this awake.
        return;
    }
    if (onAwake)
    {
        // Stays set for later awakes. Running a copy lets the hook replace onAwake without
        // destroying the function being executed.
        std::function<void(Probe&)> hook = onAwake;
        hook(*this);
    }
}

void Probe::ResetToDefaults()
{
    Record("reset");
}

void Probe::ResetFromOwner()
{
    Record("resetFromOwner");
}

void Probe::DeactivateComponent(int mode)
{
    Record("deactivate:" + std::to_string(mode));
    if (onDeactivate)
    {
        // The hook may destroy the probe: it runs from a copy.
        std::function<void(Probe&)> hook = onDeactivate;
        hook(*this);
    }
}

void Probe::PrepareDestroy()
{
    // Recorded before the hook runs, so this entry precedes anything the hook causes.
    Record("prepare");
    if (onPrepare)
    {
        std::function<void(Probe&)> hook = onPrepare;
        hook(*this);
    }
}

void ProbeMessageHandler(Object* receiver, int messageID, const MessageArgument& argument)
{
    // The cast is unchecked, so this handler may be registered only for Probe and classes derived
    // from it. The argument is read as an integer: a value of 7 ends the entry with ":7".
    Probe* probe = static_cast<Probe*>(receiver);
    probe->Record(std::string(GetMessageHandler().GetMessageName(messageID)) + ":" +
                  std::to_string(argument.GetInt()));
    if (probe->onMessage)
    {
        // The hook runs from a copy and as the last step, so nothing here touches the probe after
        // it returns.
        std::function<void(Probe&)> hook = probe->onMessage;
        hook(*probe);
    }
}

// ---- Registries ----

void BuildEngineRegistry()
{
    RegisterEngineList();
    Object::BuildClassRegistry();
}

void BuildRegistryWithStandIns(RegisterClassFunction registerMore)
{
    RegisterEngineList();
    // Registered before the list builds its records: the list's rows then find them registered.
    for (RegisterClassFunction registerFunction : kStandInRegisterFunctions)
        registerFunction();
    Object::RegisterClassLifecycleCallbacks(Probe::kClassID, &Probe::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(OtherProbe::kClassID, &OtherProbe::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(TestScript::kClassID, &TestScript::RegisterClass, nullptr, nullptr);
    // Has to run before the registry is built, so that the extra classes are part of it; null
    // means there are none.
    if (registerMore != nullptr)
        registerMore();
    Object::BuildClassRegistry();
}

void ExpectStandInsMatchEngineRows(const std::vector<int32_t>& classIDs,
                                   const std::function<void()>& buildWithStandIns)
{
    // Values are copied out instead of keeping ClassRTTI pointers, because building the second
    // registry resets the one they point into.
    struct Record
    {
        std::string name;
        int32_t baseClassID;
        bool isAbstract;
    };
    BuildEngineRegistry();
    std::vector<Record> rows;
    for (int32_t classID : classIDs)
    {
        const ClassRTTI* rtti = LookupClassRTTI(classID);
        ASSERT_NE(nullptr, rtti) << classID;
        rows.push_back(Record{rtti->name, GetBaseClassID(classID), rtti->isAbstract});
    }

    buildWithStandIns();
    for (size_t i = 0; i < classIDs.size(); ++i)
    {
        const ClassRTTI* rtti = LookupClassRTTI(classIDs[i]);
        ASSERT_NE(nullptr, rtti) << classIDs[i];
        EXPECT_EQ(rows[i].name, rtti->name);
        EXPECT_EQ(rows[i].baseClassID, GetBaseClassID(classIDs[i])) << rtti->name;
        EXPECT_EQ(rows[i].isAbstract, rtti->isAbstract) << rtti->name;
    }
}

// ---- FakeScripting ----

FakeScripting::FakeScripting()
{
    // Order matters: each class is passed as base to later ones, and monoBehaviourClass must exist
    // before a class outside "QuarnEngine" is made without a base.
    componentClass = MakeClass("QuarnEngine", "Component");
    colliderClass = MakeClass("QuarnEngine", "Collider", componentClass);
    rigidbodyClass = MakeClass("QuarnEngine", "Rigidbody", componentClass);
    boxColliderClass = MakeClass("QuarnEngine", "BoxCollider", colliderClass);
    sphereColliderClass = MakeClass("QuarnEngine", "SphereCollider", colliderClass);
    monoBehaviourClass = MakeClass("QuarnEngine", "MonoBehaviour", componentClass);
    MapEngineClass(ClassID::Rigidbody, rigidbodyClass);
    MapEngineClass(ClassID::BoxCollider, boxColliderClass);
    MapEngineClass(ClassID::SphereCollider, sphereColliderClass);
    // Made current only once the classes and mappings are in place, and before the hooks that
    // depend on it are installed.
    s_CurrentScripting = this;
    SetScriptComponentHooks(&kFakeHooks);
}

FakeScripting::~FakeScripting()
{
    // The hooks go first, since they would otherwise reach Current with no runtime behind it.
    SetScriptComponentHooks(nullptr);
    s_CurrentScripting = nullptr;
    // The classes are owned by this object, but the scripts are engine objects and have to be
    // deleted explicitly.
    for (int32_t scriptID : scriptIDs)
        DeleteObject(FindObjectByInstanceID(scriptID));
}

FakeScripting& FakeScripting::Current()
{
    // Requires a living FakeScripting; the pointer is not checked.
    return *s_CurrentScripting;
}

ScriptingClass* FakeScripting::MakeClass(const std::string& classNamespace, const std::string& name,
                                         ScriptingClass* base)
{
    // Each class is allocated on its own, so the raw pointers handed out stay valid as more
    // classes are added.
    classes.push_back(std::make_unique<ScriptingClass>());
    ScriptingClass* scriptClass = classes.back().get();
    scriptClass->classNamespace = classNamespace;
    scriptClass->name = name;
    // A given base wins. Without one, a class in "Game" derives from monoBehaviourClass, while one
    // in "QuarnEngine", such as Component, has no base.
    scriptClass->base = base != nullptr ? base : (classNamespace != "QuarnEngine" ? monoBehaviourClass : nullptr);
    return scriptClass;
}

TestScript* FakeScripting::MakeScript(const std::string& assetName, ScriptingClass* scriptClass)
{
    TestScript* script = static_cast<TestScript*>(CreateObjectOfClass(TestScript::kClassID));
    script->SetName(assetName.c_str());
    // May be null, for a script asset without a class; FindScriptByClassName then passes over it.
    script->scriptClass = scriptClass;
    scriptIDs.push_back(script->GetInstanceID());
    return script;
}

void FakeScripting::MapEngineClass(int32_t classID, ScriptingClass* managedClass)
{
    engineClasses[classID] = managedClass;
}
} // namespace goutiltest

void goutiltest::ResetUtilityTestEngineState()
{
    SetCurrentThreadAsMainThread();
    BuildRegistryWithStandIns();
    // Follows the registry rebuild, so that requirement tables made for the earlier classes are
    // not used with the new ones.
    InvalidateComponentRequirementTables();
    SetPersistentManagerHooks(nullptr);
    SetScriptComponentHooks(nullptr);
    SetForbidImmediateDestroy(false);
    GetMessageHandler().Cleanup();
    GetMessageHandler().InitializeMessageIdentifiers();
}
