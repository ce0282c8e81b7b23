/*
 * Controls a DSP unit: its parameters, its bypass flag and its place in a group's chain. The
 * system owns the unit, while the chain holds a plain pointer to it and the unit points back
 * through owner, so LeaveChain breaks both sides together. A removed unit stays usable, whereas
 * release unlinks and then destroys it. These calls take the system's lock before touching that
 * state.
 */
#include "External/SoundSystem/SoundSystemCore.h"

#include "External/SoundSystem/DSPEffect.h"

#include <algorithm>
#include <cmath>

namespace SoundLayer
{
namespace
{
DSPImpl* Impl(DSP* dsp) { return static_cast<DSPImpl*>(dsp); }

// Does nothing for a unit without an owner, so remove can be called repeatedly.
void LeaveChain(DSPImpl* unit)
{
    if (unit->owner != nullptr)
    {
        std::vector<DSPImpl*>& chain = unit->owner->units;
        chain.erase(std::remove(chain.begin(), chain.end(), unit), chain.end());
        unit->owner = nullptr;
    }
}
} // namespace

#define WITH_UNIT()                                    \
    DSPImpl* self = Impl(this);                        \
    Mutex::AutoLock guard(self->system->lock);         \
    if (!self->alive)                                  \
        return kSoundErrUninitialized

SoundResult DSP::release()
{
    DSPImpl* self = Impl(this);
    SystemImpl* system = self->system;
    Mutex::AutoLock guard(system->lock);
    // Unlinked before the erase, or the group's chain would keep a pointer to a destroyed unit.
    LeaveChain(self);
    auto found = std::find_if(system->units.begin(), system->units.end(),
                              [self](const std::unique_ptr<DSPImpl>& u) { return u.get() == self; });
    if (found == system->units.end())
        return kSoundErrInvalidHandle;
    system->units.erase(found);
    return kSoundOK;
}

SoundResult DSP::remove()
{
    WITH_UNIT();
    LeaveChain(self);
    return kSoundOK;
}

SoundResult DSP::setParameter(int index, float value)
{
    WITH_UNIT();
    if (index < 0 || index >= DSPEffect::kMaxParameters)
        return kSoundErrInvalidParam;
    // A built-in unit holds what it is given to its own range; the caller may push anything.
    if (self->effect != nullptr)
        self->parameters[index] = self->effect->ClampParameter(index, value);
    else if (!std::isfinite(value))
        return kSoundErrInvalidParam;
    else
        self->parameters[index] = value;
    return kSoundOK;
}

// Gives the stored value, which can differ from the one passed to setParameter if the effect
// clamped it.
SoundResult DSP::getParameter(int index, float* value)
{
    WITH_UNIT();
    if (index < 0 || index >= DSPEffect::kMaxParameters || value == nullptr)
        return kSoundErrInvalidParam;
    *value = self->parameters[index];
    return kSoundOK;
}

SoundResult DSP::setBypass(bool bypass)
{
    WITH_UNIT();
    // Only the flag changes: the unit keeps its parameters and its place in the chain.
    self->bypass = bypass;
    return kSoundOK;
}

SoundResult DSP::getBypass(bool* bypass)
{
    WITH_UNIT();
    if (bypass == nullptr)
        return kSoundErrInvalidParam;
    *bypass = self->bypass;
    return kSoundOK;
}

SoundResult DSP::getType(SoundDspType* type)
{
    WITH_UNIT();
    if (type == nullptr)
        return kSoundErrInvalidParam;
    *type = self->type;
    return kSoundOK;
}
} // namespace SoundLayer

#undef WITH_UNIT
