/*
 * Checks when a RenderLayer component is listed by a camera. The fixture registers a layer class
 * that draws nothing, so MakeGameObject can build objects with it by name, and the tests compare
 * GetRenderLayers after each change of state. A layer is listed only while it is enabled, its game
 * object is active and that same object has a Camera.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLayer.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Camera/CameraTestFixture.h"

using namespace cameratest;

namespace
{
// A layer that draws nothing, as a halo layer does.
class NamedLayer : public RenderLayer
{
    QUARN_DECLARE_OBJECT_CLASS_WITH_ID(NamedLayer, RenderLayer, 199)
public:
    NamedLayer(ObjectAllocator& allocator, ObjectCreationMode mode);
    void RenderBeforeScene() override {}
    void RenderAfterScene() override {}
};

QUARN_IMPLEMENT_OBJECT_CLASS(NamedLayer)

NamedLayer::NamedLayer(ObjectAllocator& allocator, ObjectCreationMode mode) : RenderLayer(allocator, mode)
{
}

typedef std::vector<RenderLayer*> Layers;

class RenderLayerTest : public CameraTestBase
{
protected:
    void RegisterMoreClasses() override
    {
        Object::RegisterClassLifecycleCallbacks(NamedLayer::kClassID, &NamedLayer::RegisterClass, nullptr, nullptr);
    }
};
} // namespace

TEST_F(RenderLayerTest, LayersTakePartWhileActiveOnTheGameObjectOfACamera)
{
    GameObject& gameObject = MakeGameObject("Eye", {"Transform", "Camera", "NamedLayer"});
    Camera& camera = *gameObject.QueryComponent<Camera>();
    NamedLayer* layer = gameObject.QueryComponent<NamedLayer>();
    ASSERT_NE(nullptr, layer);
    // Comparing whole lists also catches a layer that is added twice, here and after each return.
    EXPECT_EQ((Layers{layer}), camera.GetRenderLayers());

    layer->SetEnabled(false);
    EXPECT_TRUE(camera.GetRenderLayers().empty());
    layer->SetEnabled(true);
    EXPECT_EQ((Layers{layer}), camera.GetRenderLayers());

    // An inactive game object takes the layer out; a destroyed layer leaves no dangling entry.
    gameObject.Deactivate(kNormalDeactivate);
    EXPECT_TRUE(camera.GetRenderLayers().empty());
    gameObject.Activate();
    EXPECT_EQ((Layers{layer}), camera.GetRenderLayers());
    // The layer is enabled and listed at this point, so destroying it has to remove the entry.
    DestroyObjectImmediate(layer);
    EXPECT_TRUE(camera.GetRenderLayers().empty());
}

TEST_F(RenderLayerTest, ALayerWithoutACameraOnItsGameObjectNeverJoinsOne)
{
    Camera& elsewhere = MakeCamera("Elsewhere");
    GameObject& gameObject = MakeGameObject("Lonely", {"Transform", "NamedLayer"});
    NamedLayer* layer = gameObject.QueryComponent<NamedLayer>();
    ASSERT_NE(nullptr, layer);
    // Switching off and on repeats the joining step while another camera exists that the layer
    // could wrongly join.
    layer->SetEnabled(false);
    layer->SetEnabled(true);
    EXPECT_TRUE(elsewhere.GetRenderLayers().empty());
}
