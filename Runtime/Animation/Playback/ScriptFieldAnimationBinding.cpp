#include "Runtime/Animation/Playback/ScriptFieldAnimationBinding.h"

#include <string>

#include "Runtime/Animation/Playback/AnimationBinding.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Serialize/TransferFunctions/TypeTree.h"
#include "Runtime/Serialize/TransferUtility.h"

namespace
{
// A one-byte node that reads as a bool.
const uint32_t kScriptBoolByteMetaFlag = 0x100;
// The field attribute of a static field.
const uint16_t kScriptFieldStaticAttribute = 0x10;
// Offsets of fields inside a value type count the object header that a boxed value would have.
const int32_t kValueFieldHeaderSize = static_cast<int32_t>(kManagedObjectHeaderSize);

bool BindAnimatedScriptField(Component& component, const std::string& attribute, uint32_t& kind, int32_t& offset)
{
    MonoBehaviour* behaviour = DynamicObjectCast<MonoBehaviour>(&component);
    MonoObject* instance = behaviour != nullptr ? behaviour->GetInstance() : nullptr;
    if (instance == nullptr || attribute.empty())
        return false;
    // Only what the script serializes animates: the field's node in the behaviour's own tree.
    TypeTree tree;
    GenerateTypeTree(*behaviour, tree);
    const TypeTree* node = FindTypeTreeNode(tree, attribute.c_str());
    if (node == nullptr || !node->m_Children.empty())
        return false;
    int32_t size;
    if (node->m_TypeName == "float")
        kind = kBindFloat, size = 4;
    else if (node->m_TypeName == "bool" ||
             (node->m_TypeName == "UInt8" && (node->m_MetaFlags & kScriptBoolByteMetaFlag) != 0))
        kind = kBindBool, size = 1;
    else
        return false;

    // Field by field from the instance's class: nested values of value type lie inside the
    // instance; a nested object of a class is an object of its own and cannot be bound.
    MonoClass* klass = mono_object_get_class(instance);
    int32_t at = 0;
    size_t start = 0;
    bool topLevel = true;
    while (true)
    {
        const size_t dot = attribute.find('.', start);
        const std::string name = attribute.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        MonoClassField* field = klass != nullptr ? mono_class_get_field_from_name(klass, name.c_str()) : nullptr;
        if (field == nullptr || (mono_field_get_flags(field) & kScriptFieldStaticAttribute) != 0)
            return false;
        const int32_t fieldOffset = static_cast<int32_t>(mono_field_get_offset(field));
        at += topLevel ? fieldOffset : fieldOffset - kValueFieldHeaderSize;
        MonoType* type = mono_field_get_type(field);
        if (dot == std::string::npos)
        {
            const int32_t code = mono_type_get_type(type);
            const bool matches = kind == kBindFloat ? code == kMonoTypeR4
                                                    : (code == kMonoTypeBoolean || code == kMonoTypeU1);
            if (!matches)
                return false;
            break;
        }
        klass = mono_class_from_mono_type(type);
        if (klass == nullptr || !mono_class_is_valuetype(klass))
            return false;
        topLevel = false;
        start = dot + 1;
    }
    if (at < kValueFieldHeaderSize || at + size > static_cast<int32_t>(mono_object_get_size(instance)))
        return false;
    offset = at;
    return true;
}

void* AnimatedScriptInstanceData(Component& component)
{
    MonoBehaviour* behaviour = DynamicObjectCast<MonoBehaviour>(&component);
    return behaviour != nullptr ? behaviour->GetInstance() : nullptr;
}
} // namespace

void InstallScriptFieldAnimationBinding()
{
    AnimationScriptBindingHooks hooks;
    hooks.bindScriptField = &BindAnimatedScriptField;
    hooks.scriptInstanceData = &AnimatedScriptInstanceData;
    SetAnimationScriptBindingHooks(hooks);
}

void RemoveScriptFieldAnimationBinding()
{
    SetAnimationScriptBindingHooks(AnimationScriptBindingHooks());
}
