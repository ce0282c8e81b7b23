/*
 * Drives PlayerLoop one frame at a time and compares the messages heard in each frame with an
 * exact list. SetUp puts a scene and a time manager in their slots and installs the scene and
 * render manager services, so a frame culls the cameras against the registered test renderers.
 * HearMessage appends each message to the log shared through Heard(), and RunFrame hands that log
 * back and empties it. A test therefore sees one frame's messages per call, in the order they were
 * sent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Camera/SceneSlot.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Tests/Camera/CameraTestFixture.h"
#include "Tests/Camera/SceneTestSupport.h"

// Whole frames of the player loop with real cameras in the render manager over test renderers:
// the visibility messages arrive in the frames they belong to.

namespace cameratest
{
namespace
{
// The cast is unchecked: this callback is registered for VisibilityRecorder's class ID alone, so
// the receiver has that type.
void HearMessage(Object* receiver, int messageID, const MessageArgument&)
{
    VisibilityRecorder* recorder = static_cast<VisibilityRecorder*>(receiver);
    Heard().push_back(recorder->label + ":" + GetMessageHandler().GetMessageName(messageID));
    // The hook runs after the entry is logged, so what it causes is heard after the message that
    // set it off.
    if (recorder->onMessage)
        recorder->onMessage(GetMessageHandler().GetMessageName(messageID));
}

class CameraPlayerLoopTest : public CameraTestBase
{
protected:
    void ProvideMoreClasses() override { ASSERT_TRUE(ProvideSceneClasses()); }
    void RegisterMoreClasses() override
    {
        Object::RegisterClassLifecycleCallbacks(TestRenderer::kClassID, &TestRenderer::RegisterClass, nullptr, nullptr);
        Object::RegisterClassLifecycleCallbacks(VisibilityRecorder::kClassID, &VisibilityRecorder::RegisterClass,
                                                nullptr, nullptr);
    }
    void RegisterMoreMessages() override
    {
        // Registration has to fall between the numbering of the messages and the building of the
        // message tables, which is where the base SetUp calls this hook.
        for (const MessageIdentifier* message : {&kBecameVisible, &kBecameInvisible, &kWillRenderObject, &kPreCull})
            GameObject::RegisterMessageCallback(VisibilityRecorder::kClassID, *message, &HearMessage, 0);
    }

    void SetUp() override
    {
        // The base goes first because CreateObjectOfClass needs the class registry that it builds.
        CameraTestBase::SetUp();
        m_Scene = CreateObjectOfClass(ClassID::Scene);
        GetGameManagerTable().managers[kSceneSlot] = static_cast<GameManager*>(m_Scene);
        m_Time = CreateObjectOfClass(ClassID::TimeManager);
        GetGameManagerTable().managers[kTimeManagerSlot] = static_cast<GameManager*>(m_Time);
        // Time starts at a fixed value, and RunFrame moves it on by hand.
        s_Now = 1000.0;
        SetTimeManagerRealtimeClock(&ReadClock);
        // The reset comes before the installs, so each test starts with just these two sets of
        // services.
        ResetPlayerLoopServices();
        InstallScenePlayerLoopServices();
        InstallRenderManagerServices();
        // The log outlives a test, so entries left by an earlier one are dropped here.
        Heard().clear();
    }
    void TearDown() override
    {
        RemoveRenderManagerServices();
        RemoveScenePlayerLoopServices();
        ResetPlayerLoopServices();
        SetTimeManagerRealtimeClock(nullptr);
        FlushAllCullers();
        // The base destroys the game objects while the scene and time manager are still in their
        // slots; the slots are emptied and the two objects deleted after that.
        CameraTestBase::TearDown();
        GetGameManagerTable().managers[kTimeManagerSlot] = nullptr;
        GetGameManagerTable().managers[kSceneSlot] = nullptr;
        DeleteObject(m_Time);
        DeleteObject(m_Scene);
        // A renderer that was destroyed without leaving the scene would show up here as a slot
        // still allocated.
        EXPECT_EQ(0, GetAllocatedSceneSlotCount());
    }

    // A renderer of a unit box at the position, with a recorder labelled after it.
    VisibilityRecorder& MakeRenderer(const char* label, const Vector3f& position, int layer = 0)
    {
        GameObject& gameObject = MakeGameObject(label, {"Transform"});
        // Components join while inactive, and the activation registers the renderer.
        gameObject.Deactivate(0);
        gameObject.QueryComponent<Transform>()->SetPosition(position);
        gameObject.SetLayer(layer);
        VisibilityRecorder* recorder =
            static_cast<VisibilityRecorder*>(CreateObjectOfClass(VisibilityRecorder::kClassID));
        recorder->label = label;
        gameObject.AddComponentInternal(recorder);
        TestRenderer* renderer = static_cast<TestRenderer*>(CreateObjectOfClass(TestRenderer::kClassID));
        // The box is given as centre and half size, so a renderer at z = 5 reaches from 4.5 to
        // 5.5.
        renderer->SetLocalBox(AABB(Vector3f(), Vector3f(0.5f, 0.5f, 0.5f)));
        gameObject.AddComponentInternal(renderer);
        gameObject.Activate();
        return *recorder;
    }
    // A camera at the origin looking along +z, with a recorder of its own messages.
    Camera& MakeListeningCamera(const char* label)
    {
        Camera& camera = MakeCamera(label);
        VisibilityRecorder* recorder =
            static_cast<VisibilityRecorder*>(CreateObjectOfClass(VisibilityRecorder::kClassID));
        recorder->label = label;
        camera.GetGameObjectPtr()->AddComponentInternal(recorder);
        return camera;
    }

    // Runs one frame a sixtieth of a second after the last and returns what was heard in it,
    // leaving the log empty for the next.
    Strings RunFrame()
    {
        s_Now += 1.0 / 60.0;
        EXPECT_TRUE(PlayerLoop(false, true));
        Strings heard = Heard();
        Heard().clear();
        return heard;
    }

    Object* m_Scene = nullptr;
    Object* m_Time = nullptr;
};
} // namespace

TEST_F(CameraPlayerLoopTest, VisibilityMessagesArriveInTheFramesTheyBelongTo)
{
    Camera& camera = MakeListeningCamera("eye");
    MakeRenderer("r", Vector3f(0, 0, 5));
    EXPECT_EQ(Strings({"eye:OnPreCull", "r:OnBecameVisible"}), RunFrame()) << "frame N: seen";
    camera.SetEnabled(false);
    // With no camera enabled nothing is culled, and the loss of visibility is not reported until
    // the next frame begins.
    EXPECT_EQ(Strings({}), RunFrame()) << "frame N + 1: not seen";
    EXPECT_EQ(Strings({"r:OnBecameInvisible"}), RunFrame()) << "frame N + 2 starts with the release";
    camera.SetEnabled(true);
    EXPECT_EQ(Strings({"eye:OnPreCull", "r:OnBecameVisible"}), RunFrame());

    // Behind the camera: culled, and invisible two frames later.
    camera.QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, 20));
    EXPECT_EQ(Strings({"eye:OnPreCull"}), RunFrame());
    // The release is heard before OnPreCull: it belongs to the start of the frame, ahead of any
    // culling.
    EXPECT_EQ(Strings({"r:OnBecameInvisible", "eye:OnPreCull"}), RunFrame());
}

TEST_F(CameraPlayerLoopTest, TwoCamerasMakeOneBecameVisibleAndTwoWillRenderObject)
{
    MakeListeningCamera("first");
    Camera& second = MakeListeningCamera("second");
    // The greater depth makes this camera render after the first, which fixes the order of the
    // expected list.
    second.SetDepth(1);
    VisibilityRecorder& recorder = MakeRenderer("r", Vector3f(0, 0, 5));
    recorder.handlesWillRenderObject = true;
    // The recorder's answer changed after it had joined the game object, so the supported messages
    // must be worked out again.
    recorder.GetGameObjectPtr()->SetSupportedMessagesDirty();
    EXPECT_EQ(Strings({"first:OnPreCull", "r:OnBecameVisible", "r:OnWillRenderObject", "second:OnPreCull",
                       "r:OnWillRenderObject"}),
              RunFrame());
}

TEST_F(CameraPlayerLoopTest, CullingMaskAndLayerDistancesDecideWhatACameraSees)
{
    Camera& camera = MakeListeningCamera("eye");
    MakeRenderer("near3", Vector3f(0, 0, 40), 3);
    MakeRenderer("far3", Vector3f(0, 0, 100), 3);
    MakeRenderer("far0", Vector3f(0, 0, 100), 0);
    // A distance of 0 leaves the layer to the far plane: far0 is seen at 100 although its entry is
    // 0.
    float distances[Camera::kLayerCount] = {};
    distances[3] = 50;
    camera.SetLayerCullDistances(distances);
    // The far renderer of layer 3 is beyond its layer's 50; the one of layer 0 is within 1000.
    Strings heard = RunFrame();
    // Sorted because the order among the renderers is not what is tested.
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(Strings({"eye:OnPreCull", "far0:OnBecameVisible", "near3:OnBecameVisible"}), heard);

    camera.SetCullingMask(0);
    // The camera still culls and so hears OnPreCull; the two renderers seen in the last frame
    // would be reported invisible one frame later.
    EXPECT_EQ(Strings({"eye:OnPreCull"}), RunFrame());
    EXPECT_TRUE(camera.GetVisibleList().empty());
}
} // namespace cameratest
