#include "Runtime/Export/ManagedAsyncOperation.h"

#include <atomic>
#include <cstdint>

#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The offset of "m_Ptr", as the runtime laid out the managed class. Stored by the main thread
// before the first managed operation exists and read by the finalizer thread afterwards: an object
// made before that (a script's own `new AsyncOperation()`) holds no pointer, so 0 means "nothing".
std::atomic<uint32_t> s_PointerOffset{0};

uint32_t PointerOffset(MonoClass* operationClass)
{
    uint32_t offset = s_PointerOffset.load(std::memory_order_acquire);
    if (offset != 0)
        return offset;
    MonoClassField* field = mono_class_get_field_from_name(operationClass, "m_Ptr");
    if (field == nullptr)
        return 0;
    offset = mono_field_get_offset(field);
    s_PointerOffset.store(offset, std::memory_order_release);
    return offset;
}

// A new object of the class with the operation in its field; the reference is released when the
// object cannot be made, so the caller's reference is accounted for either way.
MonoObject* CreateHolding(AsyncOperation* operation, MonoClass* managedClass, MonoClass* operationClass)
{
    const uint32_t offset = managedClass != nullptr && operationClass != nullptr ? PointerOffset(operationClass) : 0;
    MonoObject* managed = offset != 0 ? CreateManagedObject(managedClass) : nullptr;
    if (managed == nullptr)
    {
        ErrorString("The managed AsyncOperation class is missing; the operation cannot be handed to scripts.");
        operation->Release();
        return nullptr;
    }
    ManagedObjectLayoutDetail::Write<AsyncOperation*>(managed, offset, operation);
    return managed;
}
} // namespace

MonoObject* CreateManagedAsyncOperation(AsyncOperation* operation)
{
    if (operation == nullptr)
        return nullptr;
    const CommonManagedClasses* classes = GetCommonClassesOrNull();
    MonoClass* operationClass = classes != nullptr ? classes->asyncOperation : nullptr;
    return CreateHolding(operation, operationClass, operationClass);
}

MonoObject* CreateManagedAssetBundleRequest(AsyncOperation* operation, MonoObject* bundle, const std::string& name,
                                            MonoReflectionType* type)
{
    if (operation == nullptr)
        return nullptr;
    const CommonManagedClasses* classes = GetCommonClassesOrNull();
    MonoClass* requestClass = classes != nullptr ? classes->assetBundleRequest : nullptr;
    MonoClass* operationClass = classes != nullptr ? classes->asyncOperation : nullptr;
    MonoObject* request = CreateHolding(operation, requestClass, operationClass);
    if (request == nullptr)
        return nullptr;
    SetManagedField(request, "m_AssetBundle", bundle);
    SetManagedField(request, "m_Path", CreateManagedStringFromStdString(name));
    SetManagedField(request, "m_Type", type);
    return request;
}

AsyncOperation* GetNativeAsyncOperation(MonoObject* managed)
{
    const uint32_t offset = s_PointerOffset.load(std::memory_order_acquire);
    if (managed == nullptr || offset == 0)
        return nullptr;
    return ManagedObjectLayoutDetail::Read<AsyncOperation*>(managed, offset);
}

AsyncOperation* TakeNativeAsyncOperation(MonoObject* managed)
{
    AsyncOperation* operation = GetNativeAsyncOperation(managed);
    if (operation != nullptr)
        ManagedObjectLayoutDetail::Write<AsyncOperation*>(managed, s_PointerOffset.load(std::memory_order_acquire),
                                                          static_cast<AsyncOperation*>(nullptr));
    return operation;
}
