// Calls into scripts by name (SendMessage, BroadcastMessage, SendMessageUpwards, StartCoroutine
// with a method name) made the way scripts make them, from C#: a receiver that destroys itself in
// the call and then throws or hands back an enumerator, and the numbers a message converts for a
// script method's parameter. The scripts are Tests/Mono/Managed/ScriptCallTestClasses.cs.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/ScriptingExportUtility.h"
#include "Tests/Mono/BridgeTestSupport.h"
#include "Tests/Mono/ScriptWorldTest.h"

using namespace monomanagertest;

namespace
{
class MonoBehaviourCallTest : public ScriptWorldTest
{
protected:
    void SetUp() override
    {
        ScriptWorldTest::SetUp();
        TakeTrace();
        m_Sender = &AddScript(MakeGameObject("Sender"), kScriptCallTestsNamespace, "CallSender");
    }

    std::string TakeTrace()
    {
        MonoObject* taken = nullptr;
        EXPECT_EQ(nullptr, InvokeStatic(TestClass(kScriptCallTestsNamespace, "CallTrace"), "Take", 0, nullptr, &taken));
        return ToStdString(taken);
    }

    MonoBehaviour& AddLabelled(GameObject& gameObject, const char* className, const char* label)
    {
        MonoBehaviour& behaviour = AddScript(gameObject, kScriptCallTestsNamespace, className);
        SetObjectField(behaviour.GetInstance(), "label", reinterpret_cast<MonoObject*>(ManagedString(label)));
        return behaviour;
    }

    // CallSender.Send(target, how, methodName): the script's own call.
    void Send(GameObject& target, const char* how, const char* methodName)
    {
        void* arguments[] = {GetManagedWrapper(&target), ManagedString(how), ManagedString(methodName)};
        InvokeSender("Send", arguments, 3);
    }
    // CallSender.SendNumber(target, methodName, number).
    void SendNumber(GameObject& target, const char* methodName, MonoObject* number)
    {
        void* arguments[] = {GetManagedWrapper(&target), ManagedString(methodName), number};
        InvokeSender("SendNumber", arguments, 3);
    }
    void InvokeSender(const char* name, void** arguments, int count)
    {
        MonoMethod* method = mono_class_get_method_from_name(m_Sender->GetClass(), name, count);
        ASSERT_NE(nullptr, method) << name;
        MonoObject* exception = nullptr;
        mono_runtime_invoke(method, m_Sender->GetInstance(), arguments, &exception);
        EXPECT_EQ(nullptr, exception) << "the engine keeps a receiver's exception from the sender";
    }

    MonoBehaviour* m_Sender = nullptr;
};

// ---- Receivers that destroy themselves ----

struct VanishCase
{
    const char* how;
    const char* methodName;
    // What the receivers recorded, in order.
    const char* trace;
    bool logsException;
};

TEST_F(MonoBehaviourCallTest, AReceiverThatDestroysItselfInTheCallIsHeldUntilTheCallIsOver)
{
    // Parent: a vanishing receiver, then a staying one; its child: a staying one. A vanishing
    // receiver of SendMessageUpwards sits on the child instead.
    const VanishCase cases[] = {
        {"SendMessage", "Vanish", "parent vanish,parent stays", true},
        {"BroadcastMessage", "Vanish", "parent vanish,parent stays,child stays", true},
        {"SendMessageUpwards", "Vanish", "child vanish,child stays,parent stays", true},
        {"StartCoroutine", "Vanish", "parent vanish,no coroutine", true},
        // The enumerator it hands back is no coroutine of a destroyed behaviour: nothing steps it.
        {"StartCoroutine", "VanishWithSteps", "parent vanish,no coroutine", false},
    };
    for (const VanishCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.how) + " " + c.methodName);
        const bool upwards = std::strcmp(c.how, "SendMessageUpwards") == 0;
        GameObject& parent = MakeGameObject("Parent");
        GameObject& child = MakeGameObject("Child", &parent);
        MonoBehaviour& vanishing = upwards ? AddLabelled(child, "VanishingReceiver", "child")
                                           : AddLabelled(parent, "VanishingReceiver", "parent");
        AddLabelled(parent, "StayingReceiver", "parent");
        AddLabelled(child, "StayingReceiver", "child");
        const int32_t vanishingID = vanishing.GetInstanceID();

        bridgetest::LogListenerRecorder log;
        Send(upwards ? child : parent, c.how, c.methodName);
        EXPECT_EQ(c.trace, TakeTrace());
        EXPECT_EQ(nullptr, FindObjectByInstanceID(vanishingID)) << "destroyed once the call was over";
        EXPECT_EQ(c.logsException ? 1 : 0, log.CountOfType(kLogTypeException));
        for (const bridgetest::LogListenerRecorder::Entry& entry : log.GetEntries())
            EXPECT_NE(std::string::npos, entry.text.find("is gone")) << entry.text;

        BeginFrame(GetTime().GetCurTime() + 0.1);
        RunPass(kRunDynamicFrameRate);
        EXPECT_EQ("", TakeTrace()) << "nothing of the destroyed receiver runs later";
        EXPECT_EQ(0u, GetCalls().GetCallCount());
    }
}

// ---- Numbers for a script method's parameter ----

// A boxed number the way the runtime lays it out, but in memory of exactly its own size, so a read
// past the value is caught by the address checker.
class TightBox
{
public:
    TightBox(MonoClass* numberClass, const void* value, size_t valueSize)
        : m_Size(kManagedBoxedValueOffset + valueSize), m_Bytes(static_cast<unsigned char*>(std::malloc(m_Size)))
    {
        MonoObject* box = mono_value_box(mono_domain_get(), numberClass, const_cast<void*>(value));
        std::memcpy(m_Bytes, box, m_Size);
    }
    ~TightBox() { std::free(m_Bytes); }
    TightBox(const TightBox&) = delete;
    TightBox& operator=(const TightBox&) = delete;
    MonoObject* Object() { return reinterpret_cast<MonoObject*>(m_Bytes); }

private:
    size_t m_Size;
    unsigned char* m_Bytes;
};

enum class NumberKind
{
    kInt,
    kFloat,
    kDouble,
    kShort,
    kByte,
    kLong,
};

struct NumberCase
{
    NumberKind kind;
    double value;
    const char* methodName;
    // The engine converts this pair itself (and so reads the box's value).
    bool engineConverts;
    // What the method recorded; empty when it was not called.
    const char* received;
};

// The class of the kind's boxes, and the value stored as that kind; the size of the value.
size_t StoreNumber(NumberKind kind, double value, MonoClass*& numberClass, unsigned char (&storage)[8])
{
    const auto store = [&storage](auto number) {
        std::memcpy(storage, &number, sizeof(number));
        return sizeof(number);
    };
    switch (kind)
    {
    case NumberKind::kInt:
        numberClass = mono_get_int32_class();
        return store(static_cast<int32_t>(value));
    case NumberKind::kFloat:
        numberClass = mono_get_single_class();
        return store(static_cast<float>(value));
    case NumberKind::kDouble:
        numberClass = mono_get_double_class();
        return store(value);
    case NumberKind::kShort:
        numberClass = mono_get_int16_class();
        return store(static_cast<int16_t>(value));
    case NumberKind::kByte:
        numberClass = mono_get_byte_class();
        return store(static_cast<uint8_t>(value));
    case NumberKind::kLong:
        numberClass = mono_get_int64_class();
        return store(static_cast<int64_t>(value));
    }
    return 0;
}

TEST_F(MonoBehaviourCallTest, AMessageConvertsBoxedNumbersReadingOnlyTheBoxsOwnValue)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const NumberCase cases[] = {
        {NumberKind::kInt, 7, "TakeInt", true, "int 7"},
        {NumberKind::kInt, -7, "TakeFloat", true, "float -7"},
        {NumberKind::kInt, 7, "TakeDouble", true, "double 7"},
        {NumberKind::kFloat, 2.75, "TakeInt", true, "int 2"},
        {NumberKind::kFloat, -2.75, "TakeInt", true, "int -2"},
        {NumberKind::kFloat, 2.75, "TakeFloat", true, "float 2.75"},
        {NumberKind::kDouble, -2.75, "TakeInt", true, "int -2"},
        {NumberKind::kDouble, 2.5, "TakeFloat", true, "float 2.5"},
        {NumberKind::kDouble, 0.1, "TakeDouble", true, "double 0.1"},
        // Numbers an int cannot hold are no int: the method is not called with a made-up value.
        {NumberKind::kFloat, 1e20, "TakeInt", false, ""},
        {NumberKind::kDouble, -3e9, "TakeInt", false, ""},
        {NumberKind::kDouble, nan, "TakeInt", false, ""},
        // Left to the managed conversion.
        {NumberKind::kFloat, 2.75, "TakeDouble", false, "double 2.75"},
        {NumberKind::kShort, -12, "TakeInt", false, "int -12"},
        {NumberKind::kShort, 12, "TakeDouble", false, "double 12"},
        {NumberKind::kByte, 200, "TakeFloat", false, "float 200"},
        {NumberKind::kByte, 200, "TakeInt", false, "int 200"},
        {NumberKind::kLong, 1234567890123.0, "TakeDouble", false, "double 1234567890123"},
        {NumberKind::kLong, 5, "TakeInt", false, "int 5"},
        {NumberKind::kLong, 1234567890123.0, "TakeInt", false, ""},
    };
    GameObject& holder = MakeGameObject("Numbers");
    AddScript(holder, kScriptCallTestsNamespace, "NumberReceiver");
    for (const NumberCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.methodName) + " of " + std::to_string(c.value) + " (kind " +
                     std::to_string(static_cast<int>(c.kind)) + ")");
        MonoClass* numberClass = nullptr;
        unsigned char storage[8] = {};
        const size_t size = StoreNumber(c.kind, c.value, numberClass, storage);
        bridgetest::LogListenerRecorder log;
        if (c.engineConverts)
        {
            // Handed over from memory that ends where the value does; what the runtime would do
            // with a box outside its heap does not come into it, the engine passes the value.
            TightBox box(numberClass, storage, size);
            ScriptingSendMessage(holder, ManagedString(c.methodName), box.Object());
        }
        else
        {
            SendNumber(holder, c.methodName, mono_value_box(mono_domain_get(), numberClass, storage));
        }
        EXPECT_EQ(c.received, TakeTrace());
        EXPECT_EQ(*c.received == '\0' ? 1 : 0, log.CountOfType(kLogTypeException))
            << "a number that cannot be passed is reported";
    }
}
} // namespace
