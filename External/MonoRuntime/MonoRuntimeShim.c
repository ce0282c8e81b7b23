// The scripting runtime library of a game's "Mono" folder ("mono.so"): the system's Mono runtime,
// linked below, plus the entry points the player resolves that the stock runtime does not export.
// The player resolves every name on this library's handle; the stock names come from the runtime
// this library depends on, the names below from here.
//
// Only these names are exported; everything else in this file is hidden. The runtime's headers are
// not needed for the handful of its functions called here, so they are declared below.

#include <dlfcn.h>
#include <malloc.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#define QUARN_EXPORT __attribute__((visibility("default")))

typedef int32_t mono_bool;
typedef struct MonoDomain MonoDomain;
typedef struct MonoObject MonoObject;
typedef struct MonoAssemblyName MonoAssemblyName;

typedef const char* (*MonoFindPluginCallback)(const char* pluginName);

typedef void* (*MonoDlFallbackLoad)(const char* name, int flags, char** error, void* userData);
typedef void* (*MonoDlFallbackSymbol)(void* handle, const char* name, char** error, void* userData);
typedef void* (*MonoDlFallbackClose)(void* handle, void* userData);

// The stock runtime's own functions this library builds on.
extern void mono_free(void* memory);
extern int mono_runtime_set_main_args(int argc, char* argv[]);
extern MonoObject* mono_gchandle_get_target(uint32_t handle);
extern MonoDomain* mono_object_get_domain(MonoObject* object);
extern MonoAssemblyName* mono_assembly_name_new(const char* text);
extern void mono_config_parse(const char* fileName);
extern void* mono_dl_fallback_register(MonoDlFallbackLoad load, MonoDlFallbackSymbol symbol, MonoDlFallbackClose close,
                                       void* userData);

// The storage a caller of mono_assembly_name_parse provides: zeroed, 8-byte aligned, this many
// bytes. The runtime's record is far smaller (80 bytes in this runtime); a record that would not
// fit is refused rather than cut.
enum
{
    kAssemblyNameStorageSize = 256
};

static int gConfigurationRead;

// ---- Memory ----

// Text the runtime hands out (mono_string_to_utf8, mono_type_get_name ...) is released with the
// runtime's own allocator.
QUARN_EXPORT void g_free(void* memory)
{
    mono_free(memory);
}

// ---- Start-up ----

// What Environment.GetCommandLineArgs returns. The stock runtime keeps the arguments apart from
// any domain, so setting them before the root domain exists is safe. The base folder only
// mattered to a runtime that resolved relative paths in the arguments; this one does not.
QUARN_EXPORT void mono_set_commandline_arguments(int32_t argc, const char** argv, const char* baseFolder)
{
    (void)baseFolder;
    if (argc < 0 || (argc > 0 && argv == NULL))
        return;
    mono_runtime_set_main_args(argc, (char**)argv);
}

// Names the embedding program in the runtime's own diagnostics; the stock runtime has no such
// name. The player calls this once, right after the root domain exists, so it is also where the
// runtime's configuration in the folder given to mono_set_dirs ("<folder>/mono/config") is read:
// the stock runtime reads it only when asked, and without its library mappings the class library
// cannot find its own native helpers (formatting a number would fail to load "System.Native").
QUARN_EXPORT void mono_quarn_set_embeddinghostname(const char* name)
{
    (void)name;
    if (!__atomic_exchange_n(&gConfigurationRead, 1, __ATOMIC_ACQ_REL))
        mono_config_parse(NULL);
}

// ---- Unhandled exceptions ----

// The stock runtime chooses its policy only from the application's configuration file, so the
// value is kept for the getter and changes nothing: the stock runtime hands an exception unhandled
// on a managed thread of its own to its unhandled-exception hook and ends the process when the
// hook returns. The player's hook (mono_install_unhandled_exception_hook, which the stock runtime
// exports) logs the exception and ends only that thread. Exceptions from calls the engine makes are
// caught by the engine (an exception out-value on every call).
static int32_t gUnhandledExceptionPolicy = 1;

QUARN_EXPORT int32_t mono_runtime_unhandled_exception_policy_get(void)
{
    return __atomic_load_n(&gUnhandledExceptionPolicy, __ATOMIC_RELAXED);
}

QUARN_EXPORT void mono_runtime_unhandled_exception_policy_set(int32_t policy)
{
    __atomic_store_n(&gUnhandledExceptionPolicy, policy, __ATOMIC_RELAXED);
}

// ---- Native plug-ins ----

// The runtime searches for a P/Invoke library itself first (beside the assembly, then the system's
// library path, under several spellings of the name); only when a spelling cannot be opened there
// does it ask its fall-back loaders, of which this is one. Only bare names (no "/") go to the
// player's callback: a path is a place the runtime probes, not a plug-in name. When the callback
// answers with a different path, that file is opened.
static MonoFindPluginCallback gFindPluginCallback;
static int gFallbackRegistered;

static void* LoadPluginThroughCallback(const char* name, int flags, char** error, void* userData)
{
    (void)flags;
    (void)error;
    (void)userData;
    MonoFindPluginCallback callback = __atomic_load_n(&gFindPluginCallback, __ATOMIC_ACQUIRE);
    if (callback == NULL || name == NULL || strchr(name, '/') != NULL)
        return NULL;
    const char* path = callback(name);
    // The name unchanged: the runtime has just failed to open exactly that.
    if (path == NULL || strcmp(path, name) == 0)
        return NULL;
    return dlopen(path, RTLD_LAZY | RTLD_LOCAL);
}

static void* FindPluginSymbol(void* handle, const char* name, char** error, void* userData)
{
    (void)error;
    (void)userData;
    return dlsym(handle, name);
}

static void* ClosePlugin(void* handle, void* userData)
{
    (void)userData;
    dlclose(handle);
    return NULL;
}

QUARN_EXPORT void mono_set_find_plugin_callback(MonoFindPluginCallback callback)
{
    __atomic_store_n(&gFindPluginCallback, callback, __ATOMIC_RELEASE);
    if (callback != NULL && !__atomic_exchange_n(&gFallbackRegistered, 1, __ATOMIC_ACQ_REL))
        mono_dl_fallback_register(LoadPluginThroughCallback, FindPluginSymbol, ClosePlugin, NULL);
}

// ---- Assemblies ----

// Parses "Name, Version=..., Culture=..., PublicKeyToken=..." into the caller's storage, which must
// be kAssemblyNameStorageSize bytes (see above). The strings the record points to are the caller's
// from then on; the runtime's own record shell is released here. False when the text does not
// parse (storage untouched).
QUARN_EXPORT mono_bool mono_assembly_name_parse(const char* text, MonoAssemblyName* storage)
{
    if (text == NULL || storage == NULL)
        return 0;
    MonoAssemblyName* parsed = mono_assembly_name_new(text);
    if (parsed == NULL)
        return 0;
    // The record's size is not published; the block the runtime allocated for it is at least that
    // large and all of it is readable.
    size_t size = malloc_usable_size(parsed);
    if (size > kAssemblyNameStorageSize)
    {
        mono_free(parsed);
        return 0;
    }
    memcpy(storage, parsed, size);
    mono_free(parsed);
    return 1;
}

// Assemblies are matched by the stock runtime's own rules; it has no switch for this.
QUARN_EXPORT void mono_set_ignore_version_and_key_when_finding_assemblies_already_loaded(mono_bool ignore)
{
    (void)ignore;
}

// ---- Handles and domains ----

// Whether the handle's object lives in the domain. Handle 0 is no handle. A handle without a live
// object (a collected weak reference) holds nothing the domain would have to release, and the
// player only ever has its root domain: true.
QUARN_EXPORT mono_bool mono_gchandle_is_in_domain(uint32_t handle, MonoDomain* domain)
{
    if (domain == NULL || handle == 0)
        return 0;
    MonoObject* target = mono_gchandle_get_target(handle);
    if (target == NULL)
        return 1;
    return mono_object_get_domain(target) == domain;
}

// These only pin an application domain against unloading while a thread works in it; the player
// never unloads one.
QUARN_EXPORT void mono_thread_push_appdomain_ref(MonoDomain* domain)
{
    (void)domain;
}

QUARN_EXPORT void mono_thread_pop_appdomain_ref(void)
{
}

// ---- Shut-down ----

// The stock runtime does these steps inside its own shut-down (mono_runtime_set_shutting_down, then
// mono_jit_cleanup, which the player calls after these), so here they are left to it.
QUARN_EXPORT void mono_thread_suspend_all_other_threads(void)
{
}

QUARN_EXPORT void mono_thread_pool_cleanup(void)
{
}

QUARN_EXPORT void mono_threads_set_shutting_down(void)
{
}

// ---- Security ----

// The stock runtime runs all code fully trusted and does not verify it, which is what the player
// asks for with these; the socket policy check belonged to a browser sandbox this runtime lacks.
QUARN_EXPORT void mono_verifier_set_mode(int32_t mode)
{
    (void)mode;
}

QUARN_EXPORT void mono_security_set_mode(int32_t mode)
{
    (void)mode;
}

QUARN_EXPORT void mono_quarn_socket_security_enabled_set(mono_bool enabled)
{
    (void)enabled;
}
