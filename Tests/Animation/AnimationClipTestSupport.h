#pragma once

// Shared by the clip tests: a class registry with the clip (and the text asset that stands for a
// script asset in files), a recording clip-changed callback, and clips the test makes, deleted at
// its end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Animation/AnimationClip.h"
#include "Tests/TestSupport/LogCapture.h"

namespace cliptest
{
// One call of the clip-changed callback: the clip (null on destruction) and its states' count.
struct ClipChange
{
    AnimationClip* clip;
    size_t playingStates;
};

// Every call since the test began, in order.
std::vector<ClipChange>& Changes();

class ClipTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    AnimationClip* MakeClip(const char* name = "Walk");
    // Deletes a clip the test made, now.
    void DeleteClip(AnimationClip* clip);
    void Track(Object* object);

    LogCapture m_Log;

private:
    std::vector<int32_t> m_Created;
};

// A float curve through (time, value) pairs, with the chord slopes of a straight line each way.
AnimationCurve LineCurve(const std::vector<std::pair<float, float>>& points);
} // namespace cliptest
