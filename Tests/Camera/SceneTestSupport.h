#pragma once

// Shared by the scene and culling tests: the engine's class list with Transform, Renderer, Scene,
// the test renderer and a component that records the visibility messages its game object hears;
// the message tables built; a Scene in its manager slot. Objects a test makes are deleted at its
// end, and every scene slot must have been returned by then.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Tests/Camera/TestRenderer.h"
#include "Tests/TestSupport/LogCapture.h"

namespace cameratest
{
// "label:OnBecameVisible" and so on, in the order heard.
std::vector<std::string>& Heard();

class VisibilityRecorder : public Component
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(VisibilityRecorder, Component, 197)
public:
    VisibilityRecorder(ObjectAllocator& allocator, ObjectCreationMode mode) : Component(allocator, mode) {}

    // Handling "OnWillRenderObject" is what a script with that method announces.
    int GetSupportedMessageMask() override { return handlesWillRenderObject ? 16 : 0; }

    std::string label;
    bool handlesWillRenderObject = false;
    // Runs after the record, with the message's name.
    std::function<void(const std::string& message)> onMessage;
};

// A camera at the origin looking down -z, as a culler sees it.
struct TestView
{
    Vector3f position;
    Matrix4x4f worldToClip;
    uint32_t cullingMask = 0xFFFFFFFFu;
    float layerDistances[Scene::kLayerCount] = {};
};
// Perspective with the field of view in degrees, or orthographic of the half height.
TestView PerspectiveView(float fieldOfView, float nearPlane, float farPlane);
TestView OrthographicView(float halfHeight, float nearPlane, float farPlane);

class SceneTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // An active game object at the position with a transform, a test renderer of the local box
    // (a unit cube by default) and a recorder, registered at the next pending-list pass.
    TestRenderer& MakeRenderer(const std::string& label, const Vector3f& position, int layer = 0,
                               bool active = true);
    VisibilityRecorder& RecorderOf(Renderer& renderer);
    // Made through the factory, deleted at tear-down unless deleted before.
    Object* Create(int32_t classID);

    // Culls into output with the stamp, as a camera's cull does.
    void Cull(Culler& culler, const TestView& view, VisibleSlotList& output, int stamp, bool usePVS = true);
    // The labels of the renderers in a visible list, in order.
    static std::vector<std::string> Labels(const VisibleSlotList& list);
    // What was heard since the last call.
    static std::vector<std::string> TakeHeard();

    Scene* m_Scene = nullptr;
    LogCapture m_Log;

private:
    std::vector<int32_t> m_Created;
};

typedef std::vector<std::string> Strings;
// The time manager's real-time clock in player-loop tests: it moves only when a test moves it.
inline double s_Now = 0.0;
inline double ReadClock()
{
    return s_Now;
}
// A reference as a stored layout writes it: in memory a reference is its instance ID; the second
// word is padding.
struct StoredReference
{
    int32_t instanceID = 0;
    int32_t unused = 0;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(instanceID, "m_FileID");
        transfer.Transfer(unused, "m_PathID");
    }
};
} // namespace cameratest
