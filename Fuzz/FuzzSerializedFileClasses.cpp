#include "Fuzz/FuzzSerializedFileClasses.h"

#include "Runtime/Animation/Playback/AnimationManager.h"
#include "Runtime/Audio/AudioServices.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Halo.h"
#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Camera/LensFlare.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/OcclusionArea.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/SceneServices.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/DynamicsServices.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Filters/Misc/TrailRenderer.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Network/NetworkServices.h"
#include "Runtime/Serialize/TextAsset.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/Tree.h"
#include "Runtime/Terrain/WindZone.h"

namespace fuzzserializedfile
{
template<class TransferFunction>
void FuzzPart::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(small, "small");
    transfer.AlignStream();
    transfer.Transfer(label, "label");
    transfer.Transfer(weights, "weights");
    transfer.Transfer(target, "target");
}

QUARN_IMPLEMENT_OBJECT_CLASS(FuzzAsset)

template<class TransferFunction>
void FuzzAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetFieldVersion(2);
    transfer.Transfer(m_Flag, "m_Flag");
    transfer.Transfer(m_Byte, "m_Byte");
    transfer.AlignStream();
    transfer.Transfer(m_Number, "m_Number");
    transfer.Transfer(m_Wide, "m_Wide");
    transfer.Transfer(m_Precise, "m_Precise");
    transfer.Transfer(m_Numbers, "m_Numbers");
    transfer.Transfer(m_Names, "m_Names");
    transfer.Transfer(m_Parts, "m_Parts");
    transfer.Transfer(m_Table, "m_Table");
    transfer.Transfer(m_Position, "m_Position");
    transfer.Transfer(m_Next, "m_Next", kCollectReferenceMask);
    int32_t blobSize = static_cast<int32_t>(m_Blob.size());
    transfer.TransferTypeless(blobSize, "m_Blob");
    if (TransferFunction::IsReading())
        m_Blob.resize(static_cast<size_t>(blobSize));
    transfer.TransferTypelessData(blobSize, m_Blob.data());
}
QUARN_IMPLEMENT_TRANSFER(FuzzAsset)

QUARN_IMPLEMENT_OBJECT_CLASS(FuzzRenderer)

QUARN_IMPLEMENT_OBJECT_CLASS(FuzzOldAsset)

template<class TransferFunction>
void FuzzOldAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Names, "m_Names");
    transfer.Transfer(m_Removed, "m_Removed");
    transfer.Transfer(m_Number, "m_Number");
    transfer.AlignStream();
    transfer.Transfer(m_Next, "m_Next");
}
QUARN_IMPLEMENT_TRANSFER(FuzzOldAsset)

QUARN_IMPLEMENT_OBJECT_CLASS(FuzzOldCamera)

namespace
{
struct OldViewport
{
    static const char* GetTypeString() { return "Viewport"; }
    FuzzOldCamera* camera;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(camera->m_Near, "nearClip");
        transfer.Transfer(camera->m_Far, "farClip");
        transfer.Transfer(camera->m_FieldOfView, "fov");
        transfer.Transfer(camera->m_Aspect, "aspect");
        transfer.Transfer(camera->m_Orthographic, "is ortho graphic");
        transfer.AlignStream();
        transfer.Transfer(camera->m_OrthographicSize, "orthgraphic size");
    }
};

struct OldBitField
{
    static const char* GetTypeString() { return "BitField"; }
    uint32_t* bits;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetFieldVersion(1);
        transfer.Transfer(*bits, "m_Bits");
    }
};
} // namespace

template<class TransferFunction>
void FuzzOldCamera::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetFieldVersion(1);
    transfer.Transfer(m_GameObject, "m_GameObject");
    transfer.Transfer(m_Enabled, "m_Enabled");
    transfer.AlignStream();
    transfer.TransferWithTypeString(m_ClearFlags, "m_ClearFlags", "unsigned int");
    transfer.Transfer(m_NormalizedViewPortRect, "m_NormalizedViewPortRect");
    transfer.Transfer(m_BackGroundColor, "m_BackGroundColor");
    OldViewport viewport{this};
    transfer.Transfer(viewport, "m_Viewport");
    transfer.Transfer(m_Depth, "m_Depth");
    OldBitField mask{&m_CullingMask};
    transfer.Transfer(mask, "m_CullingMask");
}
QUARN_IMPLEMENT_TRANSFER(FuzzOldCamera)

QUARN_IMPLEMENT_OBJECT_CLASS(FuzzOldLight)

template<class TransferFunction>
void FuzzOldLight::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetFieldVersion(2);
    transfer.Transfer(m_GameObject, "m_GameObject");
    transfer.Transfer(m_Enabled, "m_Enabled");
    transfer.AlignStream();
    transfer.Transfer(m_Type, "m_Type");
    transfer.Transfer(m_Color, "m_Color");
    transfer.Transfer(m_Intensity, "m_Intensity");
    transfer.Transfer(m_Range, "m_Range");
    transfer.Transfer(m_SpotAngle, "m_SpotAngle");
}
QUARN_IMPLEMENT_TRANSFER(FuzzOldLight)

QUARN_IMPLEMENT_OBJECT_CLASS(FuzzOldRenderSettings)

template<class TransferFunction>
void FuzzOldRenderSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Fog, "m_Fog");
    transfer.AlignStream();
    transfer.Transfer(m_FogDensity, "m_FogDensity");
    transfer.Transfer(m_Ambient, "m_Ambient");
    transfer.Transfer(m_HaloStrength, "m_HaloStrength");
}
QUARN_IMPLEMENT_TRANSFER(FuzzOldRenderSettings)

void RegisterFuzzSerializedFileClasses()
{
    ResetClassRegistryForTests();
    ProvideEngineClassImplementation(ClassID::TextAsset, &TextAsset::RegisterClass, nullptr, nullptr);
    ProvideEngineClassImplementation(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr);
    ProvideGraphicsClasses();
    ProvideRenderTextureClasses();
    // Shaders parse their text when woken; materials and the name-to-shader map reference them.
    ProvideShaderClasses();
    ProvideMaterialClasses();
    // Clips and sources: without an audio manager a clip keeps its bytes and makes no sound.
    ProvideAudioClasses();
    // Renderers and the level's scene with its potentially-visible set.
    ProvideSceneClasses();
    // Cameras of both stored versions, and the render manager.
    ProvideCameraClasses();
    // Meshes (plain and compressed), their filters and renderers.
    ProvideMeshClasses();
    // Lights of both stored versions, and the level's render and lightmap settings.
    ProvideLightClasses();
    ProvideRenderSettingsClasses();
    ProvideLightmapSettingsClasses();
    // A camera's own skybox material.
    ProvideSkyboxClass();
    // Flare assets with any element list and layout, lens flares, halos, projectors of both
    // stored versions and occlusion areas.
    ProvideHaloClasses();
    ProvideLensFlareClasses();
    ProvideProjectorClass();
    ProvideOcclusionAreaClass();
    // Screen-space GUI: layers, textures with any inset and borders, texts with any anchor.
    ProvideGUILayerClasses();
    // Animation components with their clip lists, the clips and the animation manager.
    ProvideAnimationManagerClass();
    // Lines with any point list and trails with any gradient.
    ProvideLineAndTrailClasses();
    // Network views and the network manager with its prefab map.
    ProvideNetworkClasses();
    // Terrains: their colliders stand in a live physics scene.
    ProvideDynamicsClasses();
    ProvideTerrainClasses();
    // Wind zones of any mode and radius; trees on stored game objects.
    ProvideWindAndTreeClasses();
    RegisterEngineClasses();
    Object::RegisterClassLifecycleCallbacks(FuzzAsset::kClassID, &FuzzAsset::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(FuzzOldAsset::kClassID, &FuzzOldAsset::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(FuzzRenderer::kClassID, &FuzzRenderer::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(FuzzOldCamera::kClassID, &FuzzOldCamera::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(FuzzOldLight::kClassID, &FuzzOldLight::RegisterClass, nullptr, nullptr);
    Object::RegisterClassLifecycleCallbacks(FuzzOldRenderSettings::kClassID, &FuzzOldRenderSettings::RegisterClass,
                                            nullptr, nullptr);
    Object::BuildClassRegistry();
    MessageHandler& handler = GetMessageHandler();
    handler.Cleanup();
    handler.InitializeMessageIdentifiers();
    // A light follows its transform; old render settings name their ambient colour differently.
    Light::InitializeClass();
    // Old names of projector and occlusion-area fields; halos and lens flares follow their transform.
    Projector::InitializeClass();
    OcclusionArea::InitializeClass();
    Halo::InitializeClass();
    LensFlare::InitializeClass();
    RenderSettings::InitializeClass();
    // A line stored under its space's old name; trails follow their transform.
    LineRenderer::InitializeClass();
    TrailRenderer::InitializeClass();
    // The SDK with its scene (kept once made), and the handlers of colliders and terrain colliders.
    PhysicsManager::InitializePhysics();
    Collider::InitializeClass();
    TerrainCollider::InitializeClass();
    Tree::InitializeClass();
    handler.BuildMessageTables();
    RegisterStandardTransferConversions();
}
} // namespace fuzzserializedfile
