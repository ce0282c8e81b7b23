// 3D reverbs: the system keeps each one's place, reach and properties for those who ask. The mix
// itself does not apply them yet: rooms are heard through the reverb DSP unit.

#include "External/SoundSystem/SoundSystemCore.h"

#include <algorithm>

namespace SoundLayer
{
namespace
{
ReverbImpl* Impl(Reverb* reverb) { return static_cast<ReverbImpl*>(reverb); }
} // namespace

#define WITH_REVERB()                                  \
    ReverbImpl* self = Impl(this);                     \
    Mutex::AutoLock guard(self->system->lock);         \
    if (!self->alive)                                  \
        return kSoundErrUninitialized

SoundResult Reverb::release()
{
    ReverbImpl* self = Impl(this);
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
