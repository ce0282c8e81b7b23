/*
 * Manages the lifetime of one DSP unit per filter component and strings those units onto channel
 * groups. GetOrCreateDSP makes the unit on first need, the virtual Update fills its parameters,
 * and registering and unregistering switch its bypass off and on. ReleaseDSP drops it, after which
 * the next request makes a new one.
 */
#include "Runtime/Audio/AudioFilter.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/ClassIDs.h"

QUARN_IMPLEMENT_ABSTRACT_OBJECT_CLASS(AudioFilter)

AudioFilter::AudioFilter(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Behaviour(allocator, mode), m_DSPType(kSoundDspTypeUnknown), m_DSP(nullptr)
{
}

AudioFilter::~AudioFilter()
{
    ReleaseDSP();
}

void AudioFilter::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    Update();
}

void AudioFilter::RegisterWithManager()
{
    GetOrCreateDSP();
    // GetOrCreateDSP pushes parameters only for a new unit, so this call covers one that already
    // existed. The bypass is cleared afterwards, when the values are in place.
    Update();
    if (m_DSP != nullptr)
        m_DSP->setBypass(false);
}

void AudioFilter::UnregisterFromManager()
{
    if (m_DSP != nullptr)
        m_DSP->setBypass(true);
}

SoundLayer::DSP* AudioFilter::GetOrCreateDSP()
{
    if (m_DSP != nullptr)
        return m_DSP;
    AudioManager* manager = GetAudioManagerPtr();
    SoundLayer::System* system = manager != nullptr ? manager->GetSoundSystem() : nullptr;
    if (system == nullptr)
        return nullptr;
    if (system->createDSPByType(m_DSPType, &m_DSP) != kSoundOK)
    {
        // A null pointer lets a later call try again and keeps SetDSPParameter from touching a
        // unit that was not made.
        m_DSP = nullptr;
        return nullptr;
    }
    m_DSP->setBypass(!GetEnabled());
    // A new unit starts at its type's defaults: it takes the component's settings at once, so a
    // unit made again after the sound system restarted sounds as the one before.
    Update();
    return m_DSP;
}

void AudioFilter::ReleaseDSP()
{
    if (m_DSP != nullptr)
        m_DSP->release();
    m_DSP = nullptr;
}

void AudioFilter::SetDSPParameter(int index, float value)
{
    if (m_DSP != nullptr)
        m_DSP->setParameter(index, value);
}

float AudioFilter::ClampField(float value, float minimum, float maximum, float defaultValue)
{
    // This test must come first because NaN would pass through both comparisons unchanged. With
    // limits 10 and 22000 and default 5000, infinity gives 5000 and 30000 gives 22000.
    if (!std::isfinite(value))
        return defaultValue;
    return std::min(std::max(value, minimum), maximum);
}

void AudioFilter::ApplyFilterChain(GameObject& gameObject, SoundLayer::ChannelGroup* target, ChainFailure onFailure)
{
    if (target == nullptr)
        return;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        if (component == nullptr || !component->InheritsFrom(ClassID::AudioFilter))
            continue;
        AudioFilter* filter = static_cast<AudioFilter*>(component);
        SoundLayer::DSP* unit = filter->GetOrCreateDSP();
        if (unit == nullptr)
            continue;
        // Removing even a unit already on this target lets re-adding restore component order after
        // a filter is added.
        SoundResult result = unit->remove();
        if (result != kSoundOK && onFailure != nullptr)
            onFailure(result, filter->GetInstanceID());
        result = target->addDSP(unit, nullptr);
        if (result != kSoundOK && onFailure != nullptr)
            onFailure(result, filter->GetInstanceID());
    }
}

void AudioFilter::ReleaseFilterDSPs(GameObject& gameObject)
{
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        if (component != nullptr && component->InheritsFrom(ClassID::AudioFilter))
            static_cast<AudioFilter*>(component)->ReleaseDSP();
    }
}
