/*
 * Sets up the class registry for clip tests, records clip changes and cleans up created objects.
 * SetUp must run first, since MakeClip creates objects through the registry it builds. Created
 * objects are remembered by instance ID, and TearDown deletes them from that list.
 */
#include "Tests/Animation/AnimationClipTestSupport.h"

#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/Serialize/TextAsset.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Utilities/MainThread.h"

namespace cliptest
{
namespace
{
void RecordClipChange(AnimationClip* clip, IntrusiveList& playingStates)
{
    Changes().push_back(ClipChange{clip, playingStates.Count()});
}
} // namespace

// The static is built on first use and shared by the callback and the tests, so SetUp must clear
// it between tests.
std::vector<ClipChange>& Changes()
{
    static std::vector<ClipChange> changes;
    return changes;
}

void ClipTest::SetUp()
{
    SetCurrentThreadAsMainThread();
    ResetClassRegistryForTests();
    Object::RegisterClassLifecycleCallbacks(AnimationClip::kClassID, &AnimationClip::RegisterClass,
                                            &AnimationClip::InitializeClass, nullptr);
    Object::RegisterClassLifecycleCallbacks(TextAsset::kClassID, &TextAsset::RegisterClass, nullptr, nullptr);
    Object::BuildClassRegistry();
    AnimationClip::InitializeClass();
    RegisterStandardTransferConversions();
    Changes().clear();
    SetAnimationClipChangedCallback(&RecordClipChange);
}

void ClipTest::TearDown()
{
    // Deletes the newest objects first and skips the zeros left by DeleteClip.
    for (auto it = m_Created.rbegin(); it != m_Created.rend(); ++it)
    {
        if (*it != 0)
            DeleteObject(FindObjectByInstanceID(*it));
    }
    m_Created.clear();
    SetAnimationClipChangedCallback(nullptr);
}

void ClipTest::Track(Object* object)
{
    if (object != nullptr)
        m_Created.push_back(object->GetInstanceID());
}

AnimationClip* ClipTest::MakeClip(const char* name)
{
    AnimationClip* clip = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID));
    Track(clip);
    clip->SetName(name);
    return clip;
}

void ClipTest::DeleteClip(AnimationClip* clip)
{
    // The entry is zeroed before deletion, while the clip's ID can still be read.
    for (int32_t& id : m_Created)
    {
        if (id == clip->GetInstanceID())
            id = 0;
    }
    DeleteObject(clip);
}

AnimationCurve LineCurve(const std::vector<std::pair<float, float>>& points)
{
    AnimationCurve curve;
    for (const std::pair<float, float>& point : points)
        curve.AddKey(Keyframe(point.first, point.second));
    // A second pass, because smoothing a key needs its neighbours in place.
    for (int i = 0; i < curve.GetKeyCount(); ++i)
        curve.SmoothTangents(i, 0.0f);
    return curve;
}
} // namespace cliptest
