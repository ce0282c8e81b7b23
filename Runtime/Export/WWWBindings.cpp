// The WWW members: a managed download holds one reference to its native download in its first
// field, and turns the finished download into script values: bytes, text, a texture, a sound, a
// movie or a bundle. Sounds and movies play from the download itself. Also the log writer.

#include <cstring>
#include <string>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/ExportGenerated/StandalonePlayer/UtilsBindings.h"
#include "Runtime/Graphics/ImageLoading.h"
#include "Runtime/Graphics/Movie/MovieTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/AssetBundleUtility.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/WWW.h"
#include "Runtime/Misc/WWWCached.h"
#include "Runtime/Mono/FinalizerReleaseQueue.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedExceptions.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
const char kWWWBindingsSourcePath[] = "Runtime/ExportGenerated/StandalonePlayer/Utils";

// Gives null both for a null wrapper and for one whose pointer field has been cleared. Members
// that must still work on a disposed wrapper, WWW_DestroyWWW and WWW_get_error, start here instead
// of at UnwrapDownload.
WWW* PeekDownload(MonoObject* self)
{
    return self != nullptr ? static_cast<WWW*>(GetTrackedReferencePointer(self)) : nullptr;
}

// Turns a missing download into a managed NullReferenceException, so the members that call it need
// no null check of their own. The reference is borrowed: no count is taken.
WWW& UnwrapDownload(MonoObject* self)
{
    WWW* download = PeekDownload(self);
    if (download == nullptr)
        RaiseNullReferenceException("%s", "WWW class has already been disposed.");
    return *download;
}

// A cached download's only product is its bundle.
bool RefuseCachedData(WWW& download)
{
    if (download.GetKind() != WWW::kWWWCached)
        return false;
    // This logs an error but raises nothing, so a caller has to stop by itself when the answer is
    // true.
    LogMessageFromString("WWWCached data can only be accessed using the assetBundle property!", 0,
                         kWWWBindingsSourcePath, 0, kLogModeError, 0);
    return true;
}

// Retains the download on behalf of the managed field; WWW_DestroyWWW gives that reference back. A
// null download is stored as it is and leaves the wrapper in the disposed state. A pointer already
// in the field is overwritten without a release, so call this only while the wrapper is being
// constructed.
void SetDownload(MonoObject* self, WWW* download)
{
    if (download != nullptr)
        download->Retain();
    SetTrackedReferencePointer(self, download);
}

// Has the plain function signature that QueueFinalizerRelease takes. It drops the reference that
// WWW_DestroyWWW took out of the field but could not release on its own thread.
void ReleaseDownload(void* download)
{
    static_cast<WWW*>(download)->Release();
}

// A size of 0 with null data is a valid call: WWW_get_bytes uses it to hand out an empty array.
MonoArray* NewByteArray(const uint8_t* data, size_t size)
{
    return CreateManagedArrayFromBuffer(data, size, mono_get_byte_class());
}
} // namespace

// Constructor body for an ordinary download. If WWW::Create gives null, the field stays null and
// later members treat the wrapper as disposed.
void WWW_InitWWW(MonoObject* self, MonoString* url, MonoArray* postData, MonoArray* iHeaders)
{
    // Names at even places, their values after them; a trailing name without a value is ignored.
    WWWHeaders headers;
    const size_t headerElements = GetManagedArrayLength(iHeaders);
    MonoString* const* elements = iHeaders != nullptr ? GetManagedArrayData<MonoString*>(iHeaders) : nullptr;
    // With 5 elements the pairs are (0,1) and (2,3), and index 4 stops because 5 < 5 is false.
    // Adding 1 to the index, rather than subtracting 1 from the unsigned length, keeps a length of
    // 0 from wrapping round. A repeated name keeps its last value.
    for (size_t index = 0; index + 1 < headerElements; index += 2)
        headers[ManagedStringToStdString(elements[index])] = ManagedStringToStdString(elements[index + 1]);

    const std::string urlText = ManagedStringToStdString(url);
    const void* post = postData != nullptr ? GetManagedArrayData<uint8_t>(postData) : nullptr;
    const size_t postLength = GetManagedArrayLength(postData);
    SetDownload(self, WWW::Create(urlText.c_str(), post, postLength, headers, false, 0));
}

// Constructor body for a cached download. Its kind makes RefuseCachedData turn away the members
// that read raw data, which leaves WWW_get_assetBundle as the way to its content.
void WWW_Ctor(MonoObject* self, MonoString* url, int32_t version)
{
    const std::string urlText = ManagedStringToStdString(url);
    SetDownload(self, new WWWCached(urlText.c_str(), version));
}

// Takes the field's reference back and drops it. A second call finds the field empty and returns,
// so the reference is released once even if a script disposes the wrapper before it is finalized.
void WWW_DestroyWWW(MonoObject* self, ScriptingBool cancel)
{
    WWW* download = PeekDownload(self);
    if (download == nullptr)
        return;
    // Cleared before the release, so the wrapper never points at a download it no longer holds.
    SetTrackedReferencePointer(self, nullptr);
    // Cancel has to come before the release, which may free the download.
    if (cancel != 0)
        download->Cancel();
    // The finalizer thread may hold the last reference: the download is released on the main
    // thread, where its web stream and callers live.
    if (CurrentThreadIsMainThread())
        download->Release();
    else
        QueueFinalizerRelease(&ReleaseDownload, download);
}

MonoString* WWW_get_responseHeadersString(MonoObject* self)
{
    return CreateManagedStringFromCString(UnwrapDownload(self).GetResponseHeaders());
}

// Null means a cached download, an empty array one that cannot be read yet; a disposed wrapper
// raises.
MonoArray* WWW_get_bytes(MonoObject* self)
{
    WWW& download = UnwrapDownload(self);
    if (RefuseCachedData(download))
        return nullptr;
    if (!download.CanAccessData())
        return NewByteArray(nullptr, 0);
    // Fetching the pointer in its own statement makes GetData run before GetSize; inside one
    // argument list C++ would leave that order open.
    const uint8_t* data = download.GetData();
    return NewByteArray(data, download.GetSize());
}

// Answers 0 until the data can be read. Unlike WWW_get_bytes it does not refuse a cached download,
// so no error is logged here.
int32_t WWW_get_size(MonoObject* self)
{
    WWW& download = UnwrapDownload(self);
    if (!download.CanAccessData())
        return 0;
    return int32_t(download.GetSize());
}

// Null means no error. A disposed wrapper gets a message instead of an exception, so scripts can
// still ask for the error after disposing.
MonoString* WWW_get_error(MonoObject* self)
{
    WWW* download = PeekDownload(self);
    if (download == nullptr)
        return CreateManagedStringFromCString("WWW request was cancelled");
    const char* error = download->GetError();
    return error != nullptr ? CreateManagedStringFromCString(error) : nullptr;
}

MonoObject* WWW_get_texture(MonoObject* self)
{
    WWW& download = UnwrapDownload(self);
    if (RefuseCachedData(download))
        return nullptr;
    Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
    if (texture == nullptr)
        return nullptr;
    // The new object goes through a fixed order: defaults first, then the pixels, then the awake
    // call, and its wrapper last.
    texture->ResetToDefaults();
    // A download that cannot be read yet gives the placeholder picture.
    if (download.CanAccessData())
    {
        const uint8_t* data = download.GetData();
        LoadImageIntoTexture(*texture, data, download.GetSize(), kImageLoadNoCompression);
    }
    else
    {
        LoadImageIntoTexture(*texture, nullptr, 0, kImageLoadNoCompression);
    }
    texture->AwakeAfterLoad(kAwakeCreatedAtRunTime);
    return GetManagedWrapper(texture);
}

// Refills a texture the script already owns. Both objects are unwrapped before the download is
// tested, so a bad texture argument is reported even while the download is unfinished. If the data
// cannot be read, the texture is left as it was.
void WWW_LoadImageIntoTexture(MonoObject* self, MonoObject* tex)
{
    WWW& download = UnwrapDownload(self);
    Texture2D& texture = *static_cast<Texture2D*>(UnwrapRequiredArgument(tex));
    if (RefuseCachedData(download) || !download.CanAccessData())
        return;
    const uint8_t* data = download.GetData();
    // The format the texture has before loading decides: a DXT texture asks for compression again,
    // any other format for none.
    const int compression =
        IsDXTFormat(texture.GetTextureFormat()) ? kImageLoadCompress : kImageLoadNoCompression;
    LoadImageIntoTexture(texture, data, download.GetSize(), compression);
}

// Does not test CanAccessData, so a script may ask for the clip while the download is still
// running. WWW_get_oggVorbis differs: it needs readable data and gives null before that.
MonoObject* WWW_GetAudioClip(MonoObject* self, ScriptingBool threeD)
{
    WWW& download = UnwrapDownload(self);
    if (RefuseCachedData(download))
        return nullptr;
    AudioClip* clip = static_cast<AudioClip*>(CreateObjectOfClass(ClassID::AudioClip));
    if (clip == nullptr)
        return nullptr;
    clip->ResetToDefaults();
    clip->Set3D(threeD != 0);
    // The sound is made once the download is complete; until then the clip is not ready to play.
    if (!clip->InitStream(&download))
    {
        // No wrapper exists yet, so nothing else would delete the clip after a failed start.
        DeleteObject(clip);
        return nullptr;
    }
    return GetManagedWrapper(clip);
}

MonoObject* WWW_get_movie(MonoObject* self)
{
    WWW& download = UnwrapDownload(self);
    if (RefuseCachedData(download))
        return nullptr;
    MovieTexture* movie = static_cast<MovieTexture*>(CreateObjectOfClass(ClassID::MovieTexture));
    if (movie == nullptr)
        return nullptr;
    movie->ResetToDefaults();
    // It plays while the rest arrives, once the headers have.
    movie->SetMovieStream(&download);
    DontDestroyOnLoadIfPlaying(movie);
    return GetManagedWrapper(movie);
}

// Hands the downloaded bytes to the clip as Ogg Vorbis whatever the URL's extension says, and
// names the clip after the last part of the URL.
MonoObject* WWW_get_oggVorbis(MonoObject* self)
{
    WWW& download = UnwrapDownload(self);
    if (RefuseCachedData(download) || !download.CanAccessData())
        return nullptr;
    AudioClip* clip = static_cast<AudioClip*>(CreateObjectOfClass(ClassID::AudioClip));
    if (clip == nullptr)
        return nullptr;
    clip->ResetToDefaults();
    const std::string url = download.GetURL();
    clip->SetName(GetLastPathComponent(url).c_str());
    DontDestroyOnLoadIfPlaying(clip);
    const uint8_t* data = download.GetData();
    if (!clip->SetAudioData(data, download.GetSize(), false, false, AudioClip::kDecompressOnLoad, kSoundTypeOggVorbis,
                            kSoundFormatNone))
    {
        DeleteObject(clip);
        return nullptr;
    }
    return GetManagedWrapper(clip);
}

ScriptingBool WWW_get_isDone(MonoObject* self)
{
    return ToScriptingBool(UnwrapDownload(self).IsDone());
}

// Static call without a wrapper. It has no wait of its own: if the data cannot be read right after
// creation, the result is an empty string.
MonoString* WWW_GetURL(MonoString* url)
{
    const std::string urlText = ManagedStringToStdString(url);
    WWW* download = WWW::Create(urlText.c_str(), nullptr, 0, WWWHeaders(), false, 0);
    if (download == nullptr)
        return CreateManagedStringFromCString("");
    // No managed field holds this download, so the function takes its own reference and must
    // release it on the way out.
    download->Retain();
    MonoString* result;
    if (download->CanAccessData())
    {
        const uint8_t* data = download->GetData();
        // The string is built before the release below, since the bytes belong to the download.
        result = CreateManagedStringFromBuffer(reinterpret_cast<const char*>(data), download->GetSize());
    }
    else
    {
        result = CreateManagedStringFromCString("");
    }
    // A running http download is cancelled by its last release, which does not wait for it.
    download->Release();
    return result;
}

float WWW_get_progress(MonoObject* self)
{
    return UnwrapDownload(self).GetProgress();
}

float WWW_get_uploadProgress(MonoObject* self)
{
    return UnwrapDownload(self).GetUploadProgress();
}

// Only writes a log line, and only once the data can be read; nothing is loaded here.
void WWW_LoadQuarnWeb(MonoObject* self)
{
    WWW& download = UnwrapDownload(self);
    if (!download.CanAccessData())
        return;
    LogString(std::string("Requested loading quarn web file ") + download.GetURL() +
              ". This will only be loaded in the web player.");
}

MonoString* WWW_get_url(MonoObject* self)
{
    return CreateManagedStringFromCString(UnwrapDownload(self).GetURL());
}

// Accepts cached and ordinary downloads alike. There is no readiness test here: null simply means
// that ExtractAssetBundle gave no bundle.
MonoObject* WWW_get_assetBundle(MonoObject* self)
{
    WWW& download = UnwrapDownload(self);
    AssetBundle* bundle = ExtractAssetBundle(download);
    return bundle != nullptr ? GetManagedWrapper(bundle) : nullptr;
}

int32_t WWW_get_threadPriority(MonoObject* self)
{
    return UnwrapDownload(self).GetThreadPriority();
}

void WWW_set_threadPriority(MonoObject* self, int32_t value)
{
    UnwrapDownload(self).SetThreadPriority(value);
}

void QuarnLogWriter_WriteStringToQuarnLog(MonoString* s)
{
    if (s == nullptr)
        return;
    // The text is passed as an argument, not as the format, so percent signs in it are printed as
    // they are.
    PrintToConsole("%s", ManagedStringToStdString(s).c_str());
}
