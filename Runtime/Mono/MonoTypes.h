#pragma once

// The scripting runtime's handles as the engine sees them: opaque records that only the runtime
// looks inside, plus the few plain types its functions take. Managed object layouts that the
// engine does read (wrappers, strings, arrays) are measured from the runtime at start-up
// (ManagedObjectLayout), never assumed.

#include <cstdint>

struct MonoDomain;
struct MonoAssembly;
struct MonoAssemblyName;
struct MonoImage;
struct MonoClass;
struct MonoClassField;
struct MonoMethod;
struct MonoMethodSignature;
struct MonoProperty;
struct MonoType;
struct MonoVTable;
struct MonoObject;
struct MonoString;
struct MonoArray;
struct MonoException;
struct MonoThread;
struct MonoReflectionType;
struct MonoReflectionMethod;
struct MonoReflectionAssembly;
struct MonoCustomAttrInfo;

typedef int32_t mono_bool;

// The runtime's type codes (a managed type's kind), as the engine switches on them.
enum MonoTypeCode
{
    kMonoTypeEnd = 0x00,
    kMonoTypeVoid = 0x01,
    kMonoTypeBoolean = 0x02,
    kMonoTypeChar = 0x03,
    kMonoTypeI1 = 0x04,
    kMonoTypeU1 = 0x05,
    kMonoTypeI2 = 0x06,
    kMonoTypeU2 = 0x07,
    kMonoTypeI4 = 0x08,
    kMonoTypeU4 = 0x09,
    kMonoTypeI8 = 0x0a,
    kMonoTypeU8 = 0x0b,
    kMonoTypeR4 = 0x0c,
    kMonoTypeR8 = 0x0d,
    kMonoTypeString = 0x0e,
    kMonoTypePtr = 0x0f,
    kMonoTypeByRef = 0x10,
    kMonoTypeValueType = 0x11,
    kMonoTypeClass = 0x12,
    kMonoTypeVar = 0x13,
    kMonoTypeArray = 0x14,
    kMonoTypeGenericInst = 0x15,
    kMonoTypeTypedByRef = 0x16,
    kMonoTypeI = 0x18,
    kMonoTypeU = 0x19,
    kMonoTypeFnPtr = 0x1b,
    kMonoTypeObject = 0x1c,
    kMonoTypeSzArray = 0x1d,
    kMonoTypeMVar = 0x1e,
    kMonoTypeEnum = 0x55,
};

// The plug-in lookup the runtime calls while it resolves a native library: the path to open.
typedef const char* (*MonoFindPluginCallback)(const char* pluginName);
// Asked by the runtime whether an assembly path is one of the platform's own.
typedef mono_bool (*MonoCoreClrPlatformCallback)(const char* imagePath);
// mono_assembly_foreach's visitor.
typedef void (*MonoAssemblyVisitor)(void* assembly, void* userData);
// Called by the runtime on the thread where an exception nothing handled ended that thread's
// managed code. The runtime ends the process when the hook returns.
typedef void (*MonoUnhandledExceptionHook)(MonoObject* exception, void* userData);
