/*
 * Turns a finished download into a bundle in stages: wait for the data, check the stream and its
 * file list, register the files, find or make the index object, then tie stream and bundle
 * together. The tests that can turn a download away come before registration, so a failure there
 * leaves nothing to undo. After registration one failure path remains, and it unloads the files
 * itself. The stream remembers the bundle's instance ID, which is how a repeated call finds the
 * earlier result.
 */
#include "Runtime/Misc/AssetBundleUtility.h"

#include <string>

#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/URLUtility.h"
#include "Runtime/Misc/WWW.h"
#include "Runtime/Misc/WWWCached.h"
#include "Runtime/Misc/WebStream.h"
#include "Runtime/Misc/WebStreamDecoder.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
std::string ScrubbedURL(WWW& download)
{
    // The URL can be null, and building a std::string from a null pointer is undefined, so an
    // empty text stands in.
    const char* url = download.GetURL();
    return ScrubURLForLog(url != nullptr ? url : "");
}

bool IsBundleFileName(const std::string& name)
{
    // Only the start of the name counts, so "BuildPlayer-Level1" passes while "mainData" does not.
    return BeginsWith(name, "BuildPlayer-") || BeginsWith(name, "CustomAssetBundle");
}
} // namespace

AssetBundle* ExtractAssetBundle(WWW& download)
{
    if (!download.CanAccessData())
        return nullptr;
    // A cached download waits in GetAssetBundle itself, once: a wait it must refuse is reported
    // once.
    if (download.GetKind() == WWW::kWWWCached)
        return static_cast<WWWCached&>(download).GetAssetBundle();
    // The decoder and its directory are read below, so the wait has to come before them.
    download.WaitUntilDone();

    WebStream* stream = download.GetWebStream();
    PersistentManager* manager = GetPersistentManager();
    // A stream decoded into a cache entry has no files in memory to register.
    if (stream == nullptr || stream->GetDecoder() == nullptr || stream->GetDecoder()->WritesToCache() ||
        manager == nullptr)
    {
        ErrorString("Failed to load asset bundle");
        return nullptr;
    }
    const WebStreamDirectory& directory = stream->GetDecoder()->GetDirectory();

    // The ID is the one stored at the end of an earlier successful call. Without this shortcut a
    // second call would try to register files that are already open and be refused as a duplicate.
    if (!directory.empty())
    {
        if (AssetBundle* extracted = CastToAssetBundle(stream->GetBundleInstanceID()))
            return extracted;
    }

    // The emptiness test has to come first: begin() of an empty directory must not be
    // dereferenced.
    if (directory.empty() || !IsBundleFileName(directory.begin()->first))
    {
        ErrorString("The quarn3d file is not a valid asset bundle.");
        return nullptr;
    }

    // Every file or none: a refused file takes back the ones registered before it.
    switch (RegisterWebStreamFiles(*stream, *manager))
    {
    case kWebStreamFilesRegistered:
        break;
    case kWebStreamFileAlreadyLoaded:
        ErrorString(FormatString("The asset bundle '%s' can't be loaded because another asset bundle with the same "
                                 "files are already loaded",
                                 ScrubbedURL(download).c_str()));
        return nullptr;
    case kWebStreamFileRefused:
        ErrorString(FormatString("The asset bundle '%s' can't be loaded because it was not built with the right "
                                 "version or build target.",
                                 ScrubbedURL(download).c_str()));
        return nullptr;
    default:
        ErrorString("Failed to load asset bundle");
        return nullptr;
    }

    const std::string& firstFile = directory.begin()->first;
    AssetBundle* bundle = nullptr;
    // The class is checked before the object is asked for, so a first file that holds something
    // else under local ID 1 gets an empty index instead.
    if (manager->GetClassIDOfLocalID(firstFile, 1) == ClassID::AssetBundle)
        bundle = CastToAssetBundle(manager->GetInstanceIDForLocalID(firstFile, 1));
    // Recorded now because the pointer is set in both cases further down, and only an object made
    // here is woken by hand.
    const bool created = bundle == nullptr;
    if (created)
    {
        bundle = static_cast<AssetBundle*>(CreateObjectOfClass(ClassID::AssetBundle));
        if (bundle == nullptr)
        {
            // Nothing would hold the files, and nothing could unload them.
            for (const auto& file : directory)
                manager->UnloadStream(file.first);
            ErrorString("Failed to load asset bundle");
            return nullptr;
        }
        bundle->ResetToDefaults();
    }

    // The bundle's reference keeps the decoded blocks alive once the download lets go of the
    // stream.
    bundle->SetWebStream(stream);
    // Kept as an ID, not a pointer, so the stream holds no address that could dangle after the
    // bundle is gone.
    stream->SetBundleInstanceID(bundle->GetInstanceID());
    if (created)
        bundle->AwakeAfterLoad(kAwakeCreatedAtRunTime);

    DontDestroyOnLoadIfPlaying(bundle);
    return bundle;
}
