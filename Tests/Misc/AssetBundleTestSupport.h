#pragma once

// Shared by the asset-bundle tests: bundles written by the project's serialized-file writer and
// packed into web streams by its packer, downloads fed from memory, and a fixture with the engine,
// a persistent manager and a download cache in a temporary folder.
//
// The bundle of a tag T has two files:
//   "<prefix>T" (prefix "CustomAssetBundle-" or "BuildPlayer-"), first in directory order:
//     1 the AssetBundle (left out on request), 2 TextAsset "Hero", 3 MonoScript "Hero",
//     4 TextAsset "Weapon";
//   "<prefix>T.sharedAssets": 1 TextAsset "Level", 2 TextAsset "Extra".
// Each text asset's text is "<its name> <T>". The bundle's preload table is
// [Hero, Level, Hero script, Weapon, Extra]; its container holds "hero" -> Hero (slice 0, 2),
// "hero" -> the Hero script (slice 2, 1), "weapon" -> Weapon (slice 3, 2) and "level" -> Level
// (slice 1, 1); its main asset is Weapon (slice 3, 2).

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Tests/Misc/LevelTestSupport.h"
#include "Tests/Misc/WebStreamTestSupport.h"

class AssetBundle;
class TextAsset;
class WWW;

namespace bundletest
{
typedef std::vector<std::pair<std::string, std::vector<uint8_t>>> NamedFiles;

struct BundleOptions
{
    std::string prefix = "CustomAssetBundle-";
    bool withBundleObject = true;
    // The class of the second "Hero" (MonoScript: another class under the same name).
    int32_t heroScriptClassID = ClassID::MonoScript;
};

// The layout version 1 of the bundle class stored: a container of bare references, a bare main
// asset, no preload table. Registered by RegisterOldAssetBundle (a fixture's GetMoreClasses).
class OldAssetBundle : public NamedObject
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(OldAssetBundle, NamedObject, 175)
    QUARN_DECLARE_TRANSFER()
public:
    OldAssetBundle(ObjectAllocator& allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}

    std::multimap<std::string, PPtr<Object>> m_Container;
    PPtr<Object> m_MainAsset;
};
void RegisterOldAssetBundle();

// A file whose object 1 is a version-1 bundle listing the text assets "A" (2) and "B" (3) of the
// file: "x" -> A, "x" -> B, "yy" -> B, main asset A.
std::vector<uint8_t> MakeVersionOneBundleFile();

// The local IDs of the bundle's objects in its two files.
enum
{
    kBundleLocalID = 1,
    kHeroLocalID = 2,
    kHeroScriptLocalID = 3,
    kWeaponLocalID = 4,
    kLevelLocalID = 1,
    kExtraLocalID = 2,
};

std::string FirstFileName(const std::string& tag, const BundleOptions& options = BundleOptions());
std::string SharedFileName(const std::string& tag, const BundleOptions& options = BundleOptions());
// The text of a text asset of the bundle.
std::string AssetText(const std::string& name, const std::string& tag);
// The text asset's text, or "" for null.
std::string TextOf(Object* object);

class AssetBundleTest : public leveltest::LevelTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The bundle's two files, serialized.
    NamedFiles MakeBundleFiles(const std::string& tag, const BundleOptions& options = BundleOptions());
    // The files packed into one web stream.
    static std::vector<uint8_t> PackFiles(const NamedFiles& files);
    std::vector<uint8_t> PackBundle(const std::string& tag, const BundleOptions& options = BundleOptions());

    // A finished download of the bytes (held by the fixture until tear-down).
    webstreamtest::MemoryWWW& Download(const std::string& url, const std::vector<uint8_t>& bytes);
    // ExtractAssetBundle of a finished download of the bundle.
    AssetBundle* ExtractBundle(const std::string& url, const std::string& tag,
                               const BundleOptions& options = BundleOptions());

    // The instance ID of a file's object, as the persistent manager names it.
    int32_t IDOf(const std::string& file, int32_t localID);

    std::string m_CacheRoot;
    std::vector<WWW*> m_Downloads;
};
} // namespace bundletest
