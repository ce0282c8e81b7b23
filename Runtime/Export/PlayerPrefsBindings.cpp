// The PlayerPrefs members: small typed values kept per game in the installed preference store.
// Nothing here raises: a refused write is reported only through the Try result, a failed read
// answers the caller's default.

#include <string>

#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Mono/ManagedBridge.h"

ScriptingBool PlayerPrefs_TrySetInt(MonoString* key, int32_t value)
{
    return ToScriptingBool(PlayerPrefs::SetInt(ManagedStringToStdString(key), value));
}

ScriptingBool PlayerPrefs_TrySetFloat(MonoString* key, float value)
{
    return ToScriptingBool(PlayerPrefs::SetFloat(ManagedStringToStdString(key), value));
}

ScriptingBool PlayerPrefs_TrySetSetString(MonoString* key, MonoString* value)
{
    return ToScriptingBool(PlayerPrefs::SetString(ManagedStringToStdString(key), ManagedStringToStdString(value)));
}

int32_t PlayerPrefs_GetInt(MonoString* key, int32_t defaultValue)
{
    return PlayerPrefs::GetInt(ManagedStringToStdString(key), defaultValue);
}

float PlayerPrefs_GetFloat(MonoString* key, float defaultValue)
{
    return PlayerPrefs::GetFloat(ManagedStringToStdString(key), defaultValue);
}

MonoString* PlayerPrefs_GetString(MonoString* key, MonoString* defaultValue)
{
    return CreateManagedStringFromStdString(
        PlayerPrefs::GetString(ManagedStringToStdString(key), ManagedStringToStdString(defaultValue)));
}

ScriptingBool PlayerPrefs_HasKey(MonoString* key)
{
    return ToScriptingBool(PlayerPrefs::HasKey(ManagedStringToStdString(key)));
}

void PlayerPrefs_DeleteKey(MonoString* key)
{
    PlayerPrefs::DeleteKey(ManagedStringToStdString(key));
}
