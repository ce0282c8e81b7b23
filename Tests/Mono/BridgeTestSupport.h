#pragma once

// Helpers of the bridge and method-call tests: the managed test classes of QuarnTests.dll
// (Tests/Mono/Managed/BridgeTestClasses.cs), boxing, field reads, and a recorder of the log entries
// that bypass the script log handler (managed exceptions).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Mono/MonoTestEnvironment.h"

namespace bridgetest
{
inline MonoImage* TestImage()
{
    return MonoTestEnvironment::LoadTestAssembly("QuarnTests.dll");
}

// A class of the test assembly; fails the test when it is missing.
inline MonoClass* TestClass(const char* name, const char* nameSpace = "QuarnBridgeTests")
{
    MonoImage* image = TestImage();
    MonoClass* managedClass = image != nullptr ? mono_class_from_name(image, nameSpace, name) : nullptr;
    EXPECT_NE(nullptr, managedClass) << nameSpace << "." << name;
    return managedClass;
}

inline MonoMethod* TestMethod(MonoClass* managedClass, const char* name, int32_t parameterCount)
{
    MonoMethod* method = managedClass != nullptr ? mono_class_get_method_from_name(managedClass, name, parameterCount)
                                                 : nullptr;
    EXPECT_NE(nullptr, method) << name;
    return method;
}

template <typename T>
MonoObject* Box(MonoClass* valueClass, T value)
{
    return mono_value_box(mono_domain_get(), valueClass, &value);
}

inline MonoClass* ClassOfCorlib(const char* nameSpace, const char* name)
{
    return mono_class_from_name(mono_get_corlib(), nameSpace, name);
}

// An instance field of a reference type, or a string field as UTF-8.
inline MonoObject* ReadObjectField(MonoObject* object, const char* name)
{
    MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(object), name);
    EXPECT_NE(nullptr, field) << name;
    MonoObject* value = nullptr;
    if (field != nullptr)
        mono_field_get_value(object, field, &value);
    return value;
}
inline std::string ReadStringField(MonoObject* object, const char* name)
{
    return ManagedStringToStdString(reinterpret_cast<MonoString*>(ReadObjectField(object, name)));
}
template <typename T>
T ReadValueField(MonoObject* object, const char* name)
{
    MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(object), name);
    EXPECT_NE(nullptr, field) << name;
    T value{};
    if (field != nullptr)
        mono_field_get_value(object, field, &value);
    return value;
}

// A static string field of a class, as UTF-8; and setting it back to "".
inline std::string ReadStaticStringField(MonoClass* managedClass, const char* name)
{
    MonoClassField* field = mono_class_get_field_from_name(managedClass, name);
    EXPECT_NE(nullptr, field) << name;
    MonoString* value = nullptr;
    if (field != nullptr)
        mono_field_static_get_value(mono_class_vtable(mono_domain_get(), managedClass), field, &value);
    return ManagedStringToStdString(value);
}

// Calls a static method; a managed exception fails the test.
inline MonoObject* CallStatic(MonoMethod* method, void** arguments)
{
    MonoObject* exception = nullptr;
    MonoObject* result = method != nullptr ? mono_runtime_invoke(method, nullptr, arguments, &exception) : nullptr;
    EXPECT_EQ(nullptr, exception);
    return result;
}

// Log entries as the log listeners see them, including the exception entries that do not pass the
// script log handler. Construct after anything that resets logging.
class LogListenerRecorder
{
public:
    struct Entry
    {
        LogType type;
        std::string text;
    };

    LogListenerRecorder()
    {
        Clear();
        AddLogListener(Record);
    }
    ~LogListenerRecorder() { ClearLogListeners(); }
    LogListenerRecorder(const LogListenerRecorder&) = delete;
    LogListenerRecorder& operator=(const LogListenerRecorder&) = delete;

    std::vector<Entry> GetEntries() const
    {
        std::lock_guard<std::mutex> lock(Lock());
        return Entries();
    }
    int CountOfType(LogType type) const
    {
        int count = 0;
        for (const Entry& entry : GetEntries())
            count += entry.type == type ? 1 : 0;
        return count;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(Lock());
        Entries().clear();
    }

private:
    static std::mutex& Lock()
    {
        static std::mutex s_Lock;
        return s_Lock;
    }
    static std::vector<Entry>& Entries()
    {
        static std::vector<Entry> s_Entries;
        return s_Entries;
    }
    static void Record(LogType type, const char* format, va_list arguments)
    {
        char text[4096];
        std::vsnprintf(text, sizeof(text), format, arguments);
        std::lock_guard<std::mutex> lock(Lock());
        Entries().push_back(Entry{type, text});
    }
};
} // namespace bridgetest
