#pragma once

// What a clip needs of the movie whose sound it carries. The movie decoder lives above the audio
// classes (it feeds a clip), so the clip sees the movie only through this interface: the format
// of its sound stream, its stated length, the channel the clip's sound plays on, and the link back
// to the clip, which the clip cuts when it goes first.
//
// Main thread only.

namespace SoundLayer
{
class Channel;
}
class AudioClip;

class MovieSoundTrack
{
public:
    // The sound stream's sample rate and channel count; 0 without a sound stream.
    virtual int GetAudioFrequency() const = 0;
    virtual int GetAudioChannelCount() const = 0;
    // Seconds; negative while the movie does not state it.
    virtual float GetDuration() const = 0;
    // The channel an audio source plays the clip on; the movie pauses, rewinds and loops it.
    virtual void SetAudioChannel(SoundLayer::Channel* channel) = 0;
    virtual void SetAudioClip(AudioClip* clip) = 0;
    virtual AudioClip* GetAudioClip() const = 0;

protected:
    ~MovieSoundTrack() = default;
};
