/*
 * Builds and takes down the script world a test runs in, and holds the helpers that fill it.
 * Set-up loads the assemblies, then puts a new time manager and delayed-call manager into the
 * global manager table, and tear-down puts back the ones found there. Helpers that make objects
 * record instance IDs, which tear-down looks up again to destroy what is left. Tests move the
 * clock with BeginFrame and then run the due calls with RunPass.
 */
#include "Tests/Mono/ScriptWorldTest.h"

#include <algorithm>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoScript.h"
#include "Tests/Mono/ScriptBehaviourTestSupport.h"

using namespace monomanagertest;

void ScriptWorldTest::SetUp()
{
    // The message tables, the behaviour lists and the scripting runtime's services, once per
    // process and left in place, as the other script behaviour tests of this executable expect.
    behaviourtest::SetUpEngineForBehaviours();
    m_Manager.reset(new ScopedMonoManager({kEngineAssembly, "", kTestAssembly}));
    ASSERT_NE(nullptr, GetManager().GetAssemblyImage(2));

    // The table is shared by the whole process, so the managers found in it are kept for tear-down
    // to restore.
    GameManagerTable& table = GetGameManagerTable();
    m_PreviousTime = table.managers[kTimeManagerSlot];
    m_PreviousCalls = table.managers[kDelayedCallManagerSlot];
    m_Time = static_cast<TimeManager*>(CreateObjectOfClass(ClassID::TimeManager));
    m_Calls = static_cast<DelayedCallManager*>(CreateObjectOfClass(ClassID::DelayedCallManager));
    ASSERT_NE(nullptr, m_Time);
    ASSERT_NE(nullptr, m_Calls);
    table.managers[kTimeManagerSlot] = m_Time;
    table.managers[kDelayedCallManagerSlot] = m_Calls;
    // Tests reckon their times from 10.0: a call delayed by one second is due at 11.0.
    BeginFrame(10.0);
}

void ScriptWorldTest::TearDown()
{
    // Game objects first (their behaviours stop their coroutines), then scripts and anything else.
    std::stable_partition(m_Created.begin(), m_Created.end(), [](int32_t instanceID) {
        // An ID whose object is already gone looks up to null and lands in the second group, where
        // the loop below skips it.
        return DynamicObjectCast<GameObject>(FindObjectByInstanceID(instanceID)) != nullptr;
    });
    for (int32_t instanceID : m_Created)
    {
        Object* object = FindObjectByInstanceID(instanceID);
        if (DynamicObjectCast<GameObject>(object) != nullptr)
            DestroyObjectImmediate(object);
        else if (object != nullptr)
            DeleteObject(object);
    }
    m_Created.clear();

    GameManagerTable& table = GetGameManagerTable();
    // The slots are restored before the two managers are deleted, so the table is not left
    // pointing at freed objects.
    table.managers[kTimeManagerSlot] = m_PreviousTime;
    table.managers[kDelayedCallManagerSlot] = m_PreviousCalls;
    // Tear-down also runs after a failed assertion in set-up, so either manager may still be null.
    if (m_Calls != nullptr)
        DeleteObject(m_Calls);
    if (m_Time != nullptr)
        DeleteObject(m_Time);
    FreeCoroutinesReleasedByFinalizer();
    m_Manager.reset();
}

MonoClass* ScriptWorldTest::TestClass(const char* nameSpace, const char* className)
{
    return RequireClass(GetManager().GetAssemblyImage(2), nameSpace, className);
}

MonoScript* ScriptWorldTest::ScriptFor(MonoClass* scriptClass)
{
    // A script the manager already has is returned as it is and not recorded, so tear-down deletes
    // just the ones made here.
    MonoScript* script = GetManager().FindScriptByClass(scriptClass);
    if (script == nullptr)
    {
        script = CreateMonoScriptForClass(scriptClass);
        if (script != nullptr)
            m_Created.push_back(script->GetInstanceID());
    }
    EXPECT_NE(nullptr, script);
    return script;
}

GameObject& ScriptWorldTest::MakeGameObject(const std::string& name, GameObject* parent)
{
    GameObject* gameObject = CreateGameObject(name, {"Transform"});
    EXPECT_NE(nullptr, gameObject);
    // The ID is kept rather than the pointer because a test may destroy the object itself, which
    // would leave a pointer dangling.
    m_Created.push_back(gameObject->GetInstanceID());
    if (parent != nullptr)
        gameObject->QueryComponent<Transform>()->SetParent(parent->QueryComponent<Transform>());
    return *gameObject;
}

MonoBehaviour& ScriptWorldTest::AddScript(GameObject& gameObject, const char* nameSpace, const char* className)
{
    std::string error;
    Component* added = AddComponent(gameObject, ClassID::MonoBehaviour, ScriptFor(TestClass(nameSpace, className)),
                                    &error);
    EXPECT_NE(nullptr, added) << error;
    MonoBehaviour* behaviour = DynamicObjectCast<MonoBehaviour>(added);
    EXPECT_NE(nullptr, behaviour);
    EXPECT_NE(nullptr, behaviour->GetInstance()) << className;
    return *behaviour;
}

void ScriptWorldTest::BeginFrame(double time)
{
    // The time is set after Update, so the requested value is the last one written.
    m_Time->Update();
    m_Time->SetTime(time);
}

void ScriptWorldTest::RunPass(int mask)
{
    m_Calls->Update(mask);
}

void ScriptWorldTest::SetObjectField(MonoObject* object, const char* name, MonoObject* value)
{
    MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(object), name);
    ASSERT_NE(nullptr, field) << name;
    // For a field of reference type Mono takes the reference itself as the value, not its address
    // as for a float.
    mono_field_set_value(object, field, value);
}

void ScriptWorldTest::SetFloatField(MonoObject* object, const char* name, float value)
{
    MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(object), name);
    ASSERT_NE(nullptr, field) << name;
    mono_field_set_value(object, field, &value);
}

MonoString* ScriptWorldTest::ManagedString(const char* text)
{
    return mono_string_new_wrapper(text);
}

MonoObject* ScriptWorldTest::CallInstanceMethod(MonoObject* instance, const char* methodName, MonoObject* argument)
{
    // The argument count picks the overload: a null argument means the method without parameters,
    // so null cannot be passed as an actual argument.
    MonoMethod* method = mono_class_get_method_from_name(mono_object_get_class(instance), methodName,
                                                         argument != nullptr ? 1 : 0);
    EXPECT_NE(nullptr, method) << methodName;
    if (method == nullptr)
        return nullptr;
    void* arguments[] = {argument};
    MonoObject* exception = nullptr;
    // Mono hands a managed exception back through the last parameter instead of throwing it into
    // C++.
    MonoObject* result = mono_runtime_invoke(method, instance, argument != nullptr ? arguments : nullptr, &exception);
    EXPECT_EQ(nullptr, exception) << methodName;
    return result;
}
