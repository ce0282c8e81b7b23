/*
 * Carries calls between the network's bit streams and the managed methods of scripts. Going out,
 * PackRPCArguments looks the method up on the scripts of a game object with FindRPCMethod, checks
 * the managed arguments against each declaration and writes them to the stream. Coming in,
 * InvokeRPC looks it up the same way, and UnpackAndInvoke rebuilds the parameters and runs the
 * method through Mono. The code here writes no type information, so both ends rely on the
 * declaration, sorted into kinds by KindOfType, and on matching packer calls in the same order.
 * Network instantiation reuses UnpackAndInvoke, while SerializeScriptState invokes its method
 * directly.
 */
#include "Runtime/Network/NetworkScriptRPC.h"

#include <cstring>
#include <vector>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectInUseScope.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Mono/CommonManagedClasses.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Network/StateDeltaPacker.h"

namespace
{
// The managed records as scripts hold them: a player is its ID; a view ID is the engine's three
// fields; a message info is the time in seconds, the sender's player ID and the view ID.
struct ManagedNetworkMessageInfo
{
    // Order and sizes matter because the record is handed to Mono as raw bytes: 8 for the time, 4
    // for the sender and 12 for the view ID make 24 with no padding.
    double timestamp;
    int32_t sender;
    NetworkViewID viewID;
};
static_assert(sizeof(NetworkViewID) == 12, "a view ID crosses to scripts as three 32-bit fields");
static_assert(sizeof(ManagedNetworkMessageInfo) == 24, "scripts hold the message info in 24 bytes");

// Parameters beyond this many are not supported; the values live on the stack so the collector
// sees the managed strings and arrays made for a call.
const int kMaxRPCParameters = 32;

// A kind that travels needs a case in WriteArgument, a matching one in UnpackAndInvoke and a
// mapping in KindOfType. kRPCMessageInfo does not travel: the sender refuses it as an argument and
// the receiver fills it from the info of the call.
enum RPCValueKind
{
    kRPCUnsupported,
    kRPCBool,
    kRPCInt,
    kRPCFloat,
    kRPCString,
    kRPCPlayer,
    kRPCViewID,
    kRPCVector3,
    kRPCQuaternion,
    kRPCBytes,
    kRPCMessageInfo,
};

// Null while there is no Mono manager. KindOfType then refuses struct parameters, FindRPCMethod
// finds no RPC attribute and SerializeScriptState returns false.
const CommonManagedClasses* RPCClasses()
{
    MonoManager* manager = GetMonoManager();
    return manager != nullptr ? &manager->GetCommonClasses() : nullptr;
}

// Rank 1 gives the class of byte[]. Mono keeps one class for each array type, so KindOfType can
// compare the pointers.
MonoClass* ByteArrayClass()
{
    return mono_array_class_get(mono_get_byte_class(), 1);
}

// Sorts by the declared type, not by a value, so sender and receiver reach the same kind when
// their scripts declare the same parameters.
RPCValueKind KindOfType(MonoType* type)
{
    const CommonManagedClasses* classes = RPCClasses();
    switch (mono_type_get_type(type))
    {
    case kMonoTypeBoolean:
        return kRPCBool;
    case kMonoTypeI4:
        return kRPCInt;
    case kMonoTypeR4:
        return kRPCFloat;
    case kMonoTypeString:
        return kRPCString;
    case kMonoTypeSzArray:
        return mono_class_from_mono_type(type) == ByteArrayClass() ? kRPCBytes : kRPCUnsupported;
    // Structs share this one type code, so the class pointer has to tell them apart. A struct that
    // is not one of the five below is unsupported.
    case kMonoTypeValueType:
    {
        MonoClass* klass = mono_class_from_mono_type(type);
        if (classes == nullptr || klass == nullptr)
            return kRPCUnsupported;
        if (klass == classes->vector3)
            return kRPCVector3;
        if (klass == classes->quaternion)
            return kRPCQuaternion;
        if (klass == classes->networkPlayer)
            return kRPCPlayer;
        if (klass == classes->networkViewID)
            return kRPCViewID;
        if (klass == classes->networkMessageInfo)
            return kRPCMessageInfo;
        return kRPCUnsupported;
    }
    default:
        return kRPCUnsupported;
    }
}

// Lists the declared types in order, without the script instance itself. A method whose signature
// can't be had gives the same empty list as one with no parameters.
std::vector<MonoType*> ParameterTypes(MonoMethod* method)
{
    std::vector<MonoType*> types;
    MonoMethodSignature* signature = mono_method_signature(method);
    if (signature == nullptr)
        return types;
    // Mono keeps its place in this pointer: it must start as null, and the walk ends when a null
    // type comes back.
    void* iterator = nullptr;
    while (MonoType* type = mono_signature_get_params(signature, &iterator))
        types.push_back(type);
    return types;
}

// Used for error texts only. The empty string stands in for a missing class because the result is
// passed to a %s.
const char* TypeName(MonoType* type)
{
    MonoClass* klass = mono_class_from_mono_type(type);
    return klass != nullptr ? mono_class_get_name(klass) : "";
}

const char* ClassNameOf(MonoBehaviour& script)
{
    return script.GetClass() != nullptr ? mono_class_get_name(script.GetClass()) : "";
}

// Writes one checked argument; false for a type outside the table.
bool WriteArgument(StateDeltaPacker& packer, RPCValueKind kind, MonoObject* argument)
{
    // What is written here must mirror the switch in UnpackAndInvoke call for call. A value
    // written in another form or order would shift everything read after it.
    switch (kind)
    {
    case kRPCBool:
    {
        // A managed bool is one byte. Comparing with zero turns any nonzero byte into a plain true
        // before it is packed.
        bool value = *static_cast<uint8_t*>(mono_object_unbox(argument)) != 0;
        packer.Serialize(value);
        return true;
    }
    case kRPCInt:
    // A player is held by scripts as its ID alone, so unboxing it gives a 32-bit integer just as
    // for an int.
    case kRPCPlayer:
    {
        int value = 0;
        std::memcpy(&value, mono_object_unbox(argument), sizeof(value));
        packer.Serialize(value);
        return true;
    }
    case kRPCFloat:
    {
        float value = 0.0f;
        std::memcpy(&value, mono_object_unbox(argument), sizeof(value));
        packer.Serialize(value, 0.0f);
        return true;
    }
    case kRPCVector3:
    {
        Vector3f value;
        std::memcpy(&value, mono_object_unbox(argument), sizeof(float) * 3);
        packer.Serialize(value, 0.0f);
        return true;
    }
    case kRPCQuaternion:
    {
        Quaternionf value;
        std::memcpy(&value, mono_object_unbox(argument), sizeof(float) * 4);
        packer.Serialize(value, 0.0f);
        return true;
    }
    case kRPCViewID:
    {
        NetworkViewID value;
        std::memcpy(static_cast<void*>(&value), mono_object_unbox(argument), sizeof(value));
        packer.Serialize(value);
        return true;
    }
    case kRPCString:
    {
        // A string is a reference type, so the argument is the string itself; unboxing applies
        // only to the boxed value types above.
        std::string value = ManagedStringToStdString(reinterpret_cast<MonoString*>(argument));
        if (value.size() > kMaxCompressedStringBytes - 1)
            NetworkError(0, "Strings sent via RPC calls may not be larger than 4096 UTF8 characters");
        packer.Serialize(value);
        return true;
    }
    case kRPCBytes:
    {
        MonoArray* array = reinterpret_cast<MonoArray*>(argument);
        int count = static_cast<int>(GetManagedArrayLength(array));
        // The count goes ahead of the bytes because the receiver needs it to size its array. An
        // empty array is sent as a count of 0 with nothing after it, and the address of its first
        // element is not asked for.
        packer.Serialize(count);
        if (count > 0)
            packer.SerializeBytes(static_cast<uint8_t*>(GetManagedArrayElementAddress(array, 1, 0)),
                                  static_cast<size_t>(count));
        return true;
    }
    default:
        return false;
    }
}

// Checks the supplied arguments against one declaration and, when asked, writes them.
bool CheckAndWriteArguments(MonoMethod* method, const std::string& name, MonoArray* arguments,
                            NetworkBitStream& stream, bool write)
{
    // Arguments are written as they pass, not after all have passed. When argument 2 fails,
    // arguments 0 and 1 may already be in the stream, so a false result means the stream must not
    // be sent.
    std::vector<MonoType*> declared = ParameterTypes(method);
    const int m = static_cast<int>(declared.size());
    const int n = static_cast<int>(GetManagedArrayLength(arguments));
    // One argument fewer than declared is accepted if the last parameter is a message info, which
    // the receiver supplies. For (string, int, NetworkMessageInfo) m is 3, and a call with 2
    // arguments passes; a call with 1 fails.
    if (n != m)
    {
        if (n != m - 1)
        {
            NetworkError(0, "Sending RPC '%s' failed because the number of supplied parameters doesn't match the rpc "
                            "declaration. Expected %d but got %d parameters.",
                         name.c_str(), m, n);
            return false;
        }
        // Here n is m - 1 and n is at least 0, so m is at least 1 and the index is valid.
        if (KindOfType(declared[m - 1]) != kRPCMessageInfo)
        {
            NetworkError(0, "Sending RPC '%s' failed because the number of supplied parameters doesn't match the RPC "
                            "declaration. Expected %d but got %d parameters.",
                         name.c_str(), m, n);
            return false;
        }
    }
    StateDeltaPacker packer(stream, false);
    for (int i = 0; i < n; ++i)
    {
        // The argument array holds object references, so each element is a pointer to a string, an
        // array or a boxed value.
        MonoObject* argument =
            *static_cast<MonoObject**>(GetManagedArrayElementAddress(arguments, sizeof(MonoObject*), i));
        if (argument == nullptr)
        {
            NetworkError(0, "Sending RPC failed because '%s' parameter %d was null", name.c_str(), i);
            return false;
        }
        MonoClass* argumentClass = mono_object_get_class(argument);
        MonoType* argumentType = mono_class_get_type(argumentClass);
        MonoClass* declaredClass = mono_class_from_mono_type(declared[i]);
        const int declaredCode = mono_type_get_type(declared[i]);
        // Type codes must be equal, with no conversion: an int passed for a float is refused.
        // Value types also compare classes, because a Vector3 and a Quaternion have the same code.
        if (mono_type_get_type(argumentType) != declaredCode ||
            (declaredCode == kMonoTypeValueType && argumentClass != declaredClass))
        {
            NetworkError(0, "Sending RPC failed because '%s' parameter %d didn't match the RPC declaration. "
                            "Expected '%s' but got '%s'",
                         name.c_str(), i, TypeName(declared[i]), TypeName(argumentType));
            return false;
        }
        RPCValueKind kind = KindOfType(declared[i]);
        // A message info in the argument list ends here even when its type matches the
        // declaration, since a script may not supply its own.
        if (kind == kRPCUnsupported || kind == kRPCMessageInfo)
        {
            NetworkError(0, "Sending RPC failed because '%s' parameter %d (%s) is not supported.", name.c_str(), i,
                         TypeName(declared[i]));
            return false;
        }
        // Later declaring scripts are only checked. Writing again would put a second copy of the
        // arguments in the stream, while InvokeRPC lets every script read the same single copy.
        if (write)
            WriteArgument(packer, kind, argument);
    }
    return true;
}

bool InvokeScriptRPCOfView(NetworkView& view, const std::string& name, NetworkBitStream& arguments,
                           const NetworkMessageInfo& info)
{
    // A view without a game object has no scripts to call, so the RPC is dropped without a
    // message.
    GameObject* gameObject = view.GetGameObjectPtr();
    if (gameObject == nullptr)
        return false;
    return InvokeRPC(*gameObject, name, arguments, info);
}

void RegisterScriptRPCName(const char* methodName)
{
    AddScriptRPCName(methodName);
}
} // namespace

int FindRPCMethod(Component& component, const std::string& name, MonoMethod** method)
{
    *method = nullptr;
    MonoBehaviour* script = DynamicObjectCast<MonoBehaviour>(&component);
    if (script == nullptr || script->IsDestroying())
    {
        NetworkError(component.GetInstanceID(), "RPC call failed because the observed object is not a script.");
        return -1;
    }
    // Without an instance there is nothing to invoke the method on, so a script that failed to
    // load is an error here and not merely a script without the method.
    if (script->GetClass() == nullptr || script->GetInstance() == nullptr)
    {
        NetworkError(component.GetInstanceID(),
                     "RPC call failed because the script couldn't be loaded. The function was '%s'.", name.c_str());
        return -1;
    }
    // A missing method is normal, as another script on the game object may have it. A method of
    // that name without the attribute is an error, and it makes both PackRPCArguments and
    // InvokeRPC give up.
    MonoMethod* found = script->FindMethodByName(name.c_str());
    if (found == nullptr)
        return 0;
    const CommonManagedClasses* classes = RPCClasses();
    // Stays false when the RPC attribute class is unavailable, so in doubt a method is refused
    // rather than called from the network.
    bool hasAttribute = false;
    if (classes != nullptr && classes->rpc != nullptr)
    {
        if (MonoCustomAttrInfo* attributes = mono_custom_attrs_from_method(found))
        {
            hasAttribute = mono_custom_attrs_has_attr(attributes, classes->rpc);
            // Mono hands over the attribute list to the caller, who must free it; the null result
            // for a method without attributes skips this.
            mono_custom_attrs_free(attributes);
        }
    }
    if (!hasAttribute)
    {
        NetworkError(component.GetInstanceID(),
                     "RPC call failed because the function '%s' in '%s' does not have the RPC attribute. You need to "
                     "add the RPC attribute in front of the function declaration",
                     name.c_str(), ClassNameOf(*script));
        return -1;
    }
    *method = found;
    return 1;
}

bool PackRPCArguments(GameObject& gameObject, const std::string& name, NetworkBitStream& stream,
                      MonoArray* arguments)
{
    if (!AreMonoEntryPointsLoaded())
        return false;
    bool declared = false;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        if (DynamicObjectCast<MonoBehaviour>(component) == nullptr)
            continue;
        MonoMethod* method = nullptr;
        int found = FindRPCMethod(*component, name, &method);
        if (found < 0)
            return false;
        if (found == 0)
            continue;
        // The first declaring script both checks and writes, the rest check only. With scripts A
        // and C declaring the method and B not, A writes, B is passed over and C is checked
        // against its own declaration.
        if (!CheckAndWriteArguments(method, name, arguments, stream, !declared))
            return false;
        declared = true;
    }
    if (!declared)
    {
        NetworkError(gameObject.GetInstanceID(),
                     "RPC call failed because the function '%s' does not exist in the any script attached to'%s'",
                     name.c_str(), gameObject.GetName());
        return false;
    }
    return true;
}

bool InvokeRPC(GameObject& gameObject, const std::string& name, NetworkBitStream& stream,
               const NetworkMessageInfo& info)
{
    if (!AreMonoEntryPointsLoaded())
        return false;
    // A script may destroy the game object, or add or remove components: the scripts are taken as
    // they were and found again.
    ObjectInUseScope gameObjectInUse(gameObject);
    // Holds IDs rather than pointers, since a pointer to a script destroyed by an earlier one in
    // this loop would dangle.
    std::vector<int32_t> scripts;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        if (DynamicObjectCast<MonoBehaviour>(component) != nullptr)
            scripts.push_back(component->GetInstanceID());
    }
    bool invoked = false;
    for (int32_t instanceID : scripts)
    {
        MonoBehaviour* script = DynamicObjectCast<MonoBehaviour>(FindObjectByInstanceID(instanceID));
        // The ID no longer leads to a script, so an earlier call in this loop may have removed it.
        // That is not an error.
        if (script == nullptr)
            continue;
        MonoMethod* method = nullptr;
        int found = FindRPCMethod(*script, name, &method);
        // Scripts earlier in the list may already have run by now; a false result does not mean
        // that nothing happened.
        if (found < 0)
            return false;
        if (found == 0)
            continue;
        // Each declaring script reads the arguments from where the call's stream stands.
        NetworkBitStream arguments = stream;
        if (!UnpackAndInvoke(*script, method, arguments, info))
            return false;
        invoked = true;
    }
    if (!invoked)
    {
        NetworkError(gameObject.GetInstanceID(),
                     "RPC call failed because the function '%s' does not exist in any script attached to'%s'",
                     name.c_str(), gameObject.GetName());
        return false;
    }
    return true;
}

bool UnpackAndInvoke(MonoBehaviour& script, MonoMethod* method, NetworkBitStream& stream,
                     const NetworkMessageInfo& info)
{
    std::vector<MonoType*> declared = ParameterTypes(method);
    const int count = static_cast<int>(declared.size());
    // Value storage and the parameter list stay on this stack frame (see kMaxRPCParameters).
    alignas(8) uint8_t values[kMaxRPCParameters][sizeof(ManagedNetworkMessageInfo)];
    void* parameters[kMaxRPCParameters];
    std::memset(values, 0, sizeof(values));
    // Checked before the loop, so a method with more than 32 parameters fails without a write past
    // the slots.
    bool ok = count <= kMaxRPCParameters;
    StateDeltaPacker packer(stream, true);
    for (int i = 0; ok && i < count; ++i)
    {
        uint8_t* slot = values[i];
        // Mono takes a pointer to the raw value for a value type and the object itself for a
        // reference type. The slot suits the first; the string and byte array cases replace it
        // below.
        parameters[i] = slot;
        switch (KindOfType(declared[i]))
        {
        case kRPCBool:
        {
            bool value = false;
            packer.Serialize(value);
            slot[0] = value ? 1 : 0;
            break;
        }
        case kRPCInt:
        case kRPCPlayer:
        {
            int value = 0;
            packer.Serialize(value);
            std::memcpy(slot, &value, sizeof(value));
            break;
        }
        case kRPCFloat:
        {
            float value = 0.0f;
            packer.Serialize(value, 0.0f);
            std::memcpy(slot, &value, sizeof(value));
            break;
        }
        case kRPCVector3:
        {
            Vector3f value;
            packer.Serialize(value, 0.0f);
            std::memcpy(slot, &value, sizeof(float) * 3);
            break;
        }
        case kRPCQuaternion:
        {
            Quaternionf value;
            packer.Serialize(value, 0.0f);
            std::memcpy(slot, &value, sizeof(float) * 4);
            break;
        }
        case kRPCViewID:
        {
            NetworkViewID value;
            packer.Serialize(value);
            std::memcpy(slot, static_cast<const void*>(&value), sizeof(value));
            break;
        }
        case kRPCString:
        {
            std::string value;
            packer.Serialize(value);
            // A failed read makes no managed string. The null is not passed on to the method,
            // because the packer check after the switch ends the loop and the call.
            parameters[i] = packer.IsOk() ? CreateManagedStringFromStdString(value) : nullptr;
            break;
        }
        case kRPCBytes:
        {
            int length = 0;
            packer.Serialize(length);
            // The count is checked against what the message still holds before the array is made.
            if (!packer.IsOk() || length < 0 || static_cast<size_t>(length) > stream.GetNumberOfUnreadBits() / 8)
            {
                // The break leaves only the switch; clearing ok is what ends the loop. With 80
                // unread bits, a length of 10 gets through and 11 stops here.
                ok = false;
                break;
            }
            MonoArray* array = mono_array_new(mono_domain_get(), mono_get_byte_class(), static_cast<uintptr_t>(length));
            if (array == nullptr)
            {
                ok = false;
                break;
            }
            if (length > 0)
                packer.SerializeBytes(static_cast<uint8_t*>(GetManagedArrayElementAddress(array, 1, 0)),
                                      static_cast<size_t>(length));
            parameters[i] = array;
            break;
        }
        case kRPCMessageInfo:
        {
            // Takes nothing from the stream, so a method whose only parameter is the message info
            // can be run with an empty one, as NotifyNetworkInstantiate does.
            ManagedNetworkMessageInfo record{info.timestamp, info.sender, info.viewID};
            std::memcpy(slot, &record, sizeof(record));
            break;
        }
        default:
            ok = false;
            break;
        }
        // Checked after each parameter, so the first failed read stops the unpacking and the
        // method is not run with partly read values.
        ok = ok && packer.IsOk();
    }
    if (!ok)
    {
        NetworkError(script.GetInstanceID(),
                     "Failed to invoke arriving RPC method because the parameters didn't match the function "
                     "declaration. '%s' of '%s'.",
                     mono_method_get_name(method), ClassNameOf(script));
        return false;
    }
    // The method may destroy its own script.
    ObjectInUseScope inUse(script);
    MonoObject* exception = nullptr;
    // A thrown exception comes back through the last argument instead of unwinding through this
    // code. It counts as a failure, which makes InvokeRPC skip the remaining scripts.
    MonoObject* result = mono_runtime_invoke(method, script.GetInstance(), count > 0 ? parameters : nullptr, &exception);
    if (exception != nullptr)
    {
        LogManagedException(exception, script.GetInstanceID());
        return false;
    }
    // A destroyed script runs no coroutine: nothing would ever stop it.
    if (result != nullptr && !inUse.IsDestroyed())
        script.StartCoroutineFromEnumerator(method, result);
    return true;
}

void NotifyNetworkInstantiate(GameObject& root, const NetworkMessageInfo& info)
{
    // The scripts are taken first: one may change the hierarchy while it is told.
    std::vector<int32_t> scripts;
    // Used as a stack, which gives a depth-first walk with parents ahead of their children.
    std::vector<GameObject*> pending = {&root};
    while (!pending.empty())
    {
        GameObject* gameObject = pending.back();
        pending.pop_back();
        for (int i = 0; i < gameObject->GetComponentCount(); ++i)
            if (MonoBehaviour* script = DynamicObjectCast<MonoBehaviour>(gameObject->GetComponentAtIndex(i)))
                scripts.push_back(script->GetInstanceID());
        Transform* transform = gameObject->QueryComponent<Transform>();
        // Children are pushed last to first so that the first is popped first. For a root with
        // children A and B, where A has a child C, the order is root, A, C, B. Without a transform
        // the index starts at -1 and nothing is pushed.
        for (int i = transform != nullptr ? transform->GetChildrenCount() - 1 : -1; i >= 0; --i)
            if (Transform* child = transform->GetChild(i))
                if (GameObject* childObject = child->GetGameObjectPtr())
                    pending.push_back(childObject);
    }
    for (int32_t instanceID : scripts)
    {
        MonoBehaviour* script = DynamicObjectCast<MonoBehaviour>(FindObjectByInstanceID(instanceID));
        if (script == nullptr)
            continue;
        // The component is there but its script is missing. It is logged and passed over so the
        // other scripts still get their call.
        if (script->GetScript() == nullptr)
        {
            NetworkError(instanceID, "Network instantiated object, %s, has a missing script component attached",
                         root.GetName());
            continue;
        }
        MonoMethod* method = script->GetMethodInSlot(kSlotOnNetworkInstantiate);
        if (method == nullptr || script->GetInstance() == nullptr)
            continue;
        NetworkBitStream empty;
        // The result is ignored on purpose: a script that throws or declares other parameters is
        // logged there and does not keep the rest from being told.
        UnpackAndInvoke(*script, method, empty, info);
    }
}

bool SerializeScriptState(MonoBehaviour& script, StateDeltaPacker& packer, const NetworkMessageInfo& info)
{
    const CommonManagedClasses* classes = RPCClasses();
    GameObject* gameObject = script.GetGameObjectPtr();
    // These tests come before the managed stream is created, so an inactive object costs no
    // managed allocation.
    if (classes == nullptr || classes->bitStream == nullptr || gameObject == nullptr || !gameObject->IsActive())
        return false;
    MonoObject* instance = script.GetInstance();
    MonoMethod* method = script.GetMethodInSlot(kSlotOnSerializeNetworkView);
    if (instance == nullptr || method == nullptr)
        return false;
    MonoObject* stream = CreateManagedObject(classes->bitStream);
    if (stream == nullptr)
        return false;
    // The managed stream points at the caller's packer without owning it, so the pointer must be
    // set before the call and cleared after it.
    SetTrackedReferencePointer(stream, &packer);
    ManagedNetworkMessageInfo record{info.timestamp, info.sender, info.viewID};
    // Both arguments are always supplied. Mono reads as many as the method declares, so one that
    // takes only the stream ignores the second.
    void* arguments[2] = {stream, &record};
    // The method may destroy its own script.
    ObjectInUseScope inUse(script);
    MonoObject* exception = nullptr;
    mono_runtime_invoke(method, instance, arguments, &exception);
    SetTrackedReferencePointer(stream, nullptr);
    if (exception != nullptr)
        LogManagedException(exception, script.GetInstanceID());
    // An exception does not change the answer: whatever the script packed before throwing still
    // counts through the packer's flag.
    return packer.HasChanged();
}

// From here on an arriving RPC goes through InvokeScriptRPCOfView to InvokeRPC, and a network
// instantiation to NotifyNetworkInstantiate; both end in UnpackAndInvoke.
void InstallNetworkScriptRPC()
{
    MonoScript::SetRPCRegistrationFunction(&RegisterScriptRPCName);
    SetNetworkRPCInvoker(&InvokeScriptRPCOfView);
    SetNetworkInstantiateNotifier(&NotifyNetworkInstantiate);
}
