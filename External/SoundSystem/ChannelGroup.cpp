/*
 * Keeps the tree of channel groups, with each group's volume, pause and mute state, its chain of
 * DSP units and its history for analysis. Parent and child links are stored on both sides and must
 * change together, under the system's lock. The system's lists own the groups, while voices, units
 * and other groups refer to them by plain pointers. For that reason release redirects or clears
 * such links before it erases the group.
 */
#include "External/SoundSystem/SoundSystemCore.h"

#include "External/SoundSystem/FrequencyAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace SoundLayer
{
namespace
{
ChannelGroupImpl* Impl(ChannelGroup* group) { return static_cast<ChannelGroupImpl*>(group); }

// Needs the system lock held by the caller. It leaves the group without a parent, so the caller
// must attach it elsewhere or erase it; a group that has no parent is left as it is.
void Detach(ChannelGroupImpl* group)
{
    if (group->parent != nullptr)
    {
        std::vector<ChannelGroupImpl*>& siblings = group->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), group), siblings.end());
        group->parent = nullptr;
    }
}
} // namespace

// The alive flag is read only once the lock is taken, and guard holds the lock until the calling
// method returns.
#define WITH_GROUP()                                   \
    ChannelGroupImpl* self = Impl(this);               \
    Mutex::AutoLock guard(self->system->lock);         \
    if (!self->alive)                                  \
        return kSoundErrUninitialized

SoundResult ChannelGroup::release()
{
    // WITH_GROUP is not used here, so a group that is no longer alive can still be erased,
    // skipping the relinking. The system pointer is kept in a local because self is gone after the
    // erase.
    ChannelGroupImpl* self = Impl(this);
    SystemImpl* system = self->system;
    Mutex::AutoLock guard(system->lock);
    if (self == system->master)
        return kSoundErrInvalidParam; // the master group lives as long as the running system
    // Voices are redirected whether active or not, so an idle one keeps no pointer to the erased
    // group.
    if (self->alive)
    {
        // Its channels and child groups fall back to the master group.
        for (Voice& voice : system->voices)
            if (voice.group == self)
                voice.group = system->master;
        // Loops over a copy, because Detach removes the child from self->children and would
        // invalidate iteration over that vector.
        for (ChannelGroupImpl* child : std::vector<ChannelGroupImpl*>(self->children))
        {
            Detach(child);
            child->parent = system->master;
            system->master->children.push_back(child);
        }
        // The units outlive the group: only their owner is cleared, and they can be added to
        // another group later.
        for (DSPImpl* unit : self->units)
            unit->owner = nullptr;
        if (system->reverbInput == self)
            system->reverbInput = nullptr;
        Detach(self);
    }
    auto found = std::find_if(system->groups.begin(), system->groups.end(),
                              [self](const std::unique_ptr<ChannelGroupImpl>& g) { return g.get() == self; });
    if (found == system->groups.end())
        return kSoundErrInvalidHandle;
    system->groups.erase(found);
    return kSoundOK;
}

SoundResult ChannelGroup::addGroup(ChannelGroup* group)
{
    WITH_GROUP();
    ChannelGroupImpl* child = Impl(group);
    // Refusing the master as a child keeps it at the root of the tree.
    if (child == nullptr || child->system != self->system || !child->alive || child == self->system->master)
        return kSoundErrInvalidParam;
    // A group cannot become its own ancestor.
    if (child->Contains(self))
        return kSoundErrDspConnection;
    // Detached first, so a group already in the tree moves instead of appearing under two parents.
    Detach(child);
    child->parent = self;
    self->children.push_back(child);
    return kSoundOK;
}

SoundResult ChannelGroup::setVolume(float volume)
{
    WITH_GROUP();
    if (!std::isfinite(volume))
        return kSoundErrInvalidParam;
    // Only the lower side is limited, so a group may amplify: 3.0 stays 3.0, where a channel's
    // volume would become 1.0.
    self->volume = std::max(volume, 0.0f);
    return kSoundOK;
}

SoundResult ChannelGroup::getVolume(float* volume)
{
    WITH_GROUP();
    if (volume == nullptr)
        return kSoundErrInvalidParam;
    *volume = self->volume;
    return kSoundOK;
}

SoundResult ChannelGroup::setPaused(bool paused)
{
    WITH_GROUP();
    self->paused = paused;
    return kSoundOK;
}

SoundResult ChannelGroup::getPaused(bool* paused)
{
    WITH_GROUP();
    if (paused == nullptr)
        return kSoundErrInvalidParam;
    *paused = self->paused;
    return kSoundOK;
}

SoundResult ChannelGroup::setMute(bool mute)
{
    WITH_GROUP();
    self->mute = mute;
    return kSoundOK;
}

SoundResult ChannelGroup::getMute(bool* mute)
{
    WITH_GROUP();
    if (mute == nullptr)
        return kSoundErrInvalidParam;
    *mute = self->mute;
    return kSoundOK;
}

SoundResult ChannelGroup::addDSP(DSP* dsp, DSPConnection** connection)
{
    WITH_GROUP();
    DSPImpl* unit = static_cast<DSPImpl*>(dsp);
    if (unit == nullptr || unit->system != self->system || !unit->alive)
        return kSoundErrInvalidParam;
    // A unit sits in one chain at a time. Adding it again to its own group moves it to the end: a
    // chain of A, B becomes B, A.
    if (unit->owner != nullptr)
    {
        std::vector<DSPImpl*>& chain = unit->owner->units;
        chain.erase(std::remove(chain.begin(), chain.end(), unit), chain.end());
    }
    unit->owner = self;
    self->units.push_back(unit);
    // No connection object is handed out; the caller gets null even on success.
    if (connection != nullptr)
        *connection = nullptr;
    return kSoundOK;
}

SoundResult ChannelGroup::getNumDSPs(int* numdsps)
{
    WITH_GROUP();
    if (numdsps == nullptr)
        return kSoundErrInvalidParam;
    *numdsps = static_cast<int>(self->units.size());
    return kSoundOK;
}

SoundResult ChannelGroup::getDSP(int index, DSP** dsp)
{
    WITH_GROUP();
    if (dsp == nullptr || index < 0 || index >= static_cast<int>(self->units.size()))
        return kSoundErrInvalidParam;
    *dsp = self->units[static_cast<size_t>(index)];
    return kSoundOK;
}

SoundResult ChannelGroup::getNumChannels(int* numchannels)
{
    WITH_GROUP();
    if (numchannels == nullptr)
        return kSoundErrInvalidParam;
    // Counts active voices assigned directly to this group; those in child groups are not
    // included.
    int count = 0;
    for (const Voice& voice : self->system->voices)
        count += voice.active && voice.group == self ? 1 : 0;
    *numchannels = count;
    return kSoundOK;
}

SoundResult ChannelGroup::getName(char* name, int namelen)
{
    WITH_GROUP();
    if (name == nullptr || namelen <= 0)
        return kSoundErrInvalidParam;
    // strncpy writes no terminator when the name fills the room, so the last byte is set by hand.
    // With namelen 4 the name Music comes out as Mus.
    std::strncpy(name, self->name.c_str(), static_cast<size_t>(namelen) - 1);
    name[namelen - 1] = '\0';
    return kSoundOK;
}

SoundResult ChannelGroup::getWaveData(float* wavearray, int numvalues, int channeloffset)
{
    WITH_GROUP();
    if (wavearray == nullptr || numvalues <= 0 || numvalues > WaveHistory::kFrames || channeloffset < 0 ||
        channeloffset > 1)
        return kSoundErrInvalidParam;
    // A group has no history until the first request for wave data or a spectrum creates it.
    if (self->history == nullptr)
        self->history = std::make_unique<WaveHistory>();
    self->history->Get(wavearray, numvalues, channeloffset);
    return kSoundOK;
}

SoundResult ChannelGroup::getSpectrum(float* spectrumarray, int numvalues, int channeloffset,
                                      SoundFftWindow windowtype)
{
    WITH_GROUP();
    if (spectrumarray == nullptr || numvalues < 64 || numvalues > 8192 || channeloffset < 0 || channeloffset > 1)
        return kSoundErrInvalidParam;
    if (self->history == nullptr)
        self->history = std::make_unique<WaveHistory>();
    // Twice the bins' count of samples: the spectrum is one-sided.
    std::vector<float> samples(static_cast<size_t>(numvalues) * 2);
    // The smallest request, 64 bins, reads 128 samples.
    self->history->Get(samples.data(), numvalues * 2, channeloffset);
    return ComputeSpectrum(samples.data(), numvalues, windowtype, spectrumarray) ? kSoundOK : kSoundErrInvalidParam;
}
} // namespace SoundLayer

#undef WITH_GROUP
