// The player's graphics services reach the render textures: resolution changes set the render
// manager's window rectangle, a device reset releases every render texture, and the frame ages
// the pool of temporary render textures.

#include <gtest/gtest.h>

#include <vector>

#include "External/PhysicsSDK/PhysicsSDK.h"
#include "External/korvex/Library/PropertySheet.h"
#include "PlatformDependent/LinuxPlayer/PlayerGraphicsServices.h"
#include "PlatformDependent/LinuxPlayer/ScreenGraphicsServices.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Dynamics/ClothScenes.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/GfxDevice/GfxDeviceResources.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/External/PhysicsSDK/PhysicsClothTestSupport.h"
#include "Tests/GfxDevice/RecordingGfxDevice.h"

namespace
{
class PlayerGraphicsServicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The caps are one global, so the whole struct is copied here and put back in TearDown;
        // the three overrides below would otherwise carry over into later tests.
        m_SavedCaps = gGraphicsCaps;
        gGraphicsCaps.hasRenderToTexture = true;
        gGraphicsCaps.supportsRenderTextureFormat[kRTFormatARGB32] = true;
        gGraphicsCaps.maxRenderTextureSize = 1024;
        ResetClassRegistryForTests();
        ProvideGraphicsClasses();
        ASSERT_TRUE(ProvideRenderTextureClasses());
        ASSERT_TRUE(ProvideCameraClasses());
        ASSERT_TRUE(ProvideShaderClasses());
        RegisterEngineClasses();
        // Comes after every class has been provided and registered, because Make and the tests
        // create objects by class ID.
        Object::BuildClassRegistry();
        InstallPlayerGraphicsServices();
    }

    void TearDown() override
    {
        // The objects go first, while their classes are still registered and the services still
        // installed.
        for (Object* object : m_Objects)
            DeleteObject(object);
        RemovePlayerGraphicsServices();
        ResetClassRegistryForTests();
        gGraphicsCaps = m_SavedCaps;
    }

    // Creates the object by T::kClassID, so the cast holds only if that ID is registered for T
    // itself. The fixture keeps the pointer and deletes it in TearDown; a test must not delete the
    // object as well.
    template<class T>
    T& Make()
    {
        T* object = static_cast<T*>(CreateObjectOfClass(T::kClassID));
        m_Objects.push_back(object);
        return *object;
    }

private:
    GraphicsCaps m_SavedCaps;
    std::vector<Object*> m_Objects;
};

TEST_F(PlayerGraphicsServicesTest, ResolutionChangesSetTheRenderManagersWindowRectangle)
{
    ScreenGraphicsServices& screen = GetScreenGraphicsServices();
    ASSERT_NE(nullptr, screen.setRenderWindowRect);
    screen.setRenderWindowRect(0, 0, 640, 480); // before the global managers: nothing to tell

    RenderManager& manager = Make<RenderManager>();
    // The hook is given only numbers, so it has to find the manager through this slot.
    GetGameManagerTable().managers[kRenderManagerSlot] = &manager;
    screen.setRenderWindowRect(0, 0, 800, 600);
    EXPECT_EQ(800.0f, manager.GetWindowRect().width);
    EXPECT_EQ(600.0f, manager.GetWindowRect().height);
    EXPECT_EQ(600.0f, manager.GetCameraWindowRect().height);
    EXPECT_EQ(800.0f, manager.GetWindowRectAtOrigin().width);
}

TEST_F(PlayerGraphicsServicesTest, ScriptsReachTheRenderManagersOnRenderObjectList)
{
    const MonoBehaviourSubsystemHooks& hooks = GetMonoBehaviourSubsystemHooks();
    ASSERT_NE(nullptr, hooks.getOnRenderObjectList);
    EXPECT_EQ(nullptr, hooks.getOnRenderObjectList()); // before the global managers
    RenderManager& manager = Make<RenderManager>();
    GetGameManagerTable().managers[kRenderManagerSlot] = &manager;
    EXPECT_EQ(&manager.GetOnRenderObjectBehaviours(), hooks.getOnRenderObjectList());
    // Emptied by hand, since the table holds a plain pointer and TearDown is about to delete the
    // manager.
    GetGameManagerTable().managers[kRenderManagerSlot] = nullptr;

    RemovePlayerGraphicsServices();
    EXPECT_EQ(nullptr, GetMonoBehaviourSubsystemHooks().getOnRenderObjectList);
    // Installed again so that TearDown removes services that are in place, as in the other tests.
    InstallPlayerGraphicsServices();
}

TEST_F(PlayerGraphicsServicesTest, DeviceResetsReleaseRenderTexturesAndFramesAgeThePool)
{
    RecordingGfxDevice device;
    ScopedCurrentGfxDevice current(device);
    RenderTexture& texture = Make<RenderTexture>();
    texture.AwakeAfterLoad(kAwakeCreatedAtRunTime);
    // Made active first, so that the reset has a current target to clear as well as a texture to
    // release.
    ASSERT_TRUE(RenderTexture::SetActive(&texture));

    RecreateGfxResources(kGfxRecreateReleaseRenderTextures);
    EXPECT_FALSE(texture.IsCreated());
    EXPECT_EQ(nullptr, RenderTexture::GetActive());
    EXPECT_FALSE(device.GetActiveRenderColorSurface().IsValid());

    GetEngineServices().createRenderBufferManager();
    RenderTexture* temporary = GetRenderBufferManager().GetTempBuffer(16, 16, 0, 0, false, false);
    ASSERT_NE(nullptr, temporary);
    // Read while the texture is still alive: once the pool has deleted it the pointer dangles, and
    // only the ID can be looked up.
    const int32_t instanceID = temporary->GetInstanceID();
    GetRenderBufferManager().ReleaseTempBuffer(temporary);
    // The bound is inclusive, so this makes kMaxUnusedFrames + 1 calls: a limit of 2 would give
    // three, one frame past the limit.
    for (int frame = 0; frame <= RenderBufferManager::kMaxUnusedFrames; ++frame)
        GetPlayerLoopServices().garbageCollectRenderBuffers();
    EXPECT_EQ(nullptr, FindObjectByInstanceID(instanceID));
    GetEngineServices().releaseAllRenderBuffers();
    GetEngineServices().deleteRenderBufferManager();
}

namespace
{
class BufferBindings : public ClothSceneOwner
{
public:
    void BindSkinnedBuffers(const uint8_t* positions, const uint8_t*, const uint8_t*, int stride) override
    {
        // Null positions together with a zero stride count as a detach; any other call is recorded
        // as a bind.
        bindings.push_back(positions == nullptr && stride == 0 ? "detached" : "bound");
    }
    void WriteBackSimulation() override {}
    std::vector<std::string> bindings;
};
} // namespace

TEST_F(PlayerGraphicsServicesTest, DeviceResetsDetachTheSkinnedClothsFromTheirVertexBuffers)
{
    std::unique_ptr<PhysicsSDK> sdk = PhysicsSDK::Create(kPhysicsSDKVersion);
    GetClothScenes().Create(sdk.get(), 2);
    BufferBindings owner;
    const ClothSheetGeometry sheet = MakeClothSheet(2, 1.0f, Vector3f());
    std::unique_ptr<PhysicsClothMesh> mesh = CookClothGeometry(sheet);
    ClothReceiveBuffers buffers;
    PhysicsClothDesc desc;
    desc.clothMesh = mesh.get();
    // The description carries the only link from the cloth to its owner, so the detach call has to
    // arrive through this pointer.
    desc.userData = &owner;
    buffers.Bind(desc, mesh->GetParticleCount(), uint32_t(sheet.triangles.size()));
    ASSERT_NE(nullptr, GetClothScenes().GetClothPhysicsScene()->CreateCloth(desc));

    // No flags are passed: the detach must not depend on asking for a shader reload or a texture
    // release.
    RecreateGfxResources(0);
    // Compares the whole list, so a second detach or an earlier bind would fail too.
    EXPECT_EQ(owner.bindings, std::vector<std::string>{"detached"});
    // Released while the SDK, the mesh and the owner, all locals of this test, still exist.
    GetClothScenes().Release();
}

TEST_F(PlayerGraphicsServicesTest, DeviceResetsAndResolutionChangesParseEveryShaderAgain)
{
    RecordingGfxDevice device;
    ScopedCurrentGfxDevice current(device);
    InitShaderGlobals();
    // Not created through Make, because it has to be deleted inside the test, ahead of the default
    // shader.
    Shader* shader = static_cast<Shader*>(CreateObjectOfClass(ClassID::Shader));
    ASSERT_NE(nullptr, shader);
    // Stored, not parsed: only a reload builds it.
    shader->SetScriptText("Shader \"Player/Reloaded\" { SubShader { Pass { Color (0, 1, 0, 1) } } }");
    // Shows that the text alone has built nothing, so the support seen below comes from the
    // reload.
    ASSERT_FALSE(shader->IsSupported());

    RecreateGfxResources(kGfxRecreateReloadShaders);
    EXPECT_TRUE(shader->IsSupported());
    EXPECT_STREQ("Player/Reloaded", shader->GetName());

    // The shaders go before the default shader they may point at.
    DeleteObject(shader);
    CleanupDefaultShader();
}

TEST_F(PlayerGraphicsServicesTest, GraphicsStartUpMakesTheBuiltinTexturesAndShutDownForgetsThem)
{
    RecordingGfxDevice device;
    ScopedCurrentGfxDevice current(device);
    GetEngineServices().createBuiltinTextures();
    Texture2D* halo = GetBuiltinHaloTexture();
    ASSERT_NE(nullptr, halo);
    std::vector<Object*> textures;
    // Gathers the textures into a list first, so the deletions don't run during the search. The
    // halo is among them, and its pointer must not be followed after the loop.
    Object::CollectObjectsOfClass(ClassID::Texture2D, &textures);
    for (Object* texture : textures)
        DeleteObject(texture);
    GetEngineServices().cleanupShaderSystem();
    // The getter must return null rather than the address of the deleted halo.
    EXPECT_EQ(nullptr, GetBuiltinHaloTexture());
}
} // namespace
