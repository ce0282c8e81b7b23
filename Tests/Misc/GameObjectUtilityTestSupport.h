#pragma once

// Shared by the game-object utility tests.
//
// The registry is the engine's class list with the real Transform provided. The requirement
// rules are keyed by the engine's class IDs (and the multiple-instances rule by the exact ID), so
// the classes the tests create stand in for the later subsystems' rows under those rows' own IDs,
// names and bases; they are registered ahead of the list, which then finds them registered. A
// test checks that each stand-in's record equals the row it stands for. Classes that belong to no
// row use IDs the engine leaves free (194, 195, 196).
//
// A fake scripting runtime answers the script hooks: script assets (TestScript) carry their own
// classification, and managed classes are plain records.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Misc/ScriptComponentHooks.h"

// The fake runtime's managed class.
struct ScriptingClass
{
    std::string classNamespace;
    std::string name;
    ScriptingClass* base = nullptr;
    bool isInterface = false;
    std::vector<ScriptingClass*> requiredComponents;
};

namespace goutiltest
{
// ---- Stand-ins for rows of the engine class list ----

#define GOUTIL_STAND_IN(className, baseClassName)                                                         \
    class className : public baseClassName                                                                \
    {                                                                                                     \
        QUARN_DECLARE_OBJECT_CLASS_WITH_ID(className, baseClassName, ClassID::className)                  \
    public:                                                                                               \
        className(ObjectAllocator& allocator, ObjectCreationMode mode) : baseClassName(allocator, mode) {} \
    };

// Behaviours join no manager here.
class StandInBehaviour : public Behaviour
{
public:
    StandInBehaviour(ObjectAllocator& allocator, ObjectCreationMode mode) : Behaviour(allocator, mode) {}
    void RegisterWithManager() override {}
    void UnregisterFromManager() override {}
};

GOUTIL_STAND_IN(Rigidbody, Component)
GOUTIL_STAND_IN(Joint, Component)
GOUTIL_STAND_IN(HingeJoint, Joint)
GOUTIL_STAND_IN(Collider, Component)
GOUTIL_STAND_IN(BoxCollider, Collider)
GOUTIL_STAND_IN(SphereCollider, Collider)

class Camera : public StandInBehaviour
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(Camera, Behaviour, ClassID::Camera)
public:
    Camera(ObjectAllocator& allocator, ObjectCreationMode mode) : StandInBehaviour(allocator, mode) {}
};

class Light : public StandInBehaviour
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(Light, Behaviour, ClassID::Light)
public:
    Light(ObjectAllocator& allocator, ObjectCreationMode mode) : StandInBehaviour(allocator, mode) {}
};

class AudioBehaviour : public StandInBehaviour
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(AudioBehaviour, Behaviour, ClassID::AudioBehaviour)
public:
    AudioBehaviour(ObjectAllocator& allocator, ObjectCreationMode mode) : StandInBehaviour(allocator, mode) {}
};
GOUTIL_STAND_IN(AudioSource, AudioBehaviour)
GOUTIL_STAND_IN(AudioListener, AudioBehaviour)

class AudioFilter : public StandInBehaviour
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(AudioFilter, Behaviour, ClassID::AudioFilter)
public:
    AudioFilter(ObjectAllocator& allocator, ObjectCreationMode mode) : StandInBehaviour(allocator, mode) {}
};
GOUTIL_STAND_IN(AudioLowPassFilter, AudioFilter)

// What the fake runtime keeps per script behaviour.
class MonoBehaviour : public StandInBehaviour
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(MonoBehaviour, Behaviour, ClassID::MonoBehaviour)
public:
    MonoBehaviour(ObjectAllocator& allocator, ObjectCreationMode mode) : StandInBehaviour(allocator, mode) {}

    int32_t scriptID = 0;
    ScriptingClass* instanceClass = nullptr;
    bool destructionBegun = false;
};

#undef GOUTIL_STAND_IN

// The stand-in rows, for the check against the engine list.
std::vector<int32_t> GetStandInClassIDs();

// ---- Classes of the tests' own ----

// Every call the probes receive, in order, as "label:what[:value]".
std::vector<std::string>& Events();

// Records its lifecycle; hooks run inside the calls. Its label is its game object's name when it
// is first woken, unless a test set one.
class Probe : public Component
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(Probe, Component, 194)
public:
    Probe(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}
    ~Probe() override;

    void AwakeAfterLoad(int mode) override;
    void ResetToDefaults() override;
    void ResetFromOwner() override;
    void DeactivateComponent(int mode) override;
    void PrepareDestroy() override;

    void Record(const std::string& what);

    std::string label;
    std::function<void(Probe&)> onAwake;
    std::function<void(Probe&)> onDeactivate;
    std::function<void(Probe&)> onPrepare;
    std::function<void(Probe&)> onMessage;

    // Runs inside the next AwakeAfterLoad of any probe (before a test can reach the new probe).
    static std::function<void(Probe&)>& OnNextAwake();
};

// A second, distinct probe class.
class OtherProbe : public Probe
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(OtherProbe, Probe, 195)
public:
    OtherProbe(ObjectAllocator& allocator, ObjectCreationMode mode) : Probe(allocator, mode) {}
};

// A script asset with the classification the fake runtime reports for it.
class TestScript : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(TestScript, NamedObject, 196)
public:
    TestScript(ObjectAllocator& allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}

    int kind = kScriptUsableBehaviour;
    bool isEditorScript = false;
    ScriptingClass* scriptClass = nullptr;
};

// Probe's handler of "OnLevelWasLoaded": records the argument, then runs the probe's hook.
void ProbeMessageHandler(Object* receiver, int messageID, const MessageArgument& argument);

// Empties the registry, provides the real Transform, records the engine list, registers the
// stand-ins and the test classes (and whatever registerMore registers) and builds the registry.
// The requirement tables are left as they are.
void BuildRegistryWithStandIns(RegisterClassFunction registerMore = nullptr);
// The start of every fixture here: main thread, the registry with stand-ins, fresh requirement
// tables, no persistent-manager or script hooks, destroying allowed, messages numbered anew (the
// fixture registers its handlers and builds the tables after this).
void ResetUtilityTestEngineState();
// The same without the stand-ins and the test classes: the engine list as the player builds it.
void BuildEngineRegistry();
// Checks that each class of classIDs has, in the registry buildWithStandIns builds, the record of
// the engine row it stands for: the name, base class and abstractness of that row in the engine
// list on its own (BuildEngineRegistry). Leaves the registry buildWithStandIns built.
void ExpectStandInsMatchEngineRows(const std::vector<int32_t>& classIDs,
                                   const std::function<void()>& buildWithStandIns);

// ---- The fake scripting runtime ----

class FakeScripting
{
public:
    FakeScripting();
    ~FakeScripting();
    FakeScripting(const FakeScripting&) = delete;
    FakeScripting& operator=(const FakeScripting&) = delete;

    // A managed class that lives as long as the runtime.
    ScriptingClass* MakeClass(const std::string& classNamespace, const std::string& name,
                              ScriptingClass* base = nullptr);
    // A script asset for the class, found by its class name and by its class.
    TestScript* MakeScript(const std::string& assetName, ScriptingClass* scriptClass);
    // The managed class that stands for an engine class.
    void MapEngineClass(int32_t classID, ScriptingClass* managedClass);

    // Engine types: QuarnEngine.Component and classes for the stand-ins below it.
    ScriptingClass* componentClass = nullptr;
    ScriptingClass* colliderClass = nullptr;
    ScriptingClass* rigidbodyClass = nullptr;
    ScriptingClass* boxColliderClass = nullptr;
    ScriptingClass* sphereColliderClass = nullptr;
    ScriptingClass* monoBehaviourClass = nullptr;

    static FakeScripting& Current();

    std::vector<std::unique_ptr<ScriptingClass>> classes;
    std::vector<int32_t> scriptIDs;
    std::map<int32_t, ScriptingClass*> engineClasses;
};
} // namespace goutiltest
