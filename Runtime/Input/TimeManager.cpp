#include "Runtime/Input/TimeManager.h"

#include <cmath>

#include "PlatformDependent/Posix/RealtimeClock.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"
#include "Runtime/Utilities/LogAssert.h"

QUARN_IMPLEMENT_OBJECT_CLASS(TimeManager)

namespace
{
const float kDefaultFixedTimestep = 0.02f;
const float kMinimumFixedTimestep = 0.0001f;
const float kMaximumFixedTimestep = 10.0f;
// 0x3EAAAAAB.
const float kDefaultMaximumTimestep = 1.0f / 3.0f;
// The step of the first frame after a pause (and after a reset), before scaling.
const float kNominalStep = 0.02f;
// A frame clock never stands completely still while the game runs: the shortest real frame
// still advances time by this much.
const double kMinimumFrameStep = 0.00001;
// Shorter steps have no meaningful inverse.
const float kInvertibleStep = 0.00001f;
// The weight of the newest step in the smoothed step; single precision, widened.
const double kSmoothingWeight = static_cast<double>(0.2f);
const float kTimeScaleLimit = 100.0f;
const char kTimeScaleOutOfRange[] = "Time.timeScale is out of range. Needs to be between 0.01 and 100.";

RealtimeClockFunction s_RealtimeClock = nullptr;

double ReadRealtimeClock()
{
    return s_RealtimeClock != nullptr ? s_RealtimeClock() : GetRealtimeSeconds();
}

void UpdateInverseStep(TimeHolder& clock)
{
    clock.m_InvDeltaTime = clock.m_DeltaTime > kInvertibleStep ? 1.0f / clock.m_DeltaTime : 1.0f;
}

void UpdateSmoothStep(TimeHolder& clock)
{
    if (clock.m_SmoothDeltaTime == 0.0f)
        clock.m_SmoothDeltaTime = clock.m_DeltaTime;
    else
        clock.m_SmoothDeltaTime = static_cast<float>(clock.m_DeltaTime * kSmoothingWeight +
                                                     clock.m_SmoothDeltaTime * (1.0 - kSmoothingWeight));
}

// A negative scale would run the clocks backwards (and the fixed-step loop with them), and
// beyond the upper bound one frame runs more fixed steps than anything can keep up with; NaN
// compares false and is refused too.
bool IsValidTimeScale(float scale)
{
    return scale >= 0.0f && scale < kTimeScaleLimit;
}

float ClampFixedTimestep(float step)
{
    if (step < kMinimumFixedTimestep)
        return kMinimumFixedTimestep;
    if (step > kMaximumFixedTimestep)
        return kMaximumFixedTimestep;
    return step;
}

// The maximum step never falls below the fixed step; a NaN maximum is read as too short.
float AtLeastFixedStep(float maximumStep, float fixedStep)
{
    return maximumStep >= fixedStep ? maximumStep : fixedStep;
}
} // namespace

void SetTimeManagerRealtimeClock(RealtimeClockFunction clock)
{
    s_RealtimeClock = clock;
}

TimeManager* GetTimeManager()
{
    return static_cast<TimeManager*>(GetGameManager(kTimeManagerSlot));
}

TimeManager::TimeManager(ObjectAllocator& allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode)
    , m_FirstFrame(true)
    , m_FirstFrameAfterPause(true)
    , m_FirstFixedFrameAfterReset(true)
    , m_FrameCount(0)
    , m_RenderFrameCount(0)
    , m_SceneFrameCount(0)
    , m_CaptureFramerate(0)
    , m_ZeroTime(0.0)
    , m_RealtimeStartup(0.0)
    , m_LevelLoadOffset(0.0)
    , m_InFixedStep(false)
    , m_TimeScale(1.0f)
    , m_MaximumTimestep(kDefaultMaximumTimestep)
{
    m_FixedTime.m_DeltaTime = kDefaultFixedTimestep;
    m_FixedTime.m_SmoothDeltaTime = kDefaultFixedTimestep;
    ResetTime();
}

void TimeManager::AwakeAfterLoad(int mode)
{
    m_FixedTime.m_InvDeltaTime = 1.0f / m_FixedTime.m_DeltaTime;
    m_FixedTime.m_SmoothDeltaTime = m_FixedTime.m_DeltaTime;
}

void TimeManager::CheckConsistency()
{
    // A NaN step would never let the fixed clock catch up: the fixed-step loop would not end.
    if (std::isnan(m_FixedTime.m_DeltaTime))
        m_FixedTime.m_DeltaTime = kDefaultFixedTimestep;
    m_FixedTime.m_DeltaTime = ClampFixedTimestep(m_FixedTime.m_DeltaTime);
    m_MaximumTimestep = AtLeastFixedStep(m_MaximumTimestep, m_FixedTime.m_DeltaTime);
    if (!IsValidTimeScale(m_TimeScale))
    {
        ErrorString(kTimeScaleOutOfRange);
        m_TimeScale = 1.0f;
    }
}

// Only the settings are stored; the clocks start from ResetTime. Read values are unchecked until
// CheckConsistency, which loading runs next.
template<class TransferFunction>
void TimeManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_FixedTime.m_DeltaTime, "Fixed Timestep", kSimpleEditorMask);
    transfer.Transfer(m_MaximumTimestep, "Maximum Allowed Timestep", kSimpleEditorMask);
    transfer.Transfer(m_TimeScale, "m_TimeScale", kSimpleEditorMask);
}

QUARN_IMPLEMENT_TRANSFER(TimeManager)

void TimeManager::SetTime(double time)
{
    m_DynamicTime.m_LastFrameTime = m_DynamicTime.m_CurFrameTime;
    m_DynamicTime.m_CurFrameTime = time;
    m_DynamicTime.m_DeltaTime = static_cast<float>(time - m_DynamicTime.m_LastFrameTime);
    if (time == 0.0)
        m_DynamicTime.m_DeltaTime = kNominalStep;
    UpdateInverseStep(m_DynamicTime);
    UpdateSmoothStep(m_DynamicTime);
    m_ActiveTime = m_DynamicTime;
    m_ZeroTime = ReadRealtimeClock() - time;
}

void TimeManager::Update()
{
    ++m_FrameCount;
    ++m_RenderFrameCount;
    const double current = m_DynamicTime.m_CurFrameTime;

    if (m_CaptureFramerate > 0)
    {
        SetTime(current + m_TimeScale * (1.0f / static_cast<float>(m_CaptureFramerate)));
        return;
    }
    if (m_FirstFrame)
    {
        m_FirstFrame = false;
        return;
    }
    if (m_FirstFrameAfterPause)
    {
        m_FirstFrameAfterPause = false;
        SetTime(current + m_TimeScale * kNominalStep);
        return;
    }

    const double now = ReadRealtimeClock() - m_ZeroTime;
    const double elapsed = now - current;
    if (elapsed > m_MaximumTimestep)
    {
        // A long frame advances game time by the cap only: game time falls behind real time
        // rather than running an unbounded number of fixed steps.
        SetTime(current + m_TimeScale * m_MaximumTimestep);
    }
    else if (elapsed < kMinimumFrameStep)
    {
        SetTime(current + kMinimumFrameStep);
    }
    else if (std::fabs(m_TimeScale - 1.0f) >= 1e-6f)
    {
        SetTime(current + static_cast<float>(elapsed) * m_TimeScale);
    }
    else
    {
        // At scale 1 the frame clock follows real time itself, so the zero reference stays and
        // no rounding accumulates from frame to frame.
        m_DynamicTime.m_LastFrameTime = current;
        m_DynamicTime.m_CurFrameTime = now;
        m_DynamicTime.m_DeltaTime = static_cast<float>(now - current);
        UpdateInverseStep(m_DynamicTime);
        UpdateSmoothStep(m_DynamicTime);
        m_ActiveTime = m_DynamicTime;
    }
}

bool TimeManager::StepFixedTime()
{
    const double next = m_FixedTime.m_CurFrameTime + m_FixedTime.m_DeltaTime;
    if (next > m_DynamicTime.m_CurFrameTime && !m_FirstFixedFrameAfterReset)
    {
        m_ActiveTime = m_DynamicTime;
        m_InFixedStep = false;
        return false;
    }
    m_FixedTime.m_LastFrameTime = m_FixedTime.m_CurFrameTime;
    // The first step after a reset runs at the current fixed time.
    if (!m_FirstFixedFrameAfterReset)
        m_FixedTime.m_CurFrameTime = next;
    m_ActiveTime = m_FixedTime;
    m_InFixedStep = true;
    m_FirstFixedFrameAfterReset = false;
    return true;
}

void TimeManager::ResetTime()
{
    m_DynamicTime.m_CurFrameTime = 0.0;
    m_DynamicTime.m_LastFrameTime = 0.0;
    m_DynamicTime.m_DeltaTime = kNominalStep;
    m_DynamicTime.m_InvDeltaTime = 1.0f / kNominalStep;
    m_DynamicTime.m_SmoothDeltaTime = 0.0f;

    m_FixedTime.m_CurFrameTime = 0.0;
    m_FixedTime.m_LastFrameTime = 0.0;
    m_ActiveTime = m_DynamicTime;
    m_FixedTime.m_InvDeltaTime = 1.0f / m_FixedTime.m_DeltaTime;

    m_FirstFrame = true;
    m_FirstFrameAfterPause = true;
    m_FirstFixedFrameAfterReset = true;
    m_FrameCount = 0;
    m_RenderFrameCount = 0;
    m_CaptureFramerate = 0;
    m_LevelLoadOffset = 0.0;
    m_ZeroTime = ReadRealtimeClock();
    m_RealtimeStartup = m_ZeroTime;
}

void TimeManager::SetTimeScale(float scale)
{
    if (!IsValidTimeScale(scale))
    {
        ErrorString(kTimeScaleOutOfRange);
        return;
    }
    m_TimeScale = scale;
}

void TimeManager::SetFixedDeltaTime(float step)
{
    // NaN has no place in the range; the current step stays.
    if (std::isnan(step))
        return;
    step = ClampFixedTimestep(step);
    m_FixedTime.m_DeltaTime = step;
    m_FixedTime.m_InvDeltaTime = 1.0f / step;
    m_FixedTime.m_SmoothDeltaTime = step;
    m_MaximumTimestep = AtLeastFixedStep(m_MaximumTimestep, step);
}

void TimeManager::SetMaximumDeltaTime(float step)
{
    m_MaximumTimestep = AtLeastFixedStep(step, m_FixedTime.m_DeltaTime);
}

double TimeManager::GetRealtimeSinceStartup() const
{
    return ReadRealtimeClock() - m_RealtimeStartup;
}
