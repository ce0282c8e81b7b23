/*
 * Gatekeepers between script input and the sound system: each answers whether the caller may go
 * on, and the buffer check also hands back the element count in the type the sound calls take.
 */
#include "Runtime/Export/AudioBindingChecks.h"

#include <cmath>
#include <limits>
#include <string>

#include "External/SoundSystem/SoundSystem.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Utilities/LogAssert.h"

bool AcceptAudioValue(const char* member, float value)
{
    if (std::isfinite(value))
        return true;
    // NaN is tested first because it compares false with 0 and would otherwise be reported as
    // -Infinity.
    const char* text = std::isnan(value) ? "NaN" : (value > 0.0f ? "Infinity" : "-Infinity");
    ErrorString(std::string(member) + ": " + text + " is not a valid value");
    return false;
}

bool AcceptSampleBuffer(MonoArray* samples, int& count)
{
    const uintptr_t length = GetManagedArrayLength(samples);
    if (samples == nullptr)
        return false;
    if (length > static_cast<uintptr_t>(std::numeric_limits<int>::max()))
    {
        ErrorString("The sample buffer of " + std::to_string(length) + " elements is larger than the sound system can fill");
        return false;
    }
    // The bound above keeps this narrowing exact; a refusal leaves count untouched.
    count = static_cast<int>(length);
    return true;
}

bool AcceptFFTWindow(int32_t window)
{
    // The upper bound is exclusive: the Max constant is itself refused.
    if (window >= kSoundDspFftWindowRect && window < kSoundDspFftWindowMax)
        return true;
    ErrorString("FFTWindow " + std::to_string(window) + " is not a known window");
    return false;
}
