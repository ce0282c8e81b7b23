// Clips load and copy through their stored form, and adding a clip with a frame range to an
// Animation cuts a fresh copy. These measure reading a clip of 100 rotation curves of 1,000 keys
// compressed (unpacking the times, values and slopes) against reading the same curves plain, and
// cutting that clip to a frame range against only copying its keys (what the cut costs beyond the
// copy it runs on). Items are keys.

#include <cmath>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Serialize/TransferFunctions/MemoryStreamCacher.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
const int kClipCurveCount = 100;
const int kClipKeysPerCurve = 1000;
const int kClipKeyCount = kClipCurveCount * kClipKeysPerCurve;
const float kClipSampleRate = 30.0f;

bool RegisterClipClass()
{
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    Object::RegisterClassLifecycleCallbacks(AnimationClip::kClassID, &AnimationClip::RegisterClass,
                                            &AnimationClip::InitializeClass, nullptr);
    Object::BuildClassRegistry();
    return true;
}

// Keys one frame apart at 30 frames per second, turning about the y axis, with smooth slopes.
AnimationClip* MakeRotationClip(bool compressed)
{
    static const bool s_Registered = RegisterClipClass();
    (void)s_Registered;
    AnimationClip* clip = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID));
    clip->SetName("Bench");
    clip->SetCompressed(compressed);
    clip->SetSampleRate(kClipSampleRate);
    AnimationClip::QuaternionCurves& curves = clip->GetRotationCurves();
    curves.resize(kClipCurveCount);
    for (int c = 0; c < kClipCurveCount; ++c)
    {
        curves[c].path = "Bone" + std::to_string(c);
        std::vector<KeyframeQuat> keys(kClipKeysPerCurve);
        for (int k = 0; k < kClipKeysPerCurve; ++k)
        {
            const float angle = 0.01f * float(k) + 0.1f * float(c);
            keys[k].time = float(k) / kClipSampleRate;
            keys[k].value = Quaternionf(0.0f, std::sin(angle), 0.0f, std::cos(angle));
        }
        curves[c].curve.Assign(keys.data(), keys.data() + keys.size());
        for (int k = 0; k < kClipKeysPerCurve; ++k)
            curves[c].curve.SmoothTangents(k, 0.0f);
    }
    return clip;
}

std::vector<uint8_t> WriteClip(AnimationClip& clip)
{
    std::vector<uint8_t> bytes;
    MemoryStreamCacher cacher(bytes);
    BinaryWriteTransfer transfer(kNoTransferOptions);
    transfer.GetCache().Init(cacher);
    clip.TransferBinaryWrite(transfer);
    transfer.GetCache().CompleteWriting();
    return bytes;
}

void ReadClipBench(benchmark::State& state, bool compressed)
{
    AnimationClip* source = MakeRotationClip(compressed);
    const std::vector<uint8_t> bytes = WriteClip(*source);
    AnimationClip* clip = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID));
    for (auto _ : state)
    {
        MemoryStreamCacher cacher(bytes);
        BinaryReadTransfer transfer(kNoTransferOptions);
        transfer.GetCache().Init(cacher, 0, bytes.size());
        clip->TransferBinaryRead(transfer);
        transfer.GetCache().End();
        benchmark::DoNotOptimize(clip->GetRotationCurves().data());
    }
    state.SetItemsProcessed(state.iterations() * kClipKeyCount);
    state.counters["bytes"] = double(bytes.size());
    DeleteObject(clip);
    DeleteObject(source);
}

void BM_ClipReadCompressedRotations(benchmark::State& state)
{
    ReadClipBench(state, true);
}
BENCHMARK(BM_ClipReadCompressedRotations)->Unit(benchmark::kMillisecond);

void BM_ClipReadPlainRotations(benchmark::State& state)
{
    ReadClipBench(state, false);
}
BENCHMARK(BM_ClipReadPlainRotations)->Unit(benchmark::kMillisecond);

// Each iteration starts from a copy of the keys, as the cut does from a fresh copy of the clip.
void CopyClipBench(benchmark::State& state, bool cut)
{
    AnimationClip* source = MakeRotationClip(false);
    AnimationClip* clip = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID));
    clip->SetSampleRate(kClipSampleRate);
    for (auto _ : state)
    {
        clip->GetRotationCurves() = source->GetRotationCurves();
        // Frames 100 to 900 of the 1,000, closed into a loop as a looping clip added with a range.
        if (cut)
            clip->ClipToFrameRange(100, 900, true);
        benchmark::DoNotOptimize(clip->GetRotationCurves().data());
    }
    state.SetItemsProcessed(state.iterations() * kClipKeyCount);
    DeleteObject(clip);
    DeleteObject(source);
}

void BM_ClipCopyKeys(benchmark::State& state)
{
    CopyClipBench(state, false);
}
BENCHMARK(BM_ClipCopyKeys)->Unit(benchmark::kMillisecond);

void BM_ClipCopyKeysAndClipToFrameRange(benchmark::State& state)
{
    CopyClipBench(state, true);
}
BENCHMARK(BM_ClipCopyKeysAndClipToFrameRange)->Unit(benchmark::kMillisecond);
} // namespace
