// Reads an audio object from arbitrary bytes through the native, the byte-swapping or the
// converting reader (the converting one with the class's own tree stamped with any stored version,
// so the older layouts' conversions run over the data), then wakes it as a load does: a clip makes
// its sound on the sound system's no-sound output (its bytes reach the decoders), a source applies
// its settings, a filter's unit joins the FX group with its fields, a reverb zone sends its
// properties to its reverb and the sound system morphs it. After the consistency check every
// field of a filter, a listener or a zone is a finite number. The data is one heap block of
// exactly its size.
//
//   byte 0: the class (bit 0) | (byte >> 3) % 5 << 1: 0 clip, 1 source, 2 listener, 3 reverb zone,
//           4 low-pass, 5 high-pass, 6 echo, 7 chorus, 8 distortion, 9 reverb filter;
//           (byte >> 1) % 3 the reader: 0 native, 1 byte-swapped, 2 converting
//   byte 1: for the converting reader the stored version 1 + (byte % 3); bit 4 big-endian data
//   then the object data.

#include <cmath>
#include <cstdlib>
#include <vector>

#include "Fuzz/FuzzInputBlocks.h"
#include "Runtime/Audio/AudioChorusFilter.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioDistortionFilter.h"
#include "Runtime/Audio/AudioEchoFilter.h"
#include "Runtime/Audio/AudioHighPassFilter.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioLowPassFilter.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioReverbFilter.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Audio/AudioServices.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
const size_t kHeaderSize = 2;
const uint8_t kBigEndian = 0x10;

const int32_t kClasses[] = {ClassID::AudioClip,          ClassID::AudioSource,         ClassID::AudioListener,
                            ClassID::AudioReverbZone,    ClassID::AudioLowPassFilter,  ClassID::AudioHighPassFilter,
                            ClassID::AudioEchoFilter,    ClassID::AudioChorusFilter,   ClassID::AudioDistortionFilter,
                            ClassID::AudioReverbFilter};
const int kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);
TypeTree s_Trees[kClassCount];
AudioManager* s_Manager = nullptr;

// A field the consistency check left not a number or infinite: the input found a hole.
void RequireFinite(float value)
{
    if (!std::isfinite(value))
        std::abort();
}

void RequireFiniteFields(Object& object)
{
    switch (object.GetClassIDOfInstance())
    {
    case ClassID::AudioReverbZone:
    {
        const AudioReverbZone& zone = static_cast<AudioReverbZone&>(object);
        for (float value : {zone.GetMinDistance(), zone.GetMaxDistance(), zone.GetDecayTime(), zone.GetDecayHFRatio(),
                            zone.GetReflectionsDelay(), zone.GetReverbDelay(), zone.GetHFReference(),
                            zone.GetLFReference(), zone.GetRoomRolloffFactor(), zone.GetDiffusion(), zone.GetDensity()})
            RequireFinite(value);
        if (zone.GetMaxDistance() < zone.GetMinDistance() || zone.GetMinDistance() < 0.0f)
            std::abort();
        break;
    }
    case ClassID::AudioLowPassFilter:
        RequireFinite(static_cast<AudioLowPassFilter&>(object).GetCutoffFrequency());
        RequireFinite(static_cast<AudioLowPassFilter&>(object).GetLowpassResonanceQ());
        break;
    case ClassID::AudioHighPassFilter:
        RequireFinite(static_cast<AudioHighPassFilter&>(object).GetCutoffFrequency());
        RequireFinite(static_cast<AudioHighPassFilter&>(object).GetHighpassResonanceQ());
        break;
    case ClassID::AudioEchoFilter:
    {
        const AudioEchoFilter& echo = static_cast<AudioEchoFilter&>(object);
        for (float value : {echo.GetDecayRatio(), echo.GetWetMix(), echo.GetDryMix()})
            RequireFinite(value);
        if (echo.GetDelay() < 10 || echo.GetDelay() > 5000)
            std::abort();
        break;
    }
    case ClassID::AudioChorusFilter:
        for (int i = 0; i < AudioChorusFilter::kFieldCount; ++i)
            RequireFinite(static_cast<AudioChorusFilter&>(object).Get(static_cast<AudioChorusFilter::Field>(i)));
        break;
    case ClassID::AudioDistortionFilter:
        RequireFinite(static_cast<AudioDistortionFilter&>(object).GetDistortionLevel());
        break;
    case ClassID::AudioReverbFilter:
        for (int i = 0; i < AudioReverbFilter::kFieldCount; ++i)
            RequireFinite(static_cast<AudioReverbFilter&>(object).Get(static_cast<AudioReverbFilter::Field>(i)));
        break;
    default:
        break;
    }
}

bool Setup()
{
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    ProvideAudioClasses();
    RegisterEngineClasses();
    Object::BuildClassRegistry();
    RegisterStandardTransferConversions();
    SetScriptLogHandler(DiscardFuzzLog);
    AudioManager::SetOutputOverride(kSoundOutputTypeNoSound);
    AudioManager* manager = static_cast<AudioManager*>(CreateObjectOfClass(ClassID::AudioManager));
    GetGameManagerTable().managers[kAudioManagerSlot] = manager;
    manager->AwakeAfterLoad(kAwakeLoadedOnMainThread);
    s_Manager = manager;
    for (int i = 0; i < kClassCount; ++i)
        s_Trees[i] = BuildFuzzTypeTree(kClasses[i]);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_Ready = Setup();
    (void)s_Ready;
    if (size < kHeaderSize)
        return 0;
    const int classIndex = (data[0] & 1) | ((data[0] >> 3) % 5) << 1;
    const int reader = (data[0] >> 1) % 3;
    const uint8_t flags = data[1];

    Object* object = CreateObjectOfClass(kClasses[classIndex]);
    FuzzReadObjectByReader(*object, data + kHeaderSize, size - kHeaderSize, reader, s_Trees[classIndex],
                           1 + flags % 3, (flags & kBigEndian) != 0);
    object->CheckConsistency();
    RequireFiniteFields(*object);
    if (object->InheritsFrom(ClassID::AudioFilter))
    {
        // The loaded fields drive a unit in the FX group while the no-sound output mixes.
        AudioFilter* filter = static_cast<AudioFilter*>(object);
        if (SoundLayer::DSP* unit = filter->GetOrCreateDSP())
        {
            filter->Update();
            unit->setBypass(false);
            s_Manager->GetChannelGroupFX()->addDSP(unit, nullptr);
        }
    }
    else if (classIndex == 3)
    {
        AudioReverbZone* zone = static_cast<AudioReverbZone*>(object);
        zone->ReadPreset();
        zone->InitReverb();
        s_Manager->GetSoundSystem()->update();
    }
    else if (classIndex == 2)
    {
        static_cast<AudioListener*>(object)->UpdateListener();
    }
    else if (classIndex == 0)
    {
        AudioClip* clip = static_cast<AudioClip*>(object);
        clip->LoadSound();
        clip->GetLength();
        clip->GetSampleCount();
        if (SoundLayer::Channel* channel = clip->CreateChannel())
            channel->stop();
    }
    else
    {
        AudioSource* source = static_cast<AudioSource*>(object);
        source->ApplyParameters();
        for (float distance : {0.0f, 1.0f, 1000.0f})
            source->GetRolloffGain(distance);
    }
    DeleteObject(object);
    return 0;
}
