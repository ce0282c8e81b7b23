#pragma once

// MovieTexture (class 152): a video texture that plays an Ogg movie, stored whole in the asset
// (m_MovieData) or streamed from a download, through its MoviePlayback. It refers to the
// AudioClip that carries the movie's sound.
//
// Registered into the engine's class list from this library: whoever starts the engine calls
// ProvideMovieClasses() before RegisterEngineClasses. Main thread only.

#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/BaseVideoTexture.h"
#include "Runtime/Graphics/Movie/MoviePlayback.h"
#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

class AudioClip;
class WWW;

class MovieTexture : public BaseVideoTexture
{
    QUARN_DECLARE_OBJECT_CLASS(MovieTexture, BaseVideoTexture)
    QUARN_DECLARE_TRANSFER()
public:
    MovieTexture(ObjectAllocator& allocator, ObjectCreationMode mode);
    // Drops the download, cleans the playback up, then the frame buffer and device texture go.
    ~MovieTexture() override;

    // Binds the referenced clip as the playback's sound, then loads the movie.
    void AwakeAfterLoad(int mode) override;

    void UpdateVideoFrame() override;
    // Loads the movie first when needed; a movie that does not parse does not play.
    void Play() override;
    void Pause() override;
    void Stop() override;
    bool IsPlaying() const override;

    // Loads the playback from the download, else from the stored bytes, and sizes the frame
    // buffer for its pictures.
    void InitStream();
    // Streams the movie from a download (a reference is taken); null streams nothing.
    void SetMovieStream(WWW* download);
    // Whether playing now would likely not run out of bytes before the end.
    bool IsReadyToPlay();

    // The whole Ogg file; the movie loads again on the next InitStream.
    void SetMovieData(const uint8_t* data, size_t size);
    const std::vector<uint8_t>& GetMovieData() const { return m_MovieData; }
    void SetAudioClip(AudioClip* clip);
    PPtr<AudioClip> GetAudioClip() const { return m_AudioClip; }
    bool GetLoop() const { return m_MoviePlayback.GetLoop(); }
    void SetLoop(bool loop) { m_MoviePlayback.SetLoop(loop); }
    // Seconds, -1 when the movie does not state it.
    float GetDuration() const { return m_MoviePlayback.GetDuration(); }
    MoviePlayback& GetMoviePlayback() { return m_MoviePlayback; }

private:
    std::vector<uint8_t> m_MovieData;
    MoviePlayback m_MoviePlayback;
    PPtr<AudioClip> m_AudioClip;
};

// Hands MovieTexture to the engine class list. False with an error when the list refuses it.
bool ProvideMovieClasses();
