/*
 * Builds a small live scene around the Animation component and takes it down again. SetUp puts the
 * managers in their slots and points the player loop at the animation manager, on a clock that
 * stands still until a test moves it. The helpers then make clips, nodes and components; clips and
 * materials are noted in m_Assets, which TearDown deletes through their IDs. A test moves time
 * either with RunFrame, through the whole player loop, or with UpdateAt, on one component alone.
 * HearTransformChanged brings transform changes back to the test through AnimatedFields.
 */
#include "Tests/Animation/AnimationSceneTestSupport.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageArgument.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Camera/SceneTestSupport.h"

QUARN_IMPLEMENT_OBJECT_CLASS(animationscenetest::AnimatedFields)

namespace animationscenetest
{
// The names used here are the ones a float curve gives as its attribute, such as "m_Speed".
// Renaming one leaves the tests' curves with nothing to bind to.
template<class TransferFunction>
void AnimatedFields::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(speed, "m_Speed");
    transfer.Transfer(flag, "m_Flag");
    // The bool takes one byte; the padding brings the 32-bit count back to a four-byte boundary.
    transfer.AlignStream();
    transfer.Transfer(count, "m_Count");
    transfer.Transfer(offset, "m_Offset");
    transfer.Transfer(text, "m_Text");
}

QUARN_IMPLEMENT_TRANSFER(AnimatedFields)

namespace
{
void HearTransformChanged(Object* receiver, int, const MessageArgument& argument)
{
    AnimatedFields* fields = static_cast<AnimatedFields*>(receiver);
    // Noted before the callback runs, because the callback may destroy objects.
    fields->transformChanges.push_back(argument.GetInt());
    if (fields->onTransformChanged)
        fields->onTransformChanged();
}

void UpdateAnimationsService()
{
    if (AnimationManager* manager = GetAnimationManager())
        manager->Update();
}
} // namespace

void AnimationSceneTest::ProvideMoreClasses()
{
    ASSERT_TRUE(ProvideSceneClasses());
    ASSERT_TRUE(ProvideShaderClasses());
    ASSERT_TRUE(ProvideMaterialClasses());
    ASSERT_TRUE(ProvideAnimationClasses());
    ASSERT_TRUE(ProvideAnimationComponentClass());
    ASSERT_TRUE(ProvideAnimationManagerClass());
}

void AnimationSceneTest::RegisterMoreClasses()
{
    Object::RegisterClassLifecycleCallbacks(cameratest::TestRenderer::kClassID, &cameratest::TestRenderer::RegisterClass,
                                            nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(AnimatedFields::kClassID, &AnimatedFields::RegisterClass, nullptr, nullptr);
}

void AnimationSceneTest::RegisterMoreMessages()
{
    // The parameter kind has to match the GetInt in HearTransformChanged, and the class ID is what
    // makes its cast to AnimatedFields hold.
    GameObject::RegisterMessageCallback(AnimatedFields::kClassID, kTransformChanged, &HearTransformChanged,
                                        MessageArgument::kIntParameter);
}

void AnimationSceneTest::SetUp()
{
    CameraTestBase::SetUp();
    m_Scene = CreateObjectOfClass(ClassID::Scene);
    GetGameManagerTable().managers[kSceneSlot] = static_cast<GameManager*>(m_Scene);
    m_TimeManager = static_cast<TimeManager*>(CreateObjectOfClass(ClassID::TimeManager));
    GetGameManagerTable().managers[kTimeManagerSlot] = m_TimeManager;
    m_AnimationManager = static_cast<AnimationManager*>(CreateObjectOfClass(ClassID::AnimationManager));
    GetGameManagerTable().managers[kAnimationManagerSlot] = m_AnimationManager;
    m_Notifications = CreateObjectOfClass(ClassID::NotificationManager);
    GetGameManagerTable().managers[kNotificationManagerSlot] = static_cast<GameManager*>(m_Notifications);
    cameratest::s_Now = 1000.0;
    SetTimeManagerRealtimeClock(&cameratest::ReadClock);
    // Clears what an earlier test may have left; the installs follow, and the animation service
    // goes in last so that neither of them overwrites it.
    ResetPlayerLoopServices();
    InstallScenePlayerLoopServices();
    InstallRenderManagerServices();
    GetPlayerLoopServices().updateAnimations = &UpdateAnimationsService;
    m_TimeManager->SetTime(0.0);
}

void AnimationSceneTest::TearDown()
{
    // The services go first, while the managers and objects they work on still exist.
    RemoveRenderManagerServices();
    RemoveScenePlayerLoopServices();
    ResetPlayerLoopServices();
    SetTimeManagerRealtimeClock(nullptr);
    FlushAllCullers();
    // Newest first, so a renderer's own material instance goes before the material it was given.
    for (auto it = m_Assets.rbegin(); it != m_Assets.rend(); ++it)
        DeleteObject(FindObjectByInstanceID(*it));
    m_Assets.clear();
    // Materials without a shader made the error shader; its passes belong to the current device.
    CleanupDefaultShader();
    CameraTestBase::TearDown();
    // The slots are emptied before the managers are deleted, so that nothing can look up a dying
    // manager; the members still hold the pointers.
    for (int slot : {kSceneSlot, kTimeManagerSlot, kAnimationManagerSlot, kNotificationManagerSlot})
        GetGameManagerTable().managers[slot] = nullptr;
    DeleteObject(m_Notifications);
    DeleteObject(m_AnimationManager);
    DeleteObject(m_TimeManager);
    DeleteObject(m_Scene);
    SetAnimationClipChangedCallback(nullptr);
}

AnimationClip* AnimationSceneTest::MakeClip(const char* name)
{
    AnimationClip* clip = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID));
    m_Assets.push_back(clip->GetInstanceID());
    clip->SetName(name);
    clip->SetWrapMode(kWrapModeLoop);
    return clip;
}

void AnimationSceneTest::AddConstantPosition(AnimationClip& clip, const std::string& path, const Vector3f& value)
{
    Vector3Curve record;
    record.path = path;
    record.curve.AddKey(KeyframeVec3(0.0f, value));
    record.curve.AddKey(KeyframeVec3(1.0f, value));
    clip.GetPositionCurves().push_back(record);
    // The curve went in through a reference, so the clip has to be told before its range can take
    // the new keys into account.
    clip.ClipWasModified();
}

void AnimationSceneTest::AddConstantRotation(AnimationClip& clip, const std::string& path, const Quaternionf& value)
{
    QuaternionCurve record;
    record.path = path;
    record.curve.AddKey(KeyframeQuat(0.0f, value));
    record.curve.AddKey(KeyframeQuat(1.0f, value));
    clip.GetRotationCurves().push_back(record);
    clip.ClipWasModified();
}

void AnimationSceneTest::AddFloatCurve(AnimationClip& clip, const std::string& path, int32_t classID,
                                       const std::string& attribute, float from, float to, int32_t script)
{
    FloatCurve record;
    record.path = path;
    record.classID = classID;
    record.attribute = attribute;
    record.script = script;
    Keyframe first(0.0f, from), last(1.0f, to);
    // The keys are one second apart, so a slope of to - from makes the curve a straight line. From
    // 0 to 10 it gives 2.5 at 0.25; flat ends would ease in and give about 1.56.
    first.outSlope = last.inSlope = to - from;
    record.curve.AddKey(first);
    record.curve.AddKey(last);
    clip.GetFloatCurves().push_back(record);
    clip.ClipWasModified();
}

GameObject& AnimationSceneTest::MakeNode(const char* name, Transform* parent)
{
    GameObject& gameObject = MakeGameObject(name, {"Transform"});
    if (parent != nullptr)
        gameObject.QueryComponent<Transform>()->SetParent(parent, false);
    return gameObject;
}

Animation& AnimationSceneTest::AddAnimation(GameObject& gameObject, const std::vector<AnimationClip*>& clips)
{
    Animation* animation = static_cast<Animation*>(CreateObjectOfClass(ClassID::Animation));
    std::vector<PPtr<AnimationClip>> references;
    for (AnimationClip* clip : clips)
        references.push_back(PPtr<AnimationClip>(clip));
    // The clips and the flag are set before the component joins the game object, so it does not
    // start a clip by itself; tests call Play or enable states.
    animation->SetClips(references);
    animation->SetPlayAutomatically(false);
    gameObject.AddComponentInternal(animation);
    return *animation;
}

AnimatedFields& AnimationSceneTest::AddFields(GameObject& gameObject)
{
    AnimatedFields* fields = static_cast<AnimatedFields*>(CreateObjectOfClass(AnimatedFields::kClassID));
    gameObject.AddComponentInternal(fields);
    // Makes the game object work out its message mask again; with the old one it would not pass
    // transform changes on to the new component.
    gameObject.SetSupportedMessagesDirty();
    return *fields;
}

cameratest::TestRenderer& AnimationSceneTest::AddRenderer(GameObject& gameObject)
{
    cameratest::TestRenderer* renderer =
        static_cast<cameratest::TestRenderer*>(CreateObjectOfClass(cameratest::TestRenderer::kClassID));
    renderer->SetLocalBox(AABB(Vector3f(), Vector3f(0.5f, 0.5f, 0.5f)));
    Material* material = static_cast<Material*>(CreateObjectOfClass(ClassID::Material));
    m_Assets.push_back(material->GetInstanceID());
    // Starts white, so a curve that lowers one channel shows up and the channels without a curve
    // stay at 1.
    material->SetColor(FastPropertyName("_Color"), ColorRGBAf(1, 1, 1, 1));
    renderer->SetMaterialCount(1);
    renderer->SetMaterialAt(PPtr<Material>(material), 0);
    gameObject.AddComponentInternal(renderer);
    renderer->AwakeAfterLoad(0);
    return *renderer;
}

Material* AnimationSceneTest::RendererMaterial(cameratest::TestRenderer& renderer)
{
    Material* material = renderer.GetMaterialInstanceAt(0);
    // A second call may return an instance that is already noted; entering it again would have
    // TearDown handle the same ID twice.
    if (material != nullptr && std::find(m_Assets.begin(), m_Assets.end(), material->GetInstanceID()) == m_Assets.end())
        m_Assets.push_back(material->GetInstanceID());
    return material;
}

void AnimationSceneTest::RunFrame(double seconds)
{
    cameratest::s_Now += seconds;
    EXPECT_TRUE(PlayerLoop(false, true));
}

void AnimationSceneTest::UpdateAt(Animation& animation, double time)
{
    // The manager and the component get the same time, so code that asks the manager agrees with
    // the step.
    m_TimeManager->SetTime(time);
    animation.UpdateAnimation(time);
}
} // namespace animationscenetest
