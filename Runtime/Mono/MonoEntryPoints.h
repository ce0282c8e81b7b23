/*
 * Declares the engine's table of scripting runtime functions from three macro lists: the required
 * functions, the write barriers and the optional functions. Each list gives result, name and
 * parameters once, and is expanded here into extern pointers and in the source file into
 * definitions, names and slot addresses. Loading code walks the name tables and stores each
 * address through the slot getter of the same index; engine code then calls through the pointers
 * by name. A new entry therefore needs just one line in its list, plus a matching change to the
 * count below.
 */
#pragma once

// The scripting runtime's exported functions, one process-wide slot each. The runtime library is
// loaded at start-up from the data folder (ScriptingRuntimeLoader) and every name below is
// resolved into its slot, in this order; engine code reaches the runtime only through these
// slots. All slots are null while the library is not loaded.
//
// The slots are written on the main thread while no other thread exists and are read-only
// afterwards.

#include "Runtime/Mono/MonoTypes.h"

// X(result, name, parameter list), in slot order.
#define QUARN_MONO_ENTRY_POINTS(X)                                                                                  \
    X(void, mono_thread_suspend_all_other_threads, ())                                                              \
    X(void, mono_thread_pool_cleanup, ())                                                                           \
    X(void, mono_threads_set_shutting_down, ())                                                                     \
    X(void, mono_runtime_set_shutting_down, ())                                                                     \
    X(mono_bool, mono_domain_finalize, (MonoDomain * domain, uint32_t timeout))                                     \
    X(void, mono_runtime_cleanup, (MonoDomain * domain))                                                            \
    X(void, mono_verifier_set_mode, (int32_t mode))                                                                 \
    X(void, mono_security_set_mode, (int32_t mode))                                                                 \
    X(void, mono_add_internal_call, (const char* name, const void* function))                                       \
    X(void, mono_jit_cleanup, (MonoDomain * domain))                                                                \
    X(MonoDomain*, mono_jit_init, (const char* file))                                                               \
    X(MonoDomain*, mono_jit_init_version, (const char* domainName, const char* runtimeVersion))                     \
    X(int32_t, mono_jit_exec, (MonoDomain * domain, MonoAssembly * assembly, int32_t argc, char** argv))            \
    X(MonoClass*, mono_class_from_name, (MonoImage * image, const char* nameSpace, const char* name))               \
    X(MonoAssembly*, mono_domain_assembly_open, (MonoDomain * domain, const char* name))                            \
    X(MonoDomain*, mono_domain_create_appdomain, (char* friendlyName, char* configurationFile))                     \
    X(void, mono_domain_unload, (MonoDomain * domain))                                                              \
    X(MonoObject*, mono_object_new, (MonoDomain * domain, MonoClass * klass))                                       \
    X(void, mono_runtime_object_init, (MonoObject * object))                                                        \
    X(MonoObject*, mono_runtime_invoke, (MonoMethod * method, void* object, void** params, MonoObject** exception)) \
    X(void, mono_field_set_value, (MonoObject * object, MonoClassField * field, void* value))                       \
    X(void, mono_field_get_value, (MonoObject * object, MonoClassField * field, void* value))                       \
    X(uint32_t, mono_field_get_offset, (MonoClassField * field))                                                    \
    X(MonoClassField*, mono_class_get_fields, (MonoClass * klass, void** iterator))                                 \
    X(MonoMethod*, mono_class_get_methods, (MonoClass * klass, void** iterator))                                    \
    X(MonoDomain*, mono_domain_get, ())                                                                             \
    X(MonoDomain*, mono_get_root_domain, ())                                                                        \
    X(int32_t, mono_domain_get_id, (MonoDomain * domain))                                                           \
    X(void, mono_assembly_foreach, (MonoAssemblyVisitor visitor, void* userData))                                   \
    X(void, mono_image_close, (MonoImage * image))                                                                  \
    X(void, mono_quarn_socket_security_enabled_set, (mono_bool enabled))                                            \
    X(const char*, mono_image_get_name, (MonoImage * image))                                                        \
    X(MonoClass*, mono_get_object_class, ())                                                                        \
    X(void, mono_set_signal_chaining, (mono_bool chain))                                                            \
    X(void, mono_set_commandline_arguments, (int32_t argc, const char** argv, const char* baseFolder))              \
    X(uint16_t*, mono_string_to_utf16, (MonoString * string))                                                      \
    X(const char*, mono_field_get_name, (MonoClassField * field))                                                   \
    X(MonoType*, mono_field_get_type, (MonoClassField * field))                                                     \
    X(int32_t, mono_type_get_type, (MonoType * type))                                                               \
    X(const char*, mono_method_get_name, (MonoMethod * method))                                                     \
    X(MonoImage*, mono_assembly_get_image, (MonoAssembly * assembly))                                               \
    X(MonoClass*, mono_method_get_class, (MonoMethod * method))                                                     \
    X(MonoClass*, mono_object_get_class, (MonoObject * object))                                                     \
    X(mono_bool, mono_class_is_valuetype, (MonoClass * klass))                                                      \
    X(uint32_t, mono_signature_get_param_count, (MonoMethodSignature * signature))                                  \
    X(char*, mono_string_to_utf8, (MonoString * string))                                                            \
    X(MonoString*, mono_string_new_wrapper, (const char* text))                                                     \
    X(MonoString*, mono_string_from_utf16, (uint16_t * text))                                                      \
    X(MonoClass*, mono_class_get_parent, (MonoClass * klass))                                                       \
    X(const char*, mono_class_get_namespace, (MonoClass * klass))                                                   \
    X(mono_bool, mono_class_is_subclass_of, (MonoClass * klass, MonoClass * baseClass, mono_bool checkInterfaces))  \
    X(const char*, mono_class_get_name, (MonoClass * klass))                                                        \
    X(char*, mono_type_get_name, (MonoType * type))                                                                 \
    X(MonoClass*, mono_type_get_class, (MonoType * type))                                                           \
    X(MonoException*, mono_exception_from_name_msg,                                                                 \
      (MonoImage * image, const char* nameSpace, const char* name, const char* message))                            \
    X(void, mono_raise_exception, (MonoException * exception))                                                      \
    X(MonoClass*, mono_get_exception_class, ())                                                                     \
    X(MonoClass*, mono_get_array_class, ())                                                                         \
    X(MonoClass*, mono_get_string_class, ())                                                                        \
    X(MonoClass*, mono_get_boolean_class, ())                                                                       \
    X(MonoClass*, mono_get_byte_class, ())                                                                          \
    X(MonoClass*, mono_get_char_class, ())                                                                          \
    X(MonoClass*, mono_get_int16_class, ())                                                                         \
    X(MonoClass*, mono_get_int32_class, ())                                                                         \
    X(MonoClass*, mono_get_int64_class, ())                                                                         \
    X(MonoClass*, mono_get_single_class, ())                                                                        \
    X(MonoClass*, mono_get_double_class, ())                                                                        \
    X(MonoArray*, mono_array_new, (MonoDomain * domain, MonoClass * elementClass, uintptr_t count))                 \
    X(MonoArray*, mono_array_new_full,                                                                              \
      (MonoDomain * domain, MonoClass * arrayClass, uintptr_t * lengths, intptr_t * lowerBounds))                   \
    X(MonoClass*, mono_array_class_get, (MonoClass * elementClass, uint32_t rank))                                  \
    X(int32_t, mono_class_array_element_size, (MonoClass * klass))                                                  \
    X(MonoReflectionType*, mono_type_get_object, (MonoDomain * domain, MonoType * type))                            \
    X(MonoThread*, mono_thread_attach, (MonoDomain * domain))                                                       \
    X(void, mono_thread_detach, (MonoThread * thread))                                                              \
    X(void, mono_thread_exit, ())                                                                                   \
    X(MonoThread*, mono_thread_current, ())                                                                         \
    X(void, mono_thread_set_main, (MonoThread * thread))                                                            \
    X(void, mono_set_find_plugin_callback, (MonoFindPluginCallback callback))                                       \
    X(void, mono_security_enable_core_clr, ())                                                                      \
    X(void, mono_security_set_core_clr_platform_callback, (MonoCoreClrPlatformCallback callback))                   \
    X(int32_t, mono_runtime_unhandled_exception_policy_get, ())                                                     \
    X(void, mono_runtime_unhandled_exception_policy_set, (int32_t policy))                                          \
    X(MonoClass*, mono_class_get_nesting_type, (MonoClass * klass))                                                 \
    X(MonoVTable*, mono_class_vtable, (MonoDomain * domain, MonoClass * klass))                                     \
    X(MonoReflectionMethod*, mono_method_get_object, (MonoDomain * domain, MonoMethod * method, MonoClass * klass)) \
    X(MonoMethodSignature*, mono_method_signature, (MonoMethod * method))                                           \
    X(MonoType*, mono_signature_get_params, (MonoMethodSignature * signature, void** iterator))                     \
    X(MonoType*, mono_signature_get_return_type, (MonoMethodSignature * signature))                                 \
    X(MonoType*, mono_class_get_type, (MonoClass * klass))                                                          \
    X(void, mono_set_ignore_version_and_key_when_finding_assemblies_already_loaded, (mono_bool ignore))             \
    X(void, mono_debug_init, (int32_t format))                                                                      \
    X(void, mono_debug_open_image_from_memory, (MonoImage * image, const uint8_t* contents, int32_t size))          \
    X(uint32_t, mono_field_get_flags, (MonoClassField * field))                                                     \
    X(MonoImage*, mono_image_open_from_data_full,                                                                   \
      (char* data, uint32_t length, mono_bool needCopy, int32_t* status, mono_bool referenceOnly))                  \
    X(MonoImage*, mono_image_open_from_data_with_name,                                                              \
      (char* data, uint32_t length, mono_bool needCopy, int32_t* status, mono_bool referenceOnly, const char* name)) \
    X(MonoAssembly*, mono_assembly_load_from, (MonoImage * image, const char* fileName, int32_t* status))           \
    X(mono_bool, mono_assembly_fill_assembly_name, (MonoImage * image, MonoAssemblyName * name))                    \
    X(char*, mono_stringify_assembly_name, (MonoAssemblyName * name))                                               \
    X(mono_bool, mono_assembly_name_parse, (const char* text, MonoAssemblyName* name))                              \
    X(MonoAssembly*, mono_assembly_loaded, (MonoAssemblyName * name))                                               \
    X(MonoObject*, mono_value_box, (MonoDomain * domain, MonoClass * klass, void* value))                           \
    X(MonoImage*, mono_class_get_image, (MonoClass * klass))                                                        \
    X(mono_bool, mono_signature_is_instance, (MonoMethodSignature * signature))                                     \
    X(MonoMethod*, mono_method_get_last_managed, ())                                                                \
    X(MonoClass*, mono_get_enum_class, ())                                                                          \
    X(MonoType*, mono_class_get_byref_type, (MonoClass * klass))                                                    \
    X(void, mono_field_static_get_value, (MonoVTable * vtable, MonoClassField * field, void* value))                \
    X(void, mono_quarn_set_embeddinghostname, (const char* name))                                                   \
    X(void, mono_set_assemblies_path, (const char* path))                                                           \
    X(uint32_t, mono_gchandle_new, (MonoObject * object, mono_bool pinned))                                         \
    X(MonoObject*, mono_gchandle_get_target, (uint32_t handle))                                                     \
    X(uint32_t, mono_gchandle_new_weakref, (MonoObject * object, mono_bool trackResurrection))                      \
    X(mono_bool, mono_gchandle_is_in_domain, (uint32_t handle, MonoDomain * domain))                                \
    X(MonoReflectionAssembly*, mono_assembly_get_object, (MonoDomain * domain, MonoAssembly * assembly))            \
    X(void, mono_gchandle_free, (uint32_t handle))                                                                  \
    X(MonoProperty*, mono_class_get_properties, (MonoClass * klass, void** iterator))                               \
    X(MonoMethod*, mono_property_get_get_method, (MonoProperty * property))                                         \
    X(MonoObject*, mono_object_new_alloc_specific, (MonoVTable * vtable))                                           \
    X(MonoObject*, mono_object_new_specific, (MonoVTable * vtable))                                                 \
    X(void, mono_gc_collect, (int32_t generation))                                                                  \
    X(int32_t, mono_gc_max_generation, ())                                                                          \
    X(int64_t, mono_gc_get_used_size, ())                                                                           \
    X(int64_t, mono_gc_get_heap_size, ())                                                                           \
    X(MonoAssembly*, mono_image_get_assembly, (MonoImage * image))                                                  \
    X(MonoAssembly*, mono_assembly_open, (const char* fileName, int32_t* status))                                   \
    X(mono_bool, mono_class_is_enum, (MonoClass * klass))                                                           \
    X(MonoType*, mono_class_enum_basetype, (MonoClass * klass))                                                     \
    X(int32_t, mono_class_instance_size, (MonoClass * klass))                                                       \
    X(uint32_t, mono_object_get_size, (MonoObject * object))                                                        \
    X(const char*, mono_image_get_filename, (MonoImage * image))                                                    \
    X(MonoAssembly*, mono_assembly_load_from_full,                                                                  \
      (MonoImage * image, const char* fileName, int32_t* status, mono_bool referenceOnly))                          \
    X(MonoClass*, mono_class_get_interfaces, (MonoClass * klass, void** iterator))                                  \
    X(void, mono_assembly_close, (MonoAssembly * assembly))                                                         \
    X(MonoProperty*, mono_class_get_property_from_name, (MonoClass * klass, const char* name))                      \
    X(MonoMethod*, mono_class_get_method_from_name, (MonoClass * klass, const char* name, int32_t parameterCount))  \
    X(MonoClass*, mono_class_from_mono_type, (MonoType * type))                                                     \
    X(mono_bool, mono_domain_set, (MonoDomain * domain, mono_bool force))                                           \
    X(void, mono_thread_push_appdomain_ref, (MonoDomain * domain))                                                  \
    X(void, mono_thread_pop_appdomain_ref, ())                                                                      \
    X(int32_t, mono_runtime_exec_main, (MonoMethod * method, MonoArray * arguments, MonoObject * *exception))       \
    X(MonoImage*, mono_get_corlib, ())                                                                              \
    X(MonoClassField*, mono_class_get_field_from_name, (MonoClass * klass, const char* name))                       \
    X(uint32_t, mono_class_get_flags, (MonoClass * klass))                                                          \
    X(uint32_t, mono_parse_default_optimizations, (const char* options))                                            \
    X(void, mono_set_defaults, (int32_t verboseLevel, uint32_t optimizations))                                      \
    X(void, mono_set_dirs, (const char* assemblyFolder, const char* configurationFolder))                           \
    X(void, mono_jit_parse_options, (int32_t argc, char** argv))                                                    \
    X(void*, mono_object_unbox, (MonoObject * object))                                                              \
    X(MonoObject*, mono_custom_attrs_get_attr, (MonoCustomAttrInfo * info, MonoClass * attributeClass))            \
    X(mono_bool, mono_custom_attrs_has_attr, (MonoCustomAttrInfo * info, MonoClass * attributeClass))              \
    X(MonoCustomAttrInfo*, mono_custom_attrs_from_field, (MonoClass * klass, MonoClassField * field))               \
    X(MonoCustomAttrInfo*, mono_custom_attrs_from_method, (MonoMethod * method))                                    \
    X(MonoCustomAttrInfo*, mono_custom_attrs_from_class, (MonoClass * klass))                                       \
    X(void, mono_custom_attrs_free, (MonoCustomAttrInfo * info))                                                    \
    X(void, g_free, (void* memory))

// Resolved after the list above, the same way and just as required: the runtime's collector is
// generational and moves young objects, so a reference the engine stores by hand into a managed
// array or object (an array of wrappers, a record holding an object) must go through its write
// barrier, or the collector can miss it and leave the slot dangling.
#define QUARN_MONO_WRITE_BARRIER_ENTRY_POINTS(X)                                                                     \
    X(void, mono_gc_wbarrier_set_arrayref, (MonoArray * array, void* slot, MonoObject* value))                      \
    X(void, mono_gc_wbarrier_generic_store, (void* slot, MonoObject* value))                                        \
    X(void, mono_gc_wbarrier_value_copy, (void* destination, void* source, int32_t count, MonoClass* klass))

// Resolved last and optional: a runtime library without them still loads, their slots stay null,
// and engine code checks a slot before it calls through it. What they give: an exception that
// nothing handles on a script's own thread is logged and ends that thread instead of the process
// (ScriptThreadExceptions in the player); script callbacks called through a native thunk per
// method instead of the runtime's invoke (ManagedMethodThunk), which they fall back to without it;
// internal calls bound without the wrapper's collector-state switch (RegisterInternalCallTable);
// the engine's waits letting a collection run on under a cooperative suspension mode
// (RuntimeBlockingRegions: the thread's registration and the two state switches); and whether a
// faulting address is managed code (the player's crash filter, in front of the runtime's handler).
#define QUARN_MONO_OPTIONAL_ENTRY_POINTS(X)                                                                          \
    X(void, mono_install_unhandled_exception_hook, (MonoUnhandledExceptionHook hook, void* userData))               \
    X(char*, mono_thread_get_name_utf8, (MonoThread * thread))                                                      \
    X(mono_bool, mono_thread_is_foreign, (MonoThread * thread))                                                     \
    X(void*, mono_method_get_unmanaged_thunk, (MonoMethod * method))                                                \
    X(void, mono_dangerous_add_raw_internal_call, (const char* name, const void* function))                         \
    X(void*, mono_thread_info_current_unchecked, ())                                                                \
    X(void*, mono_threads_enter_gc_safe_region, (void** stackMarker))                                               \
    X(void, mono_threads_exit_gc_safe_region, (void* cookie, void** stackMarker))                                   \
    X(void*, mono_threads_enter_gc_unsafe_region, (void** stackMarker))                                             \
    X(void, mono_threads_exit_gc_unsafe_region, (void* cookie, void** stackMarker))                                 \
    X(void*, mono_jit_info_table_find, (MonoDomain * domain, void* address))

// One global function pointer per name, spelled as the runtime spells it, so that engine code
// reads like calls into the runtime. Null while the library is not loaded.
#define QUARN_DECLARE_MONO_SLOT(result, name, parameters) extern result(*name) parameters;
// For mono_object_get_class this gives "extern MonoClass*(*mono_object_get_class)(MonoObject *
// object);". The library is matched by name alone, so nothing compares these signatures with the
// real functions: a wrong parameter or result type compiles, resolves and then breaks at the call.
// The pointers also have no fallback, so a call through one that is still null crashes. Code that
// may run without the library should ask AreMonoEntryPointsLoaded first, and for an optional
// function test the pointer itself.
QUARN_MONO_ENTRY_POINTS(QUARN_DECLARE_MONO_SLOT)
QUARN_MONO_WRITE_BARRIER_ENTRY_POINTS(QUARN_DECLARE_MONO_SLOT)
QUARN_MONO_OPTIONAL_ENTRY_POINTS(QUARN_DECLARE_MONO_SLOT)
#undef QUARN_DECLARE_MONO_SLOT

enum
{
    // The runtime's entry points proper.
    kMonoEntryPointCount = 155,
    // Those and the write barriers after them: every slot the loader requires.
    kMonoResolvedEntryPointCount = kMonoEntryPointCount + 3,
    // The optional ones, resolved when the library has them.
    kMonoOptionalEntryPointCount = 11
};

// The exported names in slot order, the write barriers last.
extern const char* const kMonoEntryPointNames[kMonoResolvedEntryPointCount];
// Has its own index range, from 0 for mono_install_unhandled_exception_hook to 10 for
// mono_jit_info_table_find. The count must equal the number of lines in the optional list, just as
// 155 and 3 must equal those of the other two. A count that is too high leaves null names at the
// end of the table.
extern const char* const kMonoOptionalEntryPointNames[kMonoOptionalEntryPointCount];

// The slot of name i, for filling the table from a library by name.
void** GetMonoEntryPointSlot(int index);
// The slot that goes with kMonoOptionalEntryPointNames at the same index. Both getters return null
// for an index out of range, which is different from a slot that is merely empty: there the
// returned address is valid and the pointer stored at it is null.
void** GetMonoOptionalEntryPointSlot(int index);

// Every slot, the optional ones too, back to null.
void ClearMonoEntryPoints();

// True while the slots hold a loaded runtime (g_free is set only when every slot is).
bool AreMonoEntryPointsLoaded();

// The runtime's image-open status that means success.
enum
{
    // To be compared with the value written through the int32_t status pointer that the image and
    // assembly opening functions above take. Since success is 0, a status variable that starts out
    // as 0 looks like success until the call has written to it, so the returned pointer is worth
    // checking too.
    kMonoImageOpenOK = 0
};
