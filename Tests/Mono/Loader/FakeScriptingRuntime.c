// A stand-in for the scripting runtime library in the loader's tests. The start-up calls append
// what they were given to one text, which the test reads through quarn_fake_runtime_calls; the
// root domain is never created, so a start ends right after mono_jit_init_version.

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static char gCalls[1 << 16];

static void Record(const char* format, ...)
{
    const size_t used = strlen(gCalls);
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(gCalls + used, sizeof(gCalls) - used, format, arguments);
    va_end(arguments);
}

const char* quarn_fake_runtime_calls(void)
{
    return gCalls;
}

void quarn_fake_runtime_reset(void)
{
    gCalls[0] = '\0';
}

void mono_set_dirs(const char* assemblyFolder, const char* configurationFolder)
{
    Record("mono_set_dirs(%s, %s)\n", assemblyFolder, configurationFolder);
}

void mono_set_assemblies_path(const char* path)
{
    Record("mono_set_assemblies_path(%s)\n", path);
}

void mono_set_signal_chaining(int32_t chain)
{
    Record("mono_set_signal_chaining(%d)\n", chain);
}

void mono_set_commandline_arguments(int32_t argc, const char** argv, const char* baseFolder)
{
    Record("mono_set_commandline_arguments(%d, %s", argc, argv == NULL ? "null" : "[");
    for (int32_t index = 0; argv != NULL && index < argc; ++index)
        Record("%s<%s>", index == 0 ? "" : " ", argv[index]);
    Record("%s, %s)\n", argv == NULL ? "" : "]", baseFolder == NULL ? "null" : baseFolder);
}

void mono_debug_init(int32_t format)
{
    Record("mono_debug_init(%d)\n", format);
}

void* mono_jit_init_version(const char* domainName, const char* runtimeVersion)
{
    Record("mono_jit_init_version(%s, %s)\n", domainName, runtimeVersion);
    return NULL;
}
