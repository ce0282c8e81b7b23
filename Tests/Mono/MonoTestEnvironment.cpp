/*
 * Starts the scripting runtime for the test process and loads managed test assemblies into it on
 * request. Registering the environment during static initialisation makes the test framework run
 * its setup before the first test; the setup points the player at the test data folder and then
 * loads the runtime from there. Assemblies can be loaded only after that, and their images are
 * kept in a map for the life of the process.
 */
#include "Tests/Mono/MonoTestEnvironment.h"

#include <map>
#include <vector>

#include "PlatformDependent/Linux/FileUtilities.h"
#include "PlatformDependent/LinuxPlayer/FatalError.h"
#include "PlatformDependent/LinuxPlayer/ScriptingRuntimeLoader.h"
#include "Runtime/Misc/PlayerLifecycle.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Utilities/PathNameUtility.h"

// The runtime keeps memory until the process ends, by design.
extern "C" const char* __asan_default_options()
{
    // AddressSanitizer looks this function up by name at startup. Only the leak report is switched
    // off; its other checks stay on.
    return "detect_leaks=0";
}

namespace
{
::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new MonoTestEnvironment);

std::string TestExecutablePath()
{
    // The data folder of an executable "X" is "X_Data".
    const std::string data = QUARN_MONO_TEST_DATA_FOLDER;
    // Cuts the last five characters, so "out/Tests_Data" gives "out/Tests". The macro's value
    // therefore has to end in "_Data".
    return data.substr(0, data.size() - std::string("_Data").size());
}

// Images by file name.
std::map<std::string, MonoImage*>& LoadedImages()
{
    static std::map<std::string, MonoImage*> s_Loaded;
    return s_Loaded;
}
} // namespace

void MonoTestEnvironment::SetUp()
{
    PlayerPlatformServices& services = GetPlayerPlatformServices();
    // A path function installed earlier is kept, and the assertion below then shows whether it
    // leads to the same folder.
    if (services.getExecutablePath == nullptr)
        services.getExecutablePath = TestExecutablePath;
    ASSERT_EQ(GetDataFolder(), GetPlayerDataFolder()) << "another data folder was found first";

    const std::string data = GetDataFolder();
    const std::vector<std::string> searchFolders = {JoinPaths(data, "Managed"), JoinPaths(data, "Mono")};
    ASSERT_TRUE(LoadScriptingRuntime(searchFolders, JoinPaths(data, "Mono/etc"), JoinPaths(data, "Mono/mono.so")))
        << GetErrorDetailText();
}

std::string MonoTestEnvironment::GetDataFolder()
{
    return QUARN_MONO_TEST_DATA_FOLDER;
}

std::string MonoTestEnvironment::GetManagedFolder()
{
    return JoinPaths(GetDataFolder(), "Managed");
}

MonoImage* MonoTestEnvironment::LoadTestAssembly(const char* fileName)
{
    std::map<std::string, MonoImage*>& loaded = LoadedImages();
    const auto found = loaded.find(fileName);
    if (found != loaded.end())
        return found->second;

    const std::string path = JoinPaths(GetManagedFolder(), fileName);
    std::string contents;
    // An empty file counts as unreadable, so there is at least one byte to open an image from.
    if (!ReadFileToString(contents, path) || contents.empty())
    {
        ADD_FAILURE() << "cannot read " << path;
        return nullptr;
    }
    int32_t status = 0;
    // The runtime copies the bytes; contents may go.
    MonoImage* image =
        mono_image_open_from_data_full(&contents[0], static_cast<uint32_t>(contents.size()), 1, &status, 0);
    if (image == nullptr || status != kMonoImageOpenOK)
    {
        ADD_FAILURE() << "cannot open the image of " << path << " (status " << status << ")";
        return nullptr;
    }
    std::string symbols;
    // Symbols are optional: a missing or empty file is passed over without a failure. They are
    // registered before the assembly is loaded from the image.
    if (ReadFileToString(symbols, path + ".mdb") && !symbols.empty())
        mono_debug_open_image_from_memory(image, reinterpret_cast<const uint8_t*>(symbols.data()),
                                          static_cast<int32_t>(symbols.size()));
    MonoAssembly* assembly = mono_assembly_load_from_full(image, path.c_str(), &status, 0);
    if (assembly == nullptr || status != kMonoImageOpenOK)
    {
        ADD_FAILURE() << "cannot load the assembly " << path << " (status " << status << ")";
        return nullptr;
    }
    // When the runtime had the assembly already it keeps its own image and closes this one.
    MonoImage* assemblyImage = mono_assembly_get_image(assembly);
    // Only a complete load is remembered, under the name as the caller wrote it. A file that
    // failed is tried again, and reported again, at the next request.
    loaded[fileName] = assemblyImage;
    return assemblyImage;
}
