/*
 * Builds and dismantles the small engine world that a lighting test runs in. SetUp makes a
 * recording graphics device current, fills the class registry, runs the class initialisers and
 * puts a RenderSettings and a LightmapSettings into the manager table. The Make functions then
 * create lights and textures and note their instance IDs in m_Objects, which TearDown walks to
 * destroy them. Objects are deleted while the registry and the device are still in place, and only
 * then are those taken down.
 */
#include "Tests/Camera/LightTestFixture.h"

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/EngineClassImplementations.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Utilities/MainThread.h"

#include <cmath>

namespace lighttest
{
// The slot's box is centred on zero because its matrix carries the translation, while the node's
// box is already in world space. Slot and node point at each other, so a memberwise copy would
// still point into the original.
LitObject::LitObject(const Vector3f& center, const Vector3f& extent, int layer) : node(nullptr)
{
    slot.worldMatrix.SetTranslate(center);
    slot.inverseScale = 1.0f;
    slot.bounds = AABB(Vector3f(0, 0, 0), extent);
    slot.node = &node;
    slot.flags = 0;
    slot.cullStamp = 0;
    slot.willRender = 0;
    slot.transformType = 0;
    node.worldAABB = AABB(center, extent);
    node.layer = layer;
    node.slot = &slot;
}

void LightTestBase::SetUp()
{
    SetCurrentThreadAsMainThread();
    CleanupPropertyNames();
    InstallShaderLayerServices();
    m_Device.reset(new RecordingGfxDevice());
    // Kept so that TearDown can put back the device that was current before the test.
    m_PreviousDevice = GetGfxDevicePointer();
    SetGfxDevice(m_Device.get());
    InitShaderGlobals();
    SetGlobalShaderKeywords(0);

    ResetClassRegistryForTests();
    ASSERT_TRUE(ProvideEngineClassImplementations());
    ASSERT_TRUE(ProvideGraphicsClasses());
    ASSERT_TRUE(ProvideLightClasses());
    ASSERT_TRUE(ProvideRenderSettingsClasses());
    ASSERT_TRUE(ProvideLightmapSettingsClasses());
    // Runs before RegisterEngineClasses, so classes added by a derived fixture go through the same
    // registration and initialisers as the rest.
    ProvideMoreClasses();
    RegisterEngineClasses();
    Object::BuildClassRegistry();
    GetMessageHandler().Cleanup();
    GetMessageHandler().InitializeMessageIdentifiers();
    Object::RunClassInitializers();
    GetMessageHandler().BuildMessageTables();
    CreateBuiltinTextures();

    m_Settings = static_cast<RenderSettings*>(CreateObjectOfClass(ClassID::RenderSettings));
    m_Lightmaps = static_cast<LightmapSettings*>(CreateObjectOfClass(ClassID::LightmapSettings));
    ASSERT_NE(nullptr, m_Settings);
    ASSERT_NE(nullptr, m_Lightmaps);
    GetGameManagerTable().managers[kRenderSettingsSlot] = m_Settings;
    GetGameManagerTable().managers[kLightmapSettingsSlot] = m_Lightmaps;
    // Drops calls recorded during the setup, so a test finds only its own.
    m_Device->ClearCalls();
}

void LightTestBase::TearDown()
{
    // Newest first. Working from IDs rather than pointers lets an object that is no longer found
    // be skipped by the null check.
    for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
    {
        Object* object = FindObjectByInstanceID(*it);
        if (GameObject* gameObject = DynamicObjectCast<GameObject>(object))
            DestroyObjectImmediate(gameObject);
        else if (object != nullptr)
            DeleteObject(object);
    }
    m_Objects.clear();
    // The slots are emptied before the managers are deleted, so the table does not hold dangling
    // pointers.
    GetGameManagerTable().managers[kRenderSettingsSlot] = nullptr;
    GetGameManagerTable().managers[kLightmapSettingsSlot] = nullptr;
    DeleteObject(m_Settings);
    DeleteObject(m_Lightmaps);
    // The built-in textures are objects like any other; nothing else deletes them in a test.
    std::vector<Object*> textures;
    Object::CollectObjectsOfClass(ClassID::Texture, &textures);
    for (Object* texture : textures)
        DeleteObject(texture);
    ForgetBuiltinTextures();
    for (int dimension = 0; dimension < kTexDimCount; ++dimension)
        SetDefaultTextureID(dimension, 0);
    Object::RunClassCleanups();
    GetMessageHandler().Cleanup();
    ResetClassRegistryForTests();
    SetGlobalShaderKeywords(0);
    CleanupShaderGlobals();
    // The previous device goes back first; resetting m_Device earlier would leave the current
    // device pointing at freed memory.
    SetGfxDevice(m_PreviousDevice);
    m_Device.reset();
    RemoveShaderLayerServices();
    CleanupPropertyNames();
}

Light& LightTestBase::MakeLight(int type, const Vector3f& position, const Vector3f& forward)
{
    GameObject* gameObject = CreateGameObject("Light", {"Transform"});
    EXPECT_NE(nullptr, gameObject);
    m_Objects.push_back(gameObject->GetInstanceID());
    Transform* transform = gameObject->QueryComponent<Transform>();
    Quaternionf rotation;
    // A forward axis close to vertical would be nearly parallel to a Y up vector and give no
    // usable rotation, so X serves as up instead: (0, -1, 0) has |y| = 1 > 0.99 and takes (1, 0,
    // 0).
    if (!LookRotationToQuaternion(forward, std::fabs(forward.y) > 0.99f ? Vector3f(1, 0, 0) : Vector3f(0, 1, 0),
                                  &rotation))
        rotation = Quaternionf::identity();
    transform->SetPositionAndRotation(position, rotation);
    // The type is set before the light joins the list, as a loaded light's would be.
    Light* light = static_cast<Light*>(AddComponent(*gameObject, ClassID::Light));
    EXPECT_NE(nullptr, light);
    light->SetType(type);
    // An index of -1 means the light is not listed; a listed one has its entry refreshed to match
    // the new type.
    if (light->GetLightListIndex() != -1)
        Settings().GetLightManager().UpdateLight(*light, light->GetLightListIndex());
    return *light;
}

Texture2D& LightTestBase::MakeTexture2D(int width, int height)
{
    Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
    EXPECT_TRUE(texture->InitTexture(width, height, kTexFormatARGB32));
    // Recording the ID hands the texture to TearDown, so the caller must not delete through the
    // reference.
    m_Objects.push_back(texture->GetInstanceID());
    return *texture;
}

Cubemap& LightTestBase::MakeCubemap(int size)
{
    Cubemap* cubemap = static_cast<Cubemap*>(CreateObjectOfClass(ClassID::Cubemap));
    EXPECT_TRUE(cubemap->InitTexture(size, size, kTexFormatARGB32));
    m_Objects.push_back(cubemap->GetInstanceID());
    return *cubemap;
}
} // namespace lighttest
