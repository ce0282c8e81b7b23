// 3D reverbs: each keeps its place, reach, properties and activity; every update weighs the active
// ones by the listener's place and morphs them into the one reverb the mixer runs (Reverb3DMix).

#include "External/SoundSystem/SoundSystemCore.h"

#include <algorithm>
#include <cmath>

namespace SoundLayer
{
namespace
{
// The cast is unchecked and holds only for a Reverb that is the base of a ReverbImpl.
ReverbImpl* Impl(Reverb* reverb) { return static_cast<ReverbImpl*>(reverb); }
} // namespace

// Declares self and the guard in the method's own scope, so the system's lock is held until the
// method returns. It can return by itself, so it fits only methods that answer a SoundResult,
// ahead of any other work.
#define WITH_REVERB()                                  \
    ReverbImpl* self = Impl(this);                     \
    Mutex::AutoLock guard(self->system->lock);         \
    if (!self->alive)                                  \
        return kSoundErrUninitialized

SoundResult Reverb::release()
{
    ReverbImpl* self = Impl(this);
    // Kept in a local because the erase below destroys self, while the guard still has to unlock
    // the system's lock afterwards.
    SystemImpl* system = self->system;
    Mutex::AutoLock guard(system->lock);
    auto found = std::find_if(system->reverbs.begin(), system->reverbs.end(),
                              [self](const std::unique_ptr<ReverbImpl>& r) { return r.get() == self; });
    if (found == system->reverbs.end())
        return kSoundErrInvalidHandle;
    system->reverbs.erase(found);
    return kSoundOK;
}

SoundResult Reverb::set3DAttributes(const SoundVector* position, float mindistance, float maxdistance)
{
    WITH_REVERB();
    // Written as negations so that NaN is refused too. Equal distances pass and make a hard edge:
    // full weight up to that distance, none beyond it. Nothing is stored before both checks pass.
    if (!(mindistance >= 0.0f) || !(maxdistance >= mindistance))
        return kSoundErrInvalidParam;
    if (position != nullptr)
        self->position = *position;
    self->minDistance = mindistance;
    self->maxDistance = maxdistance;
    return kSoundOK;
}

SoundResult Reverb::get3DAttributes(SoundVector* position, float* mindistance, float* maxdistance)
{
    WITH_REVERB();
    if (position != nullptr)
        *position = self->position;
    if (mindistance != nullptr)
        *mindistance = self->minDistance;
    if (maxdistance != nullptr)
        *maxdistance = self->maxDistance;
    return kSoundOK;
}

SoundResult Reverb::setProperties(const SoundReverbProperties* properties)
{
    WITH_REVERB();
    if (properties == nullptr)
        return kSoundErrInvalidParam;
    // Stored as given, without a range check; Reverb3DMix clamps the values when it morphs them.
    self->properties = *properties;
    return kSoundOK;
}

SoundResult Reverb::getProperties(SoundReverbProperties* properties)
{
    WITH_REVERB();
    if (properties == nullptr)
        return kSoundErrInvalidParam;
    *properties = self->properties;
    return kSoundOK;
}

SoundResult Reverb::setActive(bool active)
{
    WITH_REVERB();
    // Only the flag changes here; the next Morph3DReverbs acts on it.
    self->active = active;
    return kSoundOK;
}

SoundResult Reverb::getActive(bool* active)
{
    WITH_REVERB();
    if (active == nullptr)
        return kSoundErrInvalidParam;
    *active = self->active;
    return kSoundOK;
}
} // namespace SoundLayer

namespace SoundLayer
{
// The master group stands in when no input group is set or the one set is no longer alive.
ChannelGroupImpl* SystemImpl::ReverbInputGroup() const
{
    return reverbInput != nullptr && reverbInput->alive ? reverbInput : master;
}

// Takes no lock itself, so the caller must keep release and the setters out while it runs.
void SystemImpl::Morph3DReverbs()
{
    // The member vector is reused, so its storage is kept between updates. Its entries point into
    // the reverbs' own properties and are good only while those reverbs exist, which is why they
    // are rebuilt each time.
    std::vector<WeightedReverb>& weighted = reverbWeights;
    weighted.clear();
    for (const std::unique_ptr<ReverbImpl>& reverb : reverbs)
    {
        if (!reverb->alive || !reverb->active)
            continue;
        const float dx = reverb->position.x - listenerPosition.x;
        const float dy = reverb->position.y - listenerPosition.y;
        const float dz = reverb->position.z - listenerPosition.z;
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        // With distances 10 and 30, a listener 15 away gives (30 - 15) / 20 = 0.75.
        weighted.push_back({&reverb->properties, Reverb3DMix::Weight(distance, reverb->minDistance, reverb->maxDistance)});
    }
    // Called even with an empty list, as that is what silences the room once the last reverb is
    // switched off.
    reverb3D->Morph(weighted);
}
} // namespace SoundLayer

#undef WITH_REVERB
