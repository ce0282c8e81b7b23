/*
 * Builds asset bundles as bytes in memory and turns them into finished downloads for the tests.
 * ExtractBundle runs the whole path: MakeBundleFiles serializes live objects into two files,
 * PackFiles joins them into one web stream, Download delivers the bytes, and ExtractAssetBundle
 * reads the bundle out of them. The objects behind a file are deleted once it is written, so a
 * test gets them back only by loading. The two file names come from FirstFileName and
 * SharedFileName, which also supply the reference from the first file to the second. SetUp must
 * run before a download or an ID lookup, and TearDown gives back the downloads collected in
 * m_Downloads.
 */
#include "Tests/Misc/AssetBundleTestSupport.h"

#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/AssetBundleUtility.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/DownloadCache.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/WWW.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TextAsset.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"
#include "Tools/SerializedFileWriter/WebStreamPacker.h"

namespace bundletest
{
QUARN_IMPLEMENT_OBJECT_CLASS(OldAssetBundle)

template<class TransferFunction>
void OldAssetBundle::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Marks the fields below as layout version 1, which is how a reader can tell them from the
    // current layout at version 2.
    transfer.SetFieldVersion(1);
    transfer.Transfer(m_Container, "m_Container");
    transfer.Transfer(m_MainAsset, "m_MainAsset");
}

QUARN_IMPLEMENT_TRANSFER(OldAssetBundle)

void RegisterOldAssetBundle()
{
    OldAssetBundle::RegisterClass();
}

std::vector<uint8_t> MakeVersionOneBundleFile()
{
    // Creates the objects only as a source for the writer; the references in the bundle are their
    // instance IDs, which the file replaces with local ones.
    OldAssetBundle* old = static_cast<OldAssetBundle*>(CreateObjectOfClass(OldAssetBundle::kClassID));
    TextAsset* a = static_cast<TextAsset*>(CreateObjectOfClass(ClassID::TextAsset));
    TextAsset* b = static_cast<TextAsset*>(CreateObjectOfClass(ClassID::TextAsset));
    a->SetName("A");
    a->SetScriptText("A");
    b->SetName("B");
    b->SetScriptText("B");
    old->SetName("old");
    old->m_Container.insert({"x", PPtr<Object>(a->GetInstanceID())});
    // A multimap puts an equal key after those already there, so "x" lists A before B, an order
    // the tests rely on.
    old->m_Container.insert({"x", PPtr<Object>(b->GetInstanceID())});
    old->m_Container.insert({"yy", PPtr<Object>(b->GetInstanceID())});
    old->m_MainAsset = PPtr<Object>(a->GetInstanceID());
    // Stored as the bundle class's own older layout.
    TypeTree stored;
    GenerateTypeTree(*old, stored, kReferencesInFileForm);
    // Renames the root type, since the tree was generated from OldAssetBundle and would otherwise
    // name that class.
    stored.m_TypeName = "AssetBundle";

    SerializedFileWriter writer;
    // Stores the object under the class ID of AssetBundle instead of its own 175, so loading the
    // file creates the current class and has to convert the old data.
    EXPECT_TRUE(writer.AddObjectAs(*old, 1, ClassID::AssetBundle, ClassID::AssetBundle));
    writer.SetTypeTree(ClassID::AssetBundle, stored);
    EXPECT_TRUE(writer.AddObject(*a, 2));
    EXPECT_TRUE(writer.AddObject(*b, 3));
    std::vector<uint8_t> file;
    EXPECT_TRUE(writer.WriteToVector(file));
    // Deleted only after WriteToVector, because the writer was handed references to these objects.
    for (Object* object : std::vector<Object*>{old, a, b})
        DeleteObject(object);
    return file;
}

std::string FirstFileName(const std::string& tag, const BundleOptions& options)
{
    return options.prefix + tag;
}

std::string SharedFileName(const std::string& tag, const BundleOptions& options)
{
    return options.prefix + tag + ".sharedAssets";
}

std::string AssetText(const std::string& name, const std::string& tag)
{
    return name + " " + tag;
}

std::string TextOf(Object* object)
{
    // An object of another class gives an empty text too, so a wrong asset shows up as a failed
    // comparison and not as a crash.
    TextAsset* asset = DynamicObjectCast<TextAsset>(object);
    return asset != nullptr ? std::string(asset->GetScript().c_str()) : std::string();
}

void AssetBundleTest::SetUp()
{
    LevelTest::SetUp();
    RegisterStandardTransferConversions();
    StartPersistentManager();
    m_CacheRoot = m_Root + "/Cache";
    // The caching manager goes before the cache root changes, here and in TearDown, so that none
    // carries on with a root from another test.
    DestroyCachingManager();
    SetCacheRootOverride(m_CacheRoot);
}

void AssetBundleTest::TearDown()
{
    // Gives back the reference that Download took with Retain.
    for (WWW* download : m_Downloads)
        download->Release();
    m_Downloads.clear();
    // Removes a factory that a test may have installed, so it can't reach the next test.
    WWW::SetFactory(nullptr);
    DeletePreloadManager();
    LevelTest::TearDown();
    DestroyCachingManager();
    SetCacheRootOverride(std::string());
}

// Creates the six objects, writes them to two files and deletes them again. The result keeps the
// first file at index 0, and PackFiles keeps that order.
NamedFiles AssetBundleTest::MakeBundleFiles(const std::string& tag, const BundleOptions& options)
{
    // The class passed in must be TextAsset or derive from it, because the cast is unchecked.
    auto makeText = [&tag](int32_t classID, const char* name) {
        TextAsset* asset = static_cast<TextAsset*>(CreateObjectOfClass(classID));
        asset->SetName(name);
        asset->SetScriptText(AssetText(name, tag));
        return asset;
    };
    TextAsset* hero = makeText(ClassID::TextAsset, "Hero");
    TextAsset* heroScript = makeText(options.heroScriptClassID, "Hero");
    TextAsset* weapon = makeText(ClassID::TextAsset, "Weapon");
    TextAsset* level = makeText(ClassID::TextAsset, "Level");
    TextAsset* extra = makeText(ClassID::TextAsset, "Extra");

    AssetBundle* bundle = static_cast<AssetBundle*>(CreateObjectOfClass(ClassID::AssetBundle));
    bundle->SetName(tag.c_str());
    // The slices below index this table: (0, 2) is Hero and Level, (2, 1) the Hero script, (3, 2)
    // Weapon and Extra. Reordering it changes what each asset preloads.
    bundle->SetPreloadTable({hero->GetInstanceID(), level->GetInstanceID(), heroScript->GetInstanceID(),
                             weapon->GetInstanceID(), extra->GetInstanceID()});
    bundle->AddAsset("Hero", AssetInfo(0, 2, hero->GetInstanceID()));
    // Differs from "Hero" in case only, so both entries land under the one key "hero".
    bundle->AddAsset("hero", AssetInfo(2, 1, heroScript->GetInstanceID()));
    bundle->AddAsset("Weapon", AssetInfo(3, 2, weapon->GetInstanceID()));
    bundle->AddAsset("Level", AssetInfo(1, 1, level->GetInstanceID()));
    bundle->SetMainAsset(AssetInfo(3, 2, weapon->GetInstanceID()));

    NamedFiles files;
    SerializedFileWriter first;
    // The local IDs are given explicitly, so leaving the bundle out doesn't shift those of the
    // other objects.
    if (options.withBundleObject)
    {
        EXPECT_TRUE(first.AddObject(*bundle, kBundleLocalID));
    }
    EXPECT_TRUE(first.AddObject(*hero, kHeroLocalID));
    EXPECT_TRUE(first.AddObject(*heroScript, kHeroScriptLocalID));
    EXPECT_TRUE(first.AddObject(*weapon, kWeaponLocalID));
    FileIdentifier shared;
    // Must equal the name the second file gets below, or the references to Level and Extra lead
    // nowhere.
    shared.pathName = SharedFileName(tag, options);
    const int32_t sharedFileID = first.AddExternalRef(shared);
    // Level and Extra aren't in this file, so the writer has to be told which external file and
    // local ID their instance IDs stand for.
    first.MapExternalObject(level->GetInstanceID(), sharedFileID, kLevelLocalID);
    first.MapExternalObject(extra->GetInstanceID(), sharedFileID, kExtraLocalID);
    files.emplace_back(FirstFileName(tag, options), std::vector<uint8_t>());
    EXPECT_TRUE(first.WriteToVector(files.back().second));

    SerializedFileWriter second;
    // Local IDs count per file, so 1 and 2 are used again here without a clash.
    EXPECT_TRUE(second.AddObject(*level, kLevelLocalID));
    EXPECT_TRUE(second.AddObject(*extra, kExtraLocalID));
    files.emplace_back(SharedFileName(tag, options), std::vector<uint8_t>());
    EXPECT_TRUE(second.WriteToVector(files.back().second));

    for (Object* object : std::vector<Object*>{bundle, hero, heroScript, weapon, level, extra})
        DeleteObject(object);
    return files;
}

std::vector<uint8_t> AssetBundleTest::PackFiles(const NamedFiles& files)
{
    WebStreamPacker packer;
    for (const auto& file : files)
        packer.AddFile(file.first, file.second);
    return webstreamtest::Pack(packer);
}

std::vector<uint8_t> AssetBundleTest::PackBundle(const std::string& tag, const BundleOptions& options)
{
    return PackFiles(MakeBundleFiles(tag, options));
}

webstreamtest::MemoryWWW& AssetBundleTest::Download(const std::string& url, const std::vector<uint8_t>& bytes)
{
    webstreamtest::MemoryWWW* download = new webstreamtest::MemoryWWW(url, false, 0);
    // This reference keeps the download alive until TearDown; the returned C++ reference must not
    // be used after that.
    download->Retain();
    m_Downloads.push_back(download);
    download->Deliver(bytes, 65536, true);
    download->WaitUntilDone();
    return *download;
}

AssetBundle* AssetBundleTest::ExtractBundle(const std::string& url, const std::string& tag,
                                            const BundleOptions& options)
{
    return ExtractAssetBundle(Download(url, PackBundle(tag, options)));
}

int32_t AssetBundleTest::IDOf(const std::string& file, int32_t localID)
{
    return GetManager().GetInstanceIDForLocalID(file, localID);
}
} // namespace bundletest
