#pragma once

// Our sound system: a mixer thread at 48 kHz stereo behind the interface the audio classes drive
// (System, Sound, Channel, ChannelGroup, DSP, Reverb). Every call answers an SoundResult; a system
// whose init failed, or that is closed, answers every call with an error and never touches freed
// state. Channels are handles with a generation: once the voice ended or was taken for another
// sound, the old handle answers kSoundErrInvalidHandle. The calls may come from any thread; the
// mixer takes the same lock (lockDSP holds it across several calls).

#include "External/SoundSystem/SoundSystemTypes.h"

namespace SoundLayer
{
class System;
class Sound;
class Channel;
class ChannelGroup;
class DSP;
class DSPConnection;
class Reverb;

SoundResult System_Create(System** system);
SoundResult Debug_SetLevel(SoundDebugLevel level);

class System
{
public:
    SoundResult release();

    SoundResult setOutput(SoundOutputType output);
    SoundResult getOutput(SoundOutputType* output);
    SoundResult getNumDrivers(int* numdrivers);
    SoundResult getDriver(int* driver);
    SoundResult setDriver(int driver);
    SoundResult getDriverCaps(int id, SoundCaps* caps, int* controlpaneloutputrate,
                              SoundSpeakerMode* controlpanelspeakermode);
    SoundResult setSpeakerMode(SoundSpeakerMode speakermode);
    SoundResult getSpeakerMode(SoundSpeakerMode* speakermode);
    SoundResult setStreamBufferSize(unsigned int filebuffersize, SoundTimeUnit filebuffersizetype);
    SoundResult setCallback(SoundSystemCallback callback);
    SoundResult set3DRolloffCallback(SoundRolloffCallback callback);
    // Our own: the WAV file the manual output writes; set before init.
    SoundResult setManualOutputFile(const char* path);

    SoundResult init(int maxchannels, SoundInitFlags flags, void* extradriverdata);
    // Stops everything and releases what the system made; init may run again.
    SoundResult close();
    SoundResult update();

    SoundResult set3DSettings(float dopplerscale, float distancefactor, float rolloffscale);
    SoundResult get3DSettings(float* dopplerscale, float* distancefactor, float* rolloffscale);
    SoundResult set3DListenerAttributes(int listener, const SoundVector* pos, const SoundVector* vel,
                                        const SoundVector* forward, const SoundVector* up);
    SoundResult getSoftwareFormat(int* samplerate, SoundFormat* format, int* numoutputchannels);

    SoundResult lockDSP();
    SoundResult unlockDSP();
    SoundResult getDSPClock(unsigned int* hi, unsigned int* lo);

    // nameOrData is a path, the memory image (kSoundOpenMemory), the name handed to the file
    // callbacks, or null (kSoundOpenUser).
    SoundResult createSound(const char* nameOrData, SoundMode mode, SoundCreateInfo* exinfo, Sound** sound);
    SoundResult createStream(const char* nameOrData, SoundMode mode, SoundCreateInfo* exinfo, Sound** sound);
    SoundResult playSound(SoundChannelIndex channelid, Sound* sound, bool paused, Channel** channel);
    SoundResult getChannelsPlaying(int* channels);

    SoundResult getMasterChannelGroup(ChannelGroup** channelgroup);
    SoundResult createChannelGroup(const char* name, ChannelGroup** channelgroup);
    SoundResult createDSPByType(SoundDspType type, DSP** dsp);
    SoundResult createDSP(const SoundDspDescription* description, DSP** dsp);
    SoundResult createReverb(Reverb** reverb);
    // Our own: the group whose signal, after its units, feeds the 3D reverbs and hears their wet
    // output (null: the master group).
    SoundResult set3DReverbInputGroup(ChannelGroup* channelgroup);

    SoundResult setUserData(void* userdata);
    SoundResult getUserData(void** userdata);

    // Our own: with the manual output, mixes the next `frames` frames (48 kHz, stereo,
    // interleaved floats) into destination (may be null) and the output file, advancing the DSP
    // clock by as many.
    SoundResult mixManualOutput(float* destination, unsigned int frames);

protected:
    System() = default;
    ~System() = default;
};

class Sound
{
public:
    SoundResult release();
    SoundResult setMode(SoundMode mode);
    SoundResult getMode(SoundMode* mode);
    SoundResult getFormat(SoundType* type, SoundFormat* format, int* channels, int* bits);
    SoundResult getDefaults(float* frequency, float* volume, float* pan, int* priority);
    SoundResult setDefaults(float frequency, float volume, float pan, int priority);
    SoundResult getLength(unsigned int* length, SoundTimeUnit lengthtype);
    SoundResult setUserData(void* userdata);
    SoundResult getUserData(void** userdata);
    SoundResult getSystemObject(System** system);

protected:
    Sound() = default;
    ~Sound() = default;
};

// A handle, not an object: never dereferenced, copied freely, checked at every call.
class Channel
{
public:
    SoundResult stop();
    SoundResult setPaused(bool paused);
    SoundResult getPaused(bool* paused);
    SoundResult setVolume(float volume);
    SoundResult getVolume(float* volume);
    SoundResult setFrequency(float frequency);
    SoundResult getFrequency(float* frequency);
    SoundResult setPan(float pan);
    SoundResult getPan(float* pan);
    SoundResult setDelay(SoundDelayType delaytype, unsigned int delayhi, unsigned int delaylo);
    SoundResult getDelay(SoundDelayType delaytype, unsigned int* delayhi, unsigned int* delaylo);
    SoundResult setMute(bool mute);
    SoundResult getMute(bool* mute);
    SoundResult setPriority(int priority);
    SoundResult getPriority(int* priority);
    SoundResult setPosition(unsigned int position, SoundTimeUnit postype);
    SoundResult getPosition(unsigned int* position, SoundTimeUnit postype);
    SoundResult setChannelGroup(ChannelGroup* channelgroup);
    SoundResult getChannelGroup(ChannelGroup** channelgroup);
    SoundResult set3DAttributes(const SoundVector* pos, const SoundVector* vel);
    SoundResult get3DAttributes(SoundVector* pos, SoundVector* vel);
    SoundResult set3DMinMaxDistance(float mindistance, float maxdistance);
    SoundResult get3DMinMaxDistance(float* mindistance, float* maxdistance);
    SoundResult set3DConeSettings(float insideconeangle, float outsideconeangle, float outsidevolume);
    SoundResult get3DConeSettings(float* insideconeangle, float* outsideconeangle, float* outsidevolume);
    SoundResult set3DSpread(float angle);
    SoundResult get3DSpread(float* angle);
    SoundResult set3DPanLevel(float level);
    SoundResult get3DPanLevel(float* level);
    SoundResult set3DDopplerLevel(float level);
    SoundResult get3DDopplerLevel(float* level);
    SoundResult isPlaying(bool* isplaying);
    SoundResult setMode(SoundMode mode);
    SoundResult getMode(SoundMode* mode);
    SoundResult setUserData(void* userdata);
    SoundResult getUserData(void** userdata);
    SoundResult getCurrentSound(Sound** sound);
    SoundResult getIndex(int* index);
    // numvalues a power of two from 64 to 8192; magnitudes 0..1 of the channel's last output, one
    // sided: bin k is k * 24000 / numvalues Hz, from 0 up to the Nyquist frequency.
    SoundResult getSpectrum(float* spectrumarray, int numvalues, int channeloffset, SoundFftWindow windowtype);
    // The last numvalues (at most 16384) output samples of one output channel.
    SoundResult getWaveData(float* wavearray, int numvalues, int channeloffset);

private:
    Channel() = delete;
};

class ChannelGroup
{
public:
    SoundResult release();
    // Makes group a child of this one (it leaves any parent it had).
    SoundResult addGroup(ChannelGroup* group);
    SoundResult setVolume(float volume);
    SoundResult getVolume(float* volume);
    SoundResult setPaused(bool paused);
    SoundResult getPaused(bool* paused);
    SoundResult setMute(bool mute);
    SoundResult getMute(bool* mute);
    // The unit goes to the output end of the group's chain: units process in the order added.
    SoundResult addDSP(DSP* dsp, DSPConnection** connection);
    // Our own: the units of the group's chain, in processing order.
    SoundResult getNumDSPs(int* numdsps);
    SoundResult getDSP(int index, DSP** dsp);
    SoundResult getNumChannels(int* numchannels);
    SoundResult getName(char* name, int namelen);
    // As Channel::getSpectrum, of what passed the group.
    SoundResult getSpectrum(float* spectrumarray, int numvalues, int channeloffset, SoundFftWindow windowtype);
    SoundResult getWaveData(float* wavearray, int numvalues, int channeloffset);

protected:
    ChannelGroup() = default;
    ~ChannelGroup() = default;
};

class DSP
{
public:
    SoundResult release();
    // Takes the unit out of the chain it is in; a unit in no chain answers kSoundOK.
    SoundResult remove();
    SoundResult setParameter(int index, float value);
    SoundResult getParameter(int index, float* value);
    SoundResult setBypass(bool bypass);
    SoundResult getBypass(bool* bypass);
    SoundResult getType(SoundDspType* type);

protected:
    DSP() = default;
    ~DSP() = default;
};

class DSPConnection
{
protected:
    DSPConnection() = default;
    ~DSPConnection() = default;
};

class Reverb
{
public:
    SoundResult release();
    SoundResult set3DAttributes(const SoundVector* position, float mindistance, float maxdistance);
    SoundResult get3DAttributes(SoundVector* position, float* mindistance, float* maxdistance);
    SoundResult setProperties(const SoundReverbProperties* properties);
    SoundResult getProperties(SoundReverbProperties* properties);
    SoundResult setActive(bool active);
    SoundResult getActive(bool* active);

protected:
    Reverb() = default;
    ~Reverb() = default;
};
} // namespace SoundLayer

// The published text of a result code ("Unknown error." for a value outside the list).
const char* SoundErrorString(SoundResult result);

// Stands in for the machine's list of playback devices (tests make devices come and go with it):
// while set, every system counts its drivers with it, and System::update raises the
// device-list-changed callback when its answer changes. Null gives the list back to SDL.
typedef int (*SoundPlaybackDeviceCounter)();
void SetSoundPlaybackDeviceCounter(SoundPlaybackDeviceCounter counter);
