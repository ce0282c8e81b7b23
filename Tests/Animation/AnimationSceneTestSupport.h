#pragma once

// Shared by the binding, sampling and culling tests of the Animation component: the engine's
// classes with cameras, the scene, the test renderer, the animation classes and a component with
// animatable fields; the time, animation, notification and scene managers in their slots; the
// player loop running the scene, the cameras and the animations, on a clock the test moves.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Runtime/Animation/Playback/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/Playback/AnimationManager.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Tests/Camera/CameraTestFixture.h"
#include "Tests/Camera/TestRenderer.h"

class Material;

namespace animationscenetest
{
// A component with fields of every kind a curve may or may not drive, that counts its refreshes
// and the "OnTransformChanged" masks its game object hears.
class AnimatedFields : public Behaviour
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(AnimatedFields, Behaviour, 198)
    QUARN_DECLARE_TRANSFER()
public:
    AnimatedFields(ObjectAllocator& allocator, ObjectCreationMode mode) : Behaviour(allocator, mode) {}
    void AwakeAfterLoad(int mode) override
    {
        Behaviour::AwakeAfterLoad(mode);
        ++refreshes;
    }
    int GetSupportedMessageMask() override { return kTransformChangedMask; }
    void RegisterWithManager() override {}
    void UnregisterFromManager() override {}
    static const int kTransformChangedMask = 8;

    float speed = 0.0f;
    bool flag = false;
    int32_t count = 0;
    Vector3f offset;
    std::string text;
    int refreshes = 0;
    std::vector<int> transformChanges;
    // Runs after each recorded "OnTransformChanged".
    std::function<void()> onTransformChanged;
};

class AnimationSceneTest : public cameratest::CameraTestBase
{
protected:
    void ProvideMoreClasses() override;
    void RegisterMoreClasses() override;
    void RegisterMoreMessages() override;
    void SetUp() override;
    void TearDown() override;

    // A clip of the curves a test adds; the clip is deleted at the test's end.
    AnimationClip* MakeClip(const char* name);
    // A position curve at path holding value from time 0 to 1.
    static void AddConstantPosition(AnimationClip& clip, const std::string& path, const Vector3f& value);
    static void AddConstantRotation(AnimationClip& clip, const std::string& path, const Quaternionf& value);
    // A float curve from "from" at 0 to "to" at 1.
    static void AddFloatCurve(AnimationClip& clip, const std::string& path, int32_t classID, const std::string& attribute,
                              float from, float to, int32_t script = 0);
    // An active game object with a Transform (and a parent, when given).
    GameObject& MakeNode(const char* name, Transform* parent = nullptr);
    // An Animation with the clips on the game object (activated again to wake it).
    Animation& AddAnimation(GameObject& gameObject, const std::vector<AnimationClip*>& clips);
    AnimatedFields& AddFields(GameObject& gameObject);
    // A test renderer of a unit box with one material that has a colour "_Color".
    cameratest::TestRenderer& AddRenderer(GameObject& gameObject);
    // The renderer's own material (the instance animation writes).
    Material* RendererMaterial(cameratest::TestRenderer& renderer);
    // Moves the clock and runs one player-loop frame.
    void RunFrame(double seconds = 1.0 / 60.0);
    // Moves the frame time and runs the component's frame step at it.
    void UpdateAt(Animation& animation, double time);

    TimeManager* m_TimeManager = nullptr;
    AnimationManager* m_AnimationManager = nullptr;

private:
    Object* m_Scene = nullptr;
    Object* m_Notifications = nullptr;
    std::vector<int32_t> m_Assets;
};
} // namespace animationscenetest
