// A script behaviour's serialized data: a fixed envelope (the Behaviour part, "m_Script" and
// "m_Name"), then the fields of its script instance (TransferScriptInstance.h). The readers, and the
// remapper when it writes references back, bind the script named by the data before the fields,
// so the fields are read into the instance of that script's class.

#include <type_traits>

#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/TransferScriptInstance.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

namespace
{
// The level the walk enters with; false without a script instance (or without the runtime).
bool MakeScriptInstanceContext(const MonoBehaviour& behaviour, ScriptFieldContext& context)
{
    MonoObject* instance = behaviour.GetInstance();
    MonoClass* scriptClass = behaviour.GetClass();
    MonoManager* manager = GetMonoManager();
    if (instance == nullptr || scriptClass == nullptr || manager == nullptr || !AreMonoEntryPointsLoaded())
        return false;
    const CommonManagedClasses& common = manager->GetCommonClasses();
    context = ScriptFieldContext{instance, scriptClass, HasSerializePrivateVariables(scriptClass, common), &common, 0};
    return true;
}
} // namespace

template<class TransferFunction>
void MonoBehaviour::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // A copy: binding compares the stored script with the current one.
    PPtr<MonoScript> script = m_Script;
    transfer.TransferWithTypeString(script, "m_Script", PPtr<MonoScript>::GetTypeString(), kScriptReferenceMetaFlags);
    transfer.Transfer(m_Name, "m_Name", kHideInEditorMask);

    if constexpr (TransferFunction::IsReading())
        AssignScript(script.GetInstanceID());
    if constexpr (std::is_same<TransferFunction, RemapReferencesTransfer>::value)
    {
        if (transfer.IsWritingBack())
            AssignScript(script.GetInstanceID());
    }

    ScriptFieldContext context;
    if (!MakeScriptInstanceContext(*this, context))
        return;
    if constexpr (std::is_same<TransferFunction, SafeBinaryRead>::value)
    {
        // Field renames of the script's fields are registered under its class name.
        transfer.SetCurrentTypeName(mono_class_get_name(context.klass));
    }
    TransferScriptInstance(context, transfer);
}

QUARN_IMPLEMENT_TRANSFER(MonoBehaviour)
