// The Time members: the time manager's clocks, its step limits, the time scale and the capture
// frame rate. The clamps live in the time manager, so scripts and loaded settings obey the same
// limits. Without a time manager the getters answer 0 and the setters do nothing.

#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"
#include "Runtime/Input/TimeManager.h"

float Time_get_time()
{
    const TimeManager* time = GetTimeManager();
    return time != nullptr ? static_cast<float>(time->GetCurTime()) : 0.0f;
}

float Time_get_timeSinceLevelLoad()
{
    const TimeManager* time = GetTimeManager();
    return time != nullptr ? static_cast<float>(time->GetTimeSinceLevelLoad()) : 0.0f;
}

float Time_get_deltaTime()
{
    const TimeManager* time = GetTimeManager();
    return time != nullptr ? time->GetDeltaTime() : 0.0f;
}

float Time_get_fixedTime()
{
    const TimeManager* time = GetTimeManager();
    return time != nullptr ? static_cast<float>(time->GetFixedTime()) : 0.0f;
}

float Time_get_fixedDeltaTime()
{
    const TimeManager* time = GetTimeManager();
    return time != nullptr ? time->GetFixedDeltaTime() : 0.0f;
}

void Time_set_fixedDeltaTime(float value)
{
    if (TimeManager* time = GetTimeManager())
        time->SetFixedDeltaTime(value);
}

float Time_get_maximumDeltaTime()
{
    const TimeManager* time = GetTimeManager();
    return time != nullptr ? time->GetMaximumDeltaTime() : 0.0f;
}

void Time_set_maximumDeltaTime(float value)
{
    if (TimeManager* time = GetTimeManager())
        time->SetMaximumDeltaTime(value);
}

float Time_get_smoothDeltaTime()
{
    const TimeManager* time = GetTimeManager();
    return time != nullptr ? time->GetSmoothDeltaTime() : 0.0f;
}

float Time_get_timeScale()
{
    const TimeManager* time = GetTimeManager();
    return time != nullptr ? time->GetTimeScale() : 0.0f;
}

void Time_set_timeScale(float value)
{
    // 100 and more, NaN and negative scales are refused with the time manager's error.
    if (TimeManager* time = GetTimeManager())
        time->SetTimeScale(value);
}

int32_t Time_get_frameCount()
{
    const TimeManager* time = GetTimeManager();
    return time != nullptr ? time->GetFrameCount() : 0;
}

int32_t Time_get_renderedFrameCount()
{
    const TimeManager* time = GetTimeManager();
    return time != nullptr ? time->GetRenderFrameCount() : 0;
}

float Time_get_realtimeSinceStartup()
{
    const TimeManager* time = GetTimeManager();
    return time != nullptr ? static_cast<float>(time->GetRealtimeSinceStartup()) : 0.0f;
}

int32_t Time_get_captureFramerate()
{
    const TimeManager* time = GetTimeManager();
    return time != nullptr ? time->GetCaptureFramerate() : 0;
}

void Time_set_captureFramerate(int32_t value)
{
    if (TimeManager* time = GetTimeManager())
        time->SetCaptureFramerate(value);
}
