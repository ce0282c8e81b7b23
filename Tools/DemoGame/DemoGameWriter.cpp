#include "Tools/DemoGame/DemoGameWriter.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Animation/Playback/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Animation/Playback/AnimationManager.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioServices.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/DynamicsServices.h"
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleClasses.h"
#include "Runtime/Filters/Particles/WorldParticleCollider.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingRuntimeClasses.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkServices.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Serialize/TextAsset.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialClasses.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/MainThread.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tools/DefaultResources/BuiltinFontWriter.h"
#include "Tools/DefaultResources/DefaultResourcesWriter.h"
#include "Tools/DefaultResources/GameSkinWriter.h"
#include "Tools/DemoGame/BellSound.h"
#include "Tools/DemoGame/DemoTerrainWriter.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"
#include "Tools/SerializedFileWriter/ObjectDataTranscoder.h"
#include "Tools/SerializedFileWriter/ScriptBehaviourWriter.h"

const char* const kEngineAssemblyName = "QuarnEngine.dll";

namespace
{
const char kContentVersion[] = "3.3.0f4";
const char kFirstScenePath[] = "Assets/Scenes/Courtyard.scene";
const char kSecondScenePath[] = "Assets/Scenes/Garden.scene";
// Scene objects follow the managers' local IDs (1-17) with room to spare.
const int32_t kFirstSceneObjectLocalID = 100;
const int32_t kPreloadDataLocalID = 1;
const int32_t kCreditsLocalID = 2;
const int32_t kFirstScriptLocalID = 10;
const int32_t kFirstMeshLocalID = 1000;
// The first scene's skybox: its six face textures, then its material.
const int32_t kFirstSkyboxLocalID = 2000;
const int32_t kFirstAudioClipLocalID = 3000;
const int32_t kFirstAnimationClipLocalID = 4000;
// Stored script behaviours take type IDs of their own from here down, clear of the ones the
// file's writer gives the objects it serializes itself.
const int32_t kFirstBehaviourTypeID = -100;

std::vector<SceneGameObject> FirstDemoScene()
{
    std::vector<SceneGameObject> scene(kDemoFirstSceneGameObjectCount);
    scene[0].name = "Courtyard";
    scene[1].name = "Fountain";
    scene[1].parent = 0;
    scene[2].name = "Bench";
    scene[2].parent = 0;
    scene[2].x = 3.0f;
    scene[2].z = 1.5f;
    scene[3].name = "Sun";
    scene[3].y = 40.0f;
    return scene;
}

std::vector<SceneGameObject> SecondDemoScene()
{
    std::vector<SceneGameObject> scene(kDemoSecondSceneGameObjectCount);
    scene[0].name = "Garden";
    scene[1].name = "Hedge";
    scene[1].parent = 0;
    scene[1].x = -2.0f;
    scene[1].z = 4.0f;
    scene[2].name = "Gate";
    scene[2].z = 10.0f;
    return scene;
}

// The objects made for writing; destroyed once the files are written, whatever happened.
class WrittenObjects
{
public:
    ~WrittenObjects()
    {
        // Looked up again: a root takes its children (and every Transform) with it.
        for (int32_t instanceID : m_GameObjects)
        {
            if (Object* gameObject = FindObjectByInstanceID(instanceID))
                DestroyGameObjectHierarchy(*static_cast<GameObject*>(gameObject));
        }
        for (auto it = m_Others.rbegin(); it != m_Others.rend(); ++it)
            DeleteObject(*it);
    }

    // Without the defaults for objects whose defaults would make more objects (a material's
    // defaults make the process-wide error shader).
    Object* Make(int32_t classID, bool resetToDefaults = true)
    {
        Object* object = CreateObjectOfClass(classID);
        if (object == nullptr)
            return nullptr;
        if (resetToDefaults)
            object->ResetToDefaults();
        if (classID == ClassID::GameObject)
            m_GameObjects.push_back(object->GetInstanceID());
        // Components go with their game objects.
        else if (DynamicObjectCast<Component>(object) == nullptr)
            m_Others.push_back(object);
        return object;
    }

private:
    std::vector<int32_t> m_GameObjects;
    std::vector<Object*> m_Others;
};

void DescribeManager(Object& manager, const DemoGameDescription& description)
{
    switch (manager.GetClassIDOfInstance())
    {
    case ClassID::PlayerSettings:
        static_cast<PlayerSettings&>(manager).SetCompanyName(description.companyName);
        static_cast<PlayerSettings&>(manager).SetProductName(description.productName);
        static_cast<PlayerSettings&>(manager).SetDisplayResolutionDialog(description.displayResolutionDialog);
        break;
    case ClassID::BuildSettings:
        static_cast<BuildSettings&>(manager).SetLevels({kFirstScenePath, kSecondScenePath});
        static_cast<BuildSettings&>(manager).SetVersion(kContentVersion);
        break;
    case ClassID::QualitySettings:
        static_cast<QualitySettings&>(manager).SetDefaultStandaloneQuality(description.defaultQualityLevel);
        break;
    case ClassID::MonoManager:
    {
        // The engine's assembly first, then the entry the player never loads, then the game's.
        std::vector<std::string> names = {kEngineAssemblyName, ""};
        names.insert(names.end(), description.gameAssemblyNames.begin(), description.gameAssemblyNames.end());
        static_cast<MonoManager&>(manager).SetAssemblyNames(names);
        break;
    }
    default:
        break;
    }
}

// The MonoManager made is handed back: the game's script assets are listed in it once they exist.
// The ScriptMapper names the built-in resources' shaders.
bool AddManagers(SerializedFileWriter& file, WrittenObjects& objects, const DemoGameDescription& description,
                 MonoManager*& monoManager, NetworkManager*& networkManager, DefaultResourcesWriter& resources)
{
    for (int slot = 0; slot < kGlobalManagerSlotCount; ++slot)
    {
        const int32_t classID = GetGameManagerClassID(slot);
        const ClassRTTI* rtti = LookupClassRTTI(classID);
        // Managers of subsystems this build lacks are left out; the player skips their slots.
        if (rtti == nullptr || rtti->factory == nullptr)
            continue;
        Object* manager = objects.Make(classID);
        if (manager == nullptr)
        {
            ErrorString("Cannot create the global manager of slot " + std::to_string(slot));
            return false;
        }
        DescribeManager(*manager, description);
        if (classID == ClassID::MonoManager)
            monoManager = static_cast<MonoManager*>(manager);
        if (classID == ClassID::ScriptMapper)
            resources.NameShaders(static_cast<ScriptMapper&>(*manager), file);
        if (classID == ClassID::NetworkManager)
            networkManager = static_cast<NetworkManager*>(manager);
        if (!file.AddObject(*manager, slot + 1))
            return false;
    }
    return true;
}

// Where a scene's objects lie in its file: each game object, then its Transform, then its
// script behaviours, under consecutive local IDs.
std::vector<int32_t> AssignSceneLocalIDs(const std::vector<SceneGameObject>& scene, int32_t firstLocalID)
{
    std::vector<int32_t> localIDs;
    int32_t localID = firstLocalID;
    for (const SceneGameObject& sceneObject : scene)
    {
        localIDs.push_back(localID);
        localID += 2 + static_cast<int32_t>(sceneObject.behaviours.size()) + (sceneObject.mesh >= 0 ? 2 : 0) +
                   (sceneObject.camera.present ? 1 : 0) + (sceneObject.audioSource.clip >= 0 ? 1 : 0) +
                   (sceneObject.audioListener ? 1 : 0) + (sceneObject.boxCollider ? 1 : 0) +
                   (sceneObject.spray.present ? 3 : 0) + (sceneObject.animation.clips.empty() ? 0 : 1) +
                   (sceneObject.terrainCollider ? 1 : 0);
    }
    return localIDs;
}

// References of script fields in "mainData" form: scene objects in the same file, script assets
// in "sharedassets0.assets", built-in scripts in the built-in resources file (when the file names
// it: builtinFileID not 0).
class SceneReferences
{
public:
    SceneReferences(const std::vector<SceneGameObject>& scene, const std::vector<int32_t>& localIDs,
                    size_t scriptCount, int32_t scriptsFileID, int32_t builtinFileID = 0)
        : m_Scene(scene), m_LocalIDs(localIDs), m_ScriptCount(scriptCount), m_ScriptsFileID(scriptsFileID),
          m_BuiltinFileID(builtinFileID)
    {
    }

    bool Resolve(const SceneObjectReference& reference, FileReference& stored) const
    {
        const bool validObject = reference.object >= 0 && static_cast<size_t>(reference.object) < m_Scene.size();
        switch (reference.target)
        {
        case SceneObjectReference::kNull:
            stored = FileReference();
            return true;
        case SceneObjectReference::kGameObject:
        case SceneObjectReference::kTransform:
            if (!validObject)
                return false;
            stored.fileID = 0;
            stored.pathID = m_LocalIDs[reference.object];
            if (reference.target == SceneObjectReference::kTransform)
                ++stored.pathID;
            return true;
        case SceneObjectReference::kBehaviour:
            if (!validObject || reference.behaviour < 0 ||
                static_cast<size_t>(reference.behaviour) >= m_Scene[reference.object].behaviours.size())
                return false;
            stored.fileID = 0;
            stored.pathID = m_LocalIDs[reference.object] + 2 + reference.behaviour;
            return true;
        case SceneObjectReference::kScript:
            if (reference.script < 0 || static_cast<size_t>(reference.script) >= m_ScriptCount)
                return false;
            stored.fileID = m_ScriptsFileID;
            stored.pathID = kFirstScriptLocalID + reference.script;
            return true;
        case SceneObjectReference::kStored:
            stored.fileID = reference.fileID;
            stored.pathID = reference.pathID;
            return true;
        case SceneObjectReference::kBuiltinResource:
            if (m_BuiltinFileID == 0)
                return false;
            stored.fileID = m_BuiltinFileID;
            stored.pathID = reference.pathID;
            return true;
        }
        return false;
    }

private:
    const std::vector<SceneGameObject>& m_Scene;
    const std::vector<int32_t>& m_LocalIDs;
    size_t m_ScriptCount;
    int32_t m_ScriptsFileID;
    int32_t m_BuiltinFileID;
};

// One script behaviour of a scene object: a component of the game object, so that the game
// object's component list names it, written as the data a script instance would give (the
// writer runs no scripts, so the engine's own transfer would store the envelope alone).
bool AddSceneBehaviour(SerializedFileWriter& file, WrittenObjects& objects, GameObject& gameObject,
                       int32_t gameObjectLocalID, const SceneBehaviour& behaviour, int32_t localID,
                       const SceneReferences& references, bool bigEndian,
                       std::vector<std::pair<int32_t, TypeTree>>& behaviourTypes)
{
    Object* component = objects.Make(ClassID::MonoBehaviour);
    if (component == nullptr)
    {
        ErrorString("Cannot create the script behaviours of the scene");
        return false;
    }
    gameObject.AddComponentInternal(static_cast<Component*>(component));
    file.MapExternalObject(component->GetInstanceID(), 0, localID);

    ScriptBehaviourEnvelope envelope;
    envelope.gameObject.pathID = gameObjectLocalID;
    envelope.enabled = behaviour.enabled;
    if (behaviour.script >= 0 && !references.Resolve(ScriptAssetReference(behaviour.script), envelope.script))
    {
        ErrorString("A scene behaviour names a script the game does not have");
        return false;
    }
    if (behaviour.script < 0 && behaviour.builtinScript != 0 &&
        !references.Resolve(BuiltinResourceReference(behaviour.builtinScript), envelope.script))
    {
        ErrorString("A scene behaviour names a built-in script its file cannot reach");
        return false;
    }
    ScriptBehaviourWriter writer(
        [&references](const SceneObjectReference& reference, FileReference& stored) {
            return references.Resolve(reference, stored);
        });
    std::vector<uint8_t> data;
    TypeTree tree;
    if (!writer.Write(envelope, behaviour.fields, data, tree))
        return false;
    // One type per distinct layout, counting down below the types the file's own objects take.
    int32_t typeID = 0;
    for (const std::pair<int32_t, TypeTree>& known : behaviourTypes)
    {
        if (TypeTreesEqual(known.second, tree))
            typeID = known.first;
    }
    if (typeID == 0)
    {
        typeID = kFirstBehaviourTypeID - static_cast<int32_t>(behaviourTypes.size());
        behaviourTypes.emplace_back(typeID, tree);
        file.SetTypeTree(typeID, tree);
    }
    if (!bigEndian)
        return file.AddRawObject(localID, ClassID::MonoBehaviour, typeID, data);
    // Given data is stored as it is: swapped here as the writer swaps the objects it serializes.
    std::vector<uint8_t> swapped;
    if (!TranscodeObjectData(tree, data, true, true, swapped))
    {
        ErrorString("A scene behaviour's data does not follow its type tree");
        return false;
    }
    return file.AddRawObject(localID, ClassID::MonoBehaviour, typeID, swapped);
}

// The filter naming the game object's mesh and the renderer drawing it, at localID and the next.
bool AddMeshComponents(SerializedFileWriter& file, WrittenObjects& objects, GameObject& gameObject,
                       const SceneGameObject& sceneObject, const std::vector<Mesh*>& meshes, int32_t localID)
{
    if (static_cast<size_t>(sceneObject.mesh) >= meshes.size())
    {
        ErrorString("A scene object names a mesh the game does not have");
        return false;
    }
    // Each joins the game object at once: it owns them from then on.
    MeshFilter* filter = static_cast<MeshFilter*>(objects.Make(ClassID::MeshFilter));
    if (filter != nullptr)
        gameObject.AddComponentInternal(filter);
    MeshRenderer* renderer = static_cast<MeshRenderer*>(objects.Make(ClassID::MeshRenderer));
    if (renderer != nullptr)
        gameObject.AddComponentInternal(renderer);
    if (filter == nullptr || renderer == nullptr)
    {
        ErrorString("Cannot create the mesh components of the scene");
        return false;
    }
    filter->SetMesh(meshes[static_cast<size_t>(sceneObject.mesh)]);
    return file.AddObject(*filter, localID) && file.AddObject(*renderer, localID + 1);
}

// The camera of a scene object, at localID.
bool AddCamera(SerializedFileWriter& file, WrittenObjects& objects, GameObject& gameObject, const SceneCamera& described,
               int32_t localID)
{
    Camera* camera = static_cast<Camera*>(objects.Make(ClassID::Camera));
    if (camera == nullptr)
    {
        ErrorString("Cannot create the cameras of the scene");
        return false;
    }
    gameObject.AddComponentInternal(camera);
    camera->SetDepth(described.depth);
    camera->SetNormalizedViewportRect(Rectf(described.rect[0], described.rect[1], described.rect[2], described.rect[3]));
    camera->SetClearFlags(described.clearFlags);
    camera->SetBackgroundColor(
        ColorRGBAf(described.background[0], described.background[1], described.background[2], described.background[3]));
    return file.AddObject(*camera, localID);
}

// The scene object's AudioSource and AudioListener, whichever it has, from localID on.
bool AddAudioComponents(SerializedFileWriter& file, WrittenObjects& objects, GameObject& gameObject,
                        const SceneGameObject& sceneObject, const std::vector<AudioClip*>& clips, int32_t localID)
{
    if (sceneObject.audioSource.clip >= 0)
    {
        if (static_cast<size_t>(sceneObject.audioSource.clip) >= clips.size())
        {
            ErrorString("A scene object names a sound the game does not have");
            return false;
        }
        AudioSource* source = static_cast<AudioSource*>(objects.Make(ClassID::AudioSource));
        if (source == nullptr)
        {
            ErrorString("Cannot create the audio sources of the scene");
            return false;
        }
        gameObject.AddComponentInternal(source);
        source->SetAudioClip(clips[static_cast<size_t>(sceneObject.audioSource.clip)]);
        source->SetPlayOnAwake(false);
        source->SetRolloffMode(AudioSource::kRolloffLogarithmic);
        source->SetMinDistance(sceneObject.audioSource.minDistance);
        if (!file.AddObject(*source, localID++))
            return false;
    }
    if (sceneObject.audioListener)
    {
        AudioListener* listener = static_cast<AudioListener*>(objects.Make(ClassID::AudioListener));
        if (listener == nullptr)
        {
            ErrorString("Cannot create the audio listener of the scene");
            return false;
        }
        gameObject.AddComponentInternal(listener);
        if (!file.AddObject(*listener, localID))
            return false;
    }
    return true;
}

// The scene object's BoxCollider and particle spray, whichever it has, from localID on.
bool AddColliderAndSpray(SerializedFileWriter& file, WrittenObjects& objects, GameObject& gameObject,
                         const SceneGameObject& sceneObject, int32_t localID)
{
    if (sceneObject.boxCollider)
    {
        BoxCollider* box = static_cast<BoxCollider*>(objects.Make(ClassID::BoxCollider));
        if (box == nullptr)
        {
            ErrorString("Cannot create the box colliders of the scene");
            return false;
        }
        gameObject.AddComponentInternal(box);
        if (!file.AddObject(*box, localID++))
            return false;
    }
    if (!sceneObject.spray.present)
        return true;
    const SceneParticleSpray& spray = sceneObject.spray;
    EllipsoidParticleEmitter* emitter =
        static_cast<EllipsoidParticleEmitter*>(objects.Make(ClassID::EllipsoidParticleEmitter));
    ParticleAnimator* animator = static_cast<ParticleAnimator*>(objects.Make(ClassID::ParticleAnimator));
    WorldParticleCollider* collider = static_cast<WorldParticleCollider*>(objects.Make(ClassID::WorldParticleCollider));
    if (emitter == nullptr || animator == nullptr || collider == nullptr)
    {
        ErrorString("Cannot create the particle sprays of the scene");
        return false;
    }
    emitter->minEmission = emitter->maxEmission = spray.rate;
    emitter->minEnergy = emitter->maxEnergy = spray.life;
    emitter->localVelocity = Vector3f(spray.localVelocity[0], spray.localVelocity[1], spray.localVelocity[2]);
    emitter->rndVelocity = Vector3f(spray.randomVelocity[0], spray.randomVelocity[1], spray.randomVelocity[2]);
    emitter->m_Ellipsoid = Vector3f(0.05f, 0.05f, 0.05f);
    animator->force = Vector3f(spray.force[0], spray.force[1], spray.force[2]);
    collider->m_SendCollisionMessage = true;
    collider->m_BounceFactor = 0.2f;
    for (Component* component : {static_cast<Component*>(emitter), static_cast<Component*>(animator),
                                 static_cast<Component*>(collider)})
    {
        gameObject.AddComponentInternal(component);
        if (!file.AddObject(*component, localID++))
            return false;
    }
    return true;
}

// The level's render settings, at the local ID of their manager slot, with a skybox material on the
// built-in six-pass skybox shader and one texture of one colour per face.
bool AddSkyboxSettings(SerializedFileWriter& file, WrittenObjects& objects, const DefaultResourcesWriter& resources,
                       const std::vector<float>& faceColors)
{
    const char* const faceTextures[6] = {"_FrontTex", "_BackTex", "_LeftTex", "_RightTex", "_UpTex", "_DownTex"};
    Shader* shader = nullptr;
    const std::vector<DefaultShaderText>& texts = GetDefaultShaderTexts();
    for (size_t i = 0; i < texts.size(); ++i)
    {
        if (std::string(texts[i].shaderName) == "RenderFX/Skybox")
            shader = resources.GetShaders()[i];
    }
    // The saved properties are filled below, as the default resources' material's are.
    Material* material = static_cast<Material*>(objects.Make(ClassID::Material, false));
    RenderSettings* settings = static_cast<RenderSettings*>(objects.Make(ClassID::RenderSettings));
    if (shader == nullptr || material == nullptr || settings == nullptr || faceColors.size() != 24)
    {
        ErrorString("Cannot create the scene's skybox");
        return false;
    }
    material->SetName("Skybox");
    material->SetShaderPPtr(PPtr<Shader>(shader));
    QuarnPropertySheet& saved = material->GetSavedProperties();
    saved.GetColors()[FastPropertyName("_Tint")] = ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f);
    for (int face = 0; face < 6; ++face)
    {
        Texture2D* texture = static_cast<Texture2D*>(objects.Make(ClassID::Texture2D));
        if (texture == nullptr || !texture->InitTexture(4, 4, kTexFormatARGB32))
            return false;
        const float* c = &faceColors[static_cast<size_t>(face) * 4];
        const std::vector<ColorRGBAf> pixels(16, ColorRGBAf(c[0], c[1], c[2], c[3]));
        texture->SetPixels(0, 0, 4, 4, 16, pixels.data());
        QuarnTexEnv env;
        env.m_Texture = PPtr<Texture>(texture);
        saved.GetTexEnvs()[FastPropertyName(faceTextures[face])] = env;
        if (!file.AddObject(*texture, kFirstSkyboxLocalID + face))
            return false;
    }
    settings->SetSkyboxMaterial(material);
    return file.AddObject(*material, kFirstSkyboxLocalID + 6) && file.AddObject(*settings, kRenderSettingsSlot + 1);
}

// Adds the scene's objects at the local IDs AssignSceneLocalIDs gives.
// The scene object's Animation, when it has clips: the first is its default clip, which it plays
// when the level starts.
bool AddAnimation(SerializedFileWriter& file, WrittenObjects& objects, GameObject& gameObject,
                  const SceneGameObject& sceneObject, const std::vector<AnimationClip*>& animationClips,
                  int32_t localID)
{
    if (sceneObject.animation.clips.empty())
        return true;
    std::vector<PPtr<AnimationClip>> held;
    for (int clip : sceneObject.animation.clips)
    {
        if (clip < 0 || static_cast<size_t>(clip) >= animationClips.size())
        {
            ErrorString("A scene object names an animation clip the game does not have");
            return false;
        }
        held.push_back(PPtr<AnimationClip>(animationClips[static_cast<size_t>(clip)]));
    }
    Animation* animation = static_cast<Animation*>(objects.Make(ClassID::Animation));
    if (animation == nullptr)
    {
        ErrorString("Cannot create the animations of the scene");
        return false;
    }
    gameObject.AddComponentInternal(animation);
    animation->SetClips(held);
    animation->SetClip(animationClips[static_cast<size_t>(sceneObject.animation.clips.front())]);
    animation->SetPlayAutomatically(true);
    return file.AddObject(*animation, localID);
}

// Scene network views lie outside the scene objects' runs of consecutive local IDs.
const int32_t kFirstSceneViewLocalID = 9000;

// A scene object's NetworkView for its scripts' RPCs: no state, a scene ID that every player who
// loads the scene shares.
bool AddSceneNetworkView(SerializedFileWriter& file, WrittenObjects& objects, GameObject& gameObject, uint32_t id,
                         int32_t localID)
{
    NetworkView* view = static_cast<NetworkView*>(objects.Make(ClassID::NetworkView));
    if (view == nullptr)
    {
        ErrorString("Cannot create the network views of the scene");
        return false;
    }
    gameObject.AddComponentInternal(view);
    view->SetStateSynchronization(kNetworkStateSyncOff);
    view->SetViewID(NetworkViewID::MakeSceneID(id));
    return file.AddObject(*view, localID);
}

bool AddScene(SerializedFileWriter& file, WrittenObjects& objects, const std::vector<SceneGameObject>& scene,
              const std::vector<int32_t>& localIDs, const SceneReferences& references,
              const std::vector<Mesh*>& meshes, const std::vector<AudioClip*>& clips,
              const std::vector<AnimationClip*>& animationClips, bool bigEndian = false,
              DemoTerrainWriter* terrain = nullptr)
{
    std::vector<Transform*> transforms;
    std::vector<GameObject*> gameObjects;
    std::vector<std::pair<int32_t, TypeTree>> behaviourTypes;
    for (size_t index = 0; index < scene.size(); ++index)
    {
        const SceneGameObject& sceneObject = scene[index];
        GameObject* gameObject = static_cast<GameObject*>(objects.Make(ClassID::GameObject));
        Transform* transform = static_cast<Transform*>(objects.Make(ClassID::Transform));
        if (gameObject == nullptr || transform == nullptr)
        {
            // A Transform that found no game object is not owned by anything: delete it here.
            if (transform != nullptr)
                DeleteObject(transform);
            ErrorString("Cannot create the demo game's scene objects");
            return false;
        }
        gameObject->SetName(sceneObject.name.c_str());
        gameObject->AddComponentInternal(transform);
        if (sceneObject.parent >= 0 && static_cast<size_t>(sceneObject.parent) < index)
            transform->SetParent(transforms[sceneObject.parent], false);
        transform->SetLocalPosition(Vector3f(sceneObject.x, sceneObject.y, sceneObject.z));
        transforms.push_back(transform);
        gameObjects.push_back(gameObject);
        const int32_t localID = localIDs[index];
        if (!file.AddObject(*gameObject, localID) || !file.AddObject(*transform, localID + 1))
            return false;
        for (size_t behaviour = 0; behaviour < sceneObject.behaviours.size(); ++behaviour)
        {
            if (!AddSceneBehaviour(file, objects, *gameObject, localID, sceneObject.behaviours[behaviour],
                                   localID + 2 + static_cast<int32_t>(behaviour), references, bigEndian,
                                   behaviourTypes))
                return false;
        }
        if (sceneObject.sceneViewID != 0 &&
            !AddSceneNetworkView(file, objects, *gameObject, sceneObject.sceneViewID,
                                 kFirstSceneViewLocalID + static_cast<int32_t>(index)))
            return false;
        if (sceneObject.mesh >= 0 &&
            !AddMeshComponents(file, objects, *gameObject, sceneObject, meshes,
                               localID + 2 + static_cast<int32_t>(sceneObject.behaviours.size())))
            return false;
        if (sceneObject.camera.present &&
            !AddCamera(file, objects, *gameObject, sceneObject.camera,
                       localID + 2 + static_cast<int32_t>(sceneObject.behaviours.size()) +
                           (sceneObject.mesh >= 0 ? 2 : 0)))
            return false;
        if (!AddAudioComponents(file, objects, *gameObject, sceneObject, clips,
                                localID + 2 + static_cast<int32_t>(sceneObject.behaviours.size()) +
                                    (sceneObject.mesh >= 0 ? 2 : 0) + (sceneObject.camera.present ? 1 : 0)))
            return false;
        if (!AddColliderAndSpray(file, objects, *gameObject, sceneObject,
                                 localID + 2 + static_cast<int32_t>(sceneObject.behaviours.size()) +
                                     (sceneObject.mesh >= 0 ? 2 : 0) + (sceneObject.camera.present ? 1 : 0) +
                                     (sceneObject.audioSource.clip >= 0 ? 1 : 0) + (sceneObject.audioListener ? 1 : 0)))
            return false;
        if (!AddAnimation(file, objects, *gameObject, sceneObject, animationClips,
                          localID + 2 + static_cast<int32_t>(sceneObject.behaviours.size()) +
                              (sceneObject.mesh >= 0 ? 2 : 0) + (sceneObject.camera.present ? 1 : 0) +
                              (sceneObject.audioSource.clip >= 0 ? 1 : 0) + (sceneObject.audioListener ? 1 : 0) +
                              (sceneObject.boxCollider ? 1 : 0) + (sceneObject.spray.present ? 3 : 0)))
            return false;
        if (sceneObject.terrainCollider &&
            (terrain == nullptr ||
             !terrain->AddCollider(file, *gameObject,
                                   localID + 2 + static_cast<int32_t>(sceneObject.behaviours.size()) +
                                       (sceneObject.mesh >= 0 ? 2 : 0) + (sceneObject.camera.present ? 1 : 0) +
                                       (sceneObject.audioSource.clip >= 0 ? 1 : 0) +
                                       (sceneObject.audioListener ? 1 : 0) + (sceneObject.boxCollider ? 1 : 0) +
                                       (sceneObject.spray.present ? 3 : 0) +
                                       (sceneObject.animation.clips.empty() ? 0 : 1))))
            return false;
    }
    // Only the stored flag: nothing is woken in the writer, the player activates what it loads.
    for (size_t index = 0; index < scene.size(); ++index)
        gameObjects[index]->SetActiveFlagAsLoaded(scene[index].active);
    return true;
}

// The scene's script assets, named as the MonoManager finds their classes, and listed in the
// MonoManager (when there is one) as a built game lists every script: ScriptableObject.CreateInstance
// finds scripts there. The files are serialized only when all are added, so the listing reaches
// "mainData" although the scripts live in "sharedassets0.assets".
bool AddScripts(SerializedFileWriter& file, WrittenObjects& objects, const DemoGameDescription& description,
                MonoManager* monoManager, std::vector<int32_t>& assets)
{
    for (size_t index = 0; index < description.scripts.size(); ++index)
    {
        const GameScript& gameScript = description.scripts[index];
        MonoScript* script = static_cast<MonoScript*>(objects.Make(ClassID::MonoScript));
        if (script == nullptr)
        {
            ErrorString("Cannot create the game's script assets");
            return false;
        }
        script->SetName(gameScript.className.c_str());
        script->SetClassName(gameScript.className);
        script->SetNameSpace(gameScript.nameSpace);
        script->SetAssemblyName(gameScript.assemblyName);
        assets.push_back(script->GetInstanceID());
        if (monoManager != nullptr)
            monoManager->RegisterScript(script);
        if (!file.AddObject(*script, kFirstScriptLocalID + static_cast<int32_t>(index)))
            return false;
    }
    return true;
}

// The unit cube of every game mesh: four vertices per face, so each face has its own normal.
bool FillCube(Mesh& mesh)
{
    const Vector3f normals[6] = {Vector3f(1, 0, 0),  Vector3f(-1, 0, 0), Vector3f(0, 1, 0),
                                 Vector3f(0, -1, 0), Vector3f(0, 0, 1),  Vector3f(0, 0, -1)};
    std::vector<Vector3f> vertices;
    std::vector<Vector3f> vertexNormals;
    std::vector<Vector2f> uv;
    std::vector<uint16_t> indices;
    for (const Vector3f& normal : normals)
    {
        // Two axes across the face, chosen so that (u, v, normal) is right-handed.
        const Vector3f u = normal.x != 0 ? Vector3f(0, normal.x, 0) : normal.y != 0 ? Vector3f(0, 0, normal.y)
                                                                                     : Vector3f(normal.z, 0, 0);
        const Vector3f v = Cross(normal, u);
        const uint16_t first = static_cast<uint16_t>(vertices.size());
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const float* corner : corners)
        {
            vertices.push_back((normal + u * corner[0] + v * corner[1]) * 0.5f);
            vertexNormals.push_back(normal);
            uv.push_back(Vector2f((corner[0] + 1) * 0.5f, (corner[1] + 1) * 0.5f));
        }
        const uint16_t face[6] = {0, 1, 2, 0, 2, 3};
        for (uint16_t index : face)
            indices.push_back(static_cast<uint16_t>(first + index));
    }
    const int count = static_cast<int>(vertices.size());
    return mesh.SetVertices(vertices.data(), count) && mesh.SetNormals(vertexNormals.data(), count) &&
           mesh.SetUV(uv.data(), count) &&
           mesh.SetTriangles16(indices.data(), static_cast<unsigned>(indices.size()), 0, false);
}

bool MakeMeshes(WrittenObjects& objects, const DemoGameDescription& description, std::vector<Mesh*>& meshes)
{
    for (const GameMesh& gameMesh : description.meshes)
    {
        Mesh* mesh = static_cast<Mesh*>(objects.Make(ClassID::Mesh));
        if (mesh == nullptr || !FillCube(*mesh))
        {
            ErrorString("Cannot create the game's meshes");
            return false;
        }
        mesh->SetName(gameMesh.name.c_str());
        mesh->SetMeshCompression(gameMesh.compression);
        meshes.push_back(mesh);
    }
    return true;
}

// The game's sounds, each clip holding its WAV image, decompressed when the player loads it.
bool MakeAudioClips(WrittenObjects& objects, const DemoGameDescription& description, std::vector<AudioClip*>& clips)
{
    for (const GameAudioClip& sound : description.audioClips)
    {
        AudioClip* clip = static_cast<AudioClip*>(objects.Make(ClassID::AudioClip));
        if (clip == nullptr || sound.wav.empty())
        {
            ErrorString("Cannot create the game's sounds");
            return false;
        }
        // The writer runs no sound system, so no sound is made of the bytes here (and the call
        // says so); the clip keeps them, and the player makes the sound when it loads the clip.
        clip->SetAudioData(sound.wav.data(), sound.wav.size(), sound.threeD, false, AudioClip::kDecompressOnLoad,
                           kSoundTypeWav, kSoundFormatPcm16);
        clip->SetName(sound.name.c_str());
        clips.push_back(clip);
    }
    return true;
}

// The game's animation clips: the swing as a rotation about z (a quaternion curve made of four
// smooth component curves) and the events, looping.
bool MakeAnimationClips(WrittenObjects& objects, const DemoGameDescription& description,
                        std::vector<AnimationClip*>& animationClips)
{
    for (const GameAnimationClip& described : description.animationClips)
    {
        AnimationClip* clip = static_cast<AnimationClip*>(objects.Make(ClassID::AnimationClip));
        if (clip == nullptr || described.swingKeys.empty())
        {
            ErrorString("Cannot create the game's animation clips");
            return false;
        }
        clip->SetName(described.name.c_str());
        AnimationCurve components[4];
        for (const std::pair<float, float>& key : described.swingKeys)
        {
            const float halfAngle = key.second * 3.14159265f / 360.0f;
            const float values[4] = {0.0f, 0.0f, std::sin(halfAngle), std::cos(halfAngle)};
            for (int component = 0; component < 4; ++component)
                components[component].AddKeySmoothed(key.first, values[component]);
        }
        const char* const attributes[4] = {"m_LocalRotation.x", "m_LocalRotation.y", "m_LocalRotation.z",
                                           "m_LocalRotation.w"};
        for (int component = 0; component < 4; ++component)
            clip->SetCurve("", ClassID::Transform, 0, attributes[component], &components[component]);
        for (const std::pair<float, std::string>& timed : described.events)
        {
            AnimationEvent event;
            event.time = timed.first;
            event.functionName = timed.second;
            clip->AddEvent(event);
        }
        clip->SetWrapMode(2);
        animationClips.push_back(clip);
    }
    return true;
}

// The network prefabs: made before the managers are written, so that the NetworkManager's map
// names them; their file is serialized only after every object is added.
bool MakeNetworkPrefabs(WrittenObjects& objects, const DemoGameDescription& description,
                        std::vector<GameObject*>& prefabs)
{
    for (const GameNetworkPrefab& described : description.networkPrefabs)
    {
        GameObject* gameObject = static_cast<GameObject*>(objects.Make(ClassID::GameObject));
        Transform* transform = static_cast<Transform*>(objects.Make(ClassID::Transform));
        if (gameObject == nullptr || transform == nullptr)
        {
            if (transform != nullptr)
                DeleteObject(transform);
            ErrorString("Cannot create the game's network prefabs");
            return false;
        }
        gameObject->SetName(described.name.c_str());
        gameObject->AddComponentInternal(transform);
        NetworkView* view = static_cast<NetworkView*>(objects.Make(ClassID::NetworkView));
        if (view == nullptr)
        {
            ErrorString("Cannot create the network views of the game's prefabs");
            return false;
        }
        gameObject->AddComponentInternal(view);
        if (described.observeTransform)
        {
            view->SetObserved(transform);
            view->SetStateSynchronization(kNetworkStateSyncReliableDelta);
        }
        else
        {
            view->SetStateSynchronization(kNetworkStateSyncOff);
        }
        gameObject->SetActiveFlagAsLoaded(true);
        prefabs.push_back(gameObject);
    }
    return true;
}

bool AddNetworkPrefabs(SerializedFileWriter& file, const std::vector<GameObject*>& prefabs,
                       std::vector<int32_t>& assets)
{
    for (size_t index = 0; index < prefabs.size(); ++index)
    {
        GameObject& gameObject = *prefabs[index];
        const int32_t localID = kFirstNetworkPrefabLocalID + 3 * static_cast<int32_t>(index);
        assets.push_back(gameObject.GetInstanceID());
        if (!file.AddObject(gameObject, localID) ||
            !file.AddObject(*gameObject.GetComponentAtIndex(0), localID + 1) ||
            !file.AddObject(*gameObject.GetComponentAtIndex(1), localID + 2))
            return false;
    }
    return true;
}

bool AddSceneAssets(SerializedFileWriter& file, WrittenObjects& objects, bool withCredits,
                    const DemoGameDescription& description, MonoManager* monoManager,
                    const std::vector<Mesh*>& meshes, const std::vector<AudioClip*>& clips,
                    const std::vector<AnimationClip*>& animationClips, const std::vector<GameObject*>& prefabs,
                    DemoTerrainWriter* terrain = nullptr)
{
    PreloadData* preload = static_cast<PreloadData*>(objects.Make(ClassID::PreloadData));
    if (preload == nullptr)
        return false;
    std::vector<int32_t> assets;
    if (withCredits)
    {
        TextAsset* credits = static_cast<TextAsset*>(objects.Make(ClassID::TextAsset));
        if (credits == nullptr)
            return false;
        credits->SetName("Credits");
        credits->SetScript(description.productName + " by " + description.companyName + "\n");
        assets.push_back(credits->GetInstanceID());
        if (!file.AddObject(*credits, kCreditsLocalID))
            return false;
        if (!AddScripts(file, objects, description, monoManager, assets))
            return false;
        for (size_t index = 0; index < meshes.size(); ++index)
        {
            assets.push_back(meshes[index]->GetInstanceID());
            if (!file.AddObject(*meshes[index], kFirstMeshLocalID + static_cast<int32_t>(index)))
                return false;
        }
        for (size_t index = 0; index < clips.size(); ++index)
        {
            assets.push_back(clips[index]->GetInstanceID());
            if (!file.AddObject(*clips[index], kFirstAudioClipLocalID + static_cast<int32_t>(index)))
                return false;
        }
        for (size_t index = 0; index < animationClips.size(); ++index)
        {
            assets.push_back(animationClips[index]->GetInstanceID());
            if (!file.AddObject(*animationClips[index], kFirstAnimationClipLocalID + static_cast<int32_t>(index)))
                return false;
        }
        if (!AddNetworkPrefabs(file, prefabs, assets))
            return false;
        if (terrain != nullptr && !terrain->AddAssetsTo(file, assets))
            return false;
    }
    preload->SetAssets(assets);
    return file.AddObject(*preload, kPreloadDataLocalID);
}

bool CopyIntoFolder(const std::string& source, const std::string& folder, const std::string& name)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error)
        std::filesystem::copy_file(source, JoinPaths(folder, name), std::filesystem::copy_options::overwrite_existing,
                                   error);
    if (error)
    {
        ErrorString("Cannot copy " + source + " into " + folder + ": " + error.message());
        return false;
    }
    return true;
}

// The game's own files, as given.
bool WriteExtraFiles(const std::string& dataFolder, const DemoGameDescription& description)
{
    for (const auto& extra : description.extraFiles)
    {
        const std::string path = JoinPaths(dataFolder, extra.first);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(extra.second.data()), static_cast<std::streamsize>(extra.second.size()));
        if (!out.good())
        {
            ErrorString("Cannot write " + path);
            return false;
        }
    }
    return true;
}

// The runtime library and the assemblies, where the player looks for them.
bool CopyScriptingRuntime(const std::string& dataFolder, const DemoGameDescription& description)
{
    if (!description.runtimeLibraryFile.empty() &&
        !CopyIntoFolder(description.runtimeLibraryFile, JoinPaths(dataFolder, "Mono"), "mono.so"))
        return false;
    const std::string managedFolder = JoinPaths(dataFolder, "Managed");
    for (const std::string& assembly : description.managedAssemblyFiles)
    {
        const std::string name = GetLastPathComponent(assembly);
        if (!CopyIntoFolder(assembly, managedFolder, name))
            return false;
        // Without them scripts still run; their stack traces just lack file and line.
        std::error_code error;
        if (std::filesystem::is_regular_file(assembly + ".mdb", error) &&
            !CopyIntoFolder(assembly + ".mdb", managedFolder, name + ".mdb"))
            return false;
    }
    return true;
}

// The NetworkManager knows the pigeon prefab under this GUID in every copy of the game.
const uint32_t kPigeonPrefabGUID[4] = {0x9e0, 0x1d, 0xc0, 0x77};

// The two-player mode: the NetPlay script on the "Clock" with the view its calls travel on, and the
// pigeon prefab a guest lets loose over the network (a view that sends its Transform).
void DescribeNetworkPlay(DemoGameDescription& description, const std::string& gameAssemblyName)
{
    description.scripts.push_back({"NetPlay", "Courtyard", gameAssemblyName});
    GameNetworkPrefab pigeon;
    pigeon.name = "Pigeon";
    for (int word = 0; word < 4; ++word)
        pigeon.guid[word] = kPigeonPrefabGUID[word];
    pigeon.observeTransform = true;
    description.networkPrefabs.push_back(pigeon);
    SceneObjectReference prefab;
    prefab.target = SceneObjectReference::kStored;
    // "sharedassets0.assets", the scripts' file, is the first file "mainData" names.
    prefab.fileID = 1;
    prefab.pathID = kFirstNetworkPrefabLocalID + 3 * static_cast<int32_t>(description.networkPrefabs.size() - 1);
    for (SceneGameObject& object : description.firstScene)
    {
        if (object.name != "Clock")
            continue;
        SceneBehaviour netPlay;
        netPlay.script = static_cast<int>(description.scripts.size()) - 1;
        netPlay.fields = {{"pigeon", MakeReference("GameObject", prefab)}};
        object.behaviours.push_back(netPlay);
        object.sceneViewID = 1;
    }
}
} // namespace

void DescribePlayableDemo(DemoGameDescription& description, const std::string& gameAssemblyName)
{
    const char kNamespace[] = "Courtyard";
    description.scripts = {{"Fountain", kNamespace, gameAssemblyName}, {"Director", kNamespace, gameAssemblyName}};
    const int fountainScript = 0;
    const int directorScript = 1;
    description.firstScene = FirstDemoScene();
    const int fountain = 1;
    SceneBehaviour jets;
    jets.script = fountainScript;
    jets.fields = {{"jetCount", MakeInt(6)}, {"jetHeight", MakeFloat(1.5f)}, {"cycleSeconds", MakeFloat(4.0f)}};
    description.firstScene[fountain].behaviours.push_back(jets);

    // What a visitor sees: the Scenery script on "Courtyard" builds the courtyard from primitive
    // shapes with a sun and a camera, and keeps a picture of the view after a few frames.
    description.scripts.push_back({"Scenery", kNamespace, gameAssemblyName});
    SceneBehaviour scenery;
    scenery.script = static_cast<int>(description.scripts.size()) - 1;
    scenery.fields = {{"screenshotFrame", MakeInt(20)}, {"screenshotName", MakeString("courtyard.png")}};
    description.firstScene[0].behaviours.push_back(scenery);
    // Its stones: the game's cube mesh on the fountain's jet and on children of "Courtyard", which
    // the script shapes.
    description.meshes.push_back({"Stone", 0});
    const int stone = static_cast<int>(description.meshes.size()) - 1;
    description.firstScene[fountain].mesh = stone;
    struct PlacedStone
    {
        const char* name;
        float x, y, z;
    };
    const PlacedStone stones[] = {{"Paving", 0.0f, -0.05f, 0.0f},  {"Basin", 0.0f, 0.25f, 0.0f},
                                  {"Bench seat", 3.0f, 0.45f, 1.5f}, {"Pillar 0", 5.0f, 1.5f, 5.0f},
                                  {"Pillar 1", -5.0f, 1.5f, 5.0f},  {"Pillar 2", -5.0f, 1.5f, -5.0f},
                                  {"Pillar 3", 5.0f, 1.5f, -5.0f}};
    for (const PlacedStone& placed : stones)
    {
        SceneGameObject object;
        object.name = placed.name;
        object.parent = 0;
        object.x = placed.x;
        object.y = placed.y;
        object.z = placed.z;
        object.mesh = stone;
        // The spray lands in the basin.
        object.boxCollider = std::string(placed.name) == "Basin";
        description.firstScene.push_back(object);
    }

    // The fountain's spray: a child of the jet (not a stone), thrown down and out into the basin,
    // where a script on it hears the splash.
    description.scripts.push_back({"Spray", kNamespace, gameAssemblyName});
    SceneGameObject spray;
    spray.name = "Spray";
    spray.parent = fountain;
    spray.y = 1.0f;
    spray.spray.present = true;
    spray.spray.rate = 60.0f;
    spray.spray.life = 1.0f;
    spray.spray.localVelocity[1] = -3.0f;
    spray.spray.randomVelocity[0] = spray.spray.randomVelocity[2] = 1.0f;
    SceneBehaviour splash;
    splash.script = static_cast<int>(description.scripts.size()) - 1;
    spray.behaviours.push_back(splash);
    description.firstScene.push_back(spray);

    // The Director, then the clock it rings.
    const int clock = static_cast<int>(description.firstScene.size()) + 1;
    SceneGameObject director;
    director.name = "Director";
    SceneBehaviour directing;
    directing.script = directorScript;
    directing.fields = {{"pigeonCount", MakeInt(3)},
                        {"chimeCount", MakeInt(3)},
                        {"secondsBetweenChimes", MakeFloat(0.25f)},
                        {"courtyardFrames", MakeInt(90)},
                        {"totalFrames", MakeInt(150)},
                        {"fountain", MakeReference("Fountain", BehaviourReference(fountain, 0))},
                        {"clock", MakeReference("GameObject", GameObjectReference(clock))},
                        {"bell", MakeReference("GameObject", GameObjectReference(clock + 1))}};
    director.behaviours.push_back(directing);
    const int directorIndex = static_cast<int>(description.firstScene.size());
    description.firstScene.push_back(director);

    // The clock stands high over the fountain; the bench, where a visitor would sit, hears it. Its
    // bell carries across the whole courtyard before it starts to fade with distance.
    description.audioClips.push_back({"Bell", MakeBellWAV(BellSound()), true});
    SceneGameObject tower;
    tower.name = "Clock";
    tower.parent = 0;
    tower.y = 8.0f;
    tower.z = 6.0f;
    tower.audioSource.clip = 0;
    tower.audioSource.minDistance = 15.0f;
    description.firstScene.push_back(tower);
    DescribeNetworkPlay(description, gameAssemblyName);

    // Under the clock hangs a bell that swings on its own (its default clip plays when the level
    // starts) and rings at the bottom of each swing; the Director hurries it for a while.
    description.scripts.push_back({"Bell", kNamespace, gameAssemblyName});
    description.animationClips.push_back({"swing",
                                          {{0.0f, -25.0f}, {0.5f, 25.0f}, {1.0f, -25.0f}},
                                          {{0.25f, "Ring"}, {0.75f, "Ring"}}});
    description.animationClips.push_back({"fast swing",
                                          {{0.0f, -40.0f}, {0.25f, 40.0f}, {0.5f, -40.0f}},
                                          {{0.125f, "Ring"}, {0.375f, "Ring"}}});
    SceneGameObject bell;
    bell.name = "Bell";
    bell.parent = clock;
    bell.y = -1.0f;
    SceneBehaviour ringing;
    ringing.script = static_cast<int>(description.scripts.size()) - 1;
    bell.behaviours.push_back(ringing);
    bell.animation.clips = {0, 1};
    description.firstScene.push_back(bell);
    const int bench = 2;
    description.firstScene[bench].audioListener = true;

    // A grassy hill with a few trees beyond the courtyard, in the camera's view, stored as a
    // terrain; the Director drops a second ball on its flat top.
    description.terrain = DescribeDemoHill(stone);
    description.firstScene.push_back(DescribeTerrainObject(description.terrain));
    const int hill = static_cast<int>(description.firstScene.size()) - 1;
    description.firstScene[directorIndex].behaviours[0].fields.push_back(
        {"hill", MakeReference("Terrain", BehaviourReference(hill, 0))});
}

bool StartEngineForWriting()
{
    SetCurrentThreadAsMainThread();
    // Before the engine registers its classes: the MonoManager is then a class of its own with
    // its own transfer, as the player reads it.
    bool provided = ProvideScriptingRuntimeClasses();
    // Shaders and materials fill the built-in resources file and the name-to-shader map.
    provided &= ProvideShaderClasses();
    provided &= ProvideMaterialClasses();
    // Scenes may carry meshes with their filters and renderers. The renderer base is only written
    // here: its class without the scene's start-up work (the default static-batch root).
    provided &= ProvideEngineClassImplementation(ClassID::Renderer, &Renderer::RegisterClass, nullptr, nullptr);
    provided &= ProvideMeshClasses();
    // The render manager is a global manager of "mainData": the player preloads its slot.
    provided &= ProvideCameraClasses();
    // A scene may carry render settings with a skybox.
    provided &= ProvideRenderSettingsClasses();
    // And sounds, with the sources that play them and the listener that hears them.
    provided &= ProvideAudioClasses();
    // The animation manager is a global manager of "mainData"; scenes may carry clips and the
    // components that play them.
    provided &= ProvideAnimationManagerClass();
    // The built-in font of the built-in resources file.
    provided &= ProvideFontClass();
    // The basin's collider and the fountain's particle spray.
    provided &= ProvideDynamicsClasses();
    provided &= ProvideParticleClasses();
    // Lines and trails, which scenes may carry.
    provided &= ProvideLineAndTrailClasses();
    // The NetworkManager of "mainData" and the views of network prefabs.
    provided &= ProvideNetworkClasses();
    // The terrain asset and its collider.
    provided &= ProvideTerrainClasses();
    return InitializeEngine() && InitializeEngineGraphics() && provided;
}

bool WriteDemoGame(const std::string& dataFolder, const DemoGameDescription& description)
{
    // Before the scene's objects: its collider goes with them, the asset after them.
    DemoTerrainWriter terrain;
    WrittenObjects objects;
    DataFolderWriter writer;
    std::vector<Mesh*> meshes;
    std::vector<AudioClip*> clips;
    std::vector<AnimationClip*> animationClips;
    std::vector<GameObject*> prefabs;
    if (!MakeMeshes(objects, description, meshes) || !MakeAudioClips(objects, description, clips) ||
        !MakeAnimationClips(objects, description, animationClips) ||
        !MakeNetworkPrefabs(objects, description, prefabs))
        return false;
    MonoManager* monoManager = nullptr;
    NetworkManager* networkManager = nullptr;
    // The built-in resources every data folder carries; the name map refers to its shaders.
    DefaultResourcesWriter resources;
    BuiltinFontWriter builtinFont;
    GameSkinWriter gameSkin;
    SerializedFileWriter& resourcesFile = writer.AddFile(kDefaultResourcesFileName);
    if (!resources.AddTo(resourcesFile) || !builtinFont.AddTo(resources, resourcesFile) ||
        !gameSkin.AddTo(resourcesFile))
        return false;
    if (description.terrain.present &&
        (static_cast<size_t>(description.terrain.treeMesh) >= meshes.size() ||
         !terrain.Make(description.terrain, meshes[static_cast<size_t>(description.terrain.treeMesh)],
                       resources.GetDefaultMaterial())))
    {
        ErrorString("Cannot create the game's terrain");
        return false;
    }
    if (description.writeMainData)
    {
        SerializedFileWriter& mainData = writer.AddFile(kMainDataFileName);
        mainData.SetWriteTypeTrees(description.mainDataTypeTrees);
        mainData.SetBigEndian(description.mainDataBigEndian);
        const std::vector<SceneGameObject> scene =
            description.firstScene.empty() ? FirstDemoScene() : description.firstScene;
        const std::vector<int32_t> localIDs = AssignSceneLocalIDs(scene, kFirstSceneObjectLocalID);
        // The script assets' file is named ahead: script behaviours are stored as given data,
        // whose references the writer does not resolve itself.
        FileIdentifier scriptsFile;
        scriptsFile.pathName = GetSharedAssetsFileName(0);
        const int32_t scriptsFileID = description.scripts.empty() ? 0 : mainData.AddExternalRef(scriptsFile);
        for (const auto& extra : description.extraFiles)
        {
            FileIdentifier extraFile;
            extraFile.pathName = extra.first;
            mainData.AddExternalRef(extraFile);
        }
        // Named only when a scene behaviour runs a built-in script.
        int32_t builtinFileID = 0;
        for (const SceneGameObject& sceneObject : scene)
        {
            for (const SceneBehaviour& behaviour : sceneObject.behaviours)
            {
                if (behaviour.script < 0 && behaviour.builtinScript != 0 && builtinFileID == 0)
                {
                    FileIdentifier builtinFile;
                    builtinFile.pathName = kDefaultResourcesFileName;
                    builtinFileID = mainData.AddExternalRef(builtinFile);
                }
            }
        }
        const SceneReferences references(scene, localIDs, description.scripts.size(), scriptsFileID, builtinFileID);
        if (!AddManagers(mainData, objects, description, monoManager, networkManager, resources))
            return false;
        if (!prefabs.empty() && networkManager == nullptr)
        {
            ErrorString("The game has network prefabs but no NetworkManager to list them");
            return false;
        }
        for (size_t index = 0; index < prefabs.size(); ++index)
        {
            NetworkPrefabGUID guid;
            for (int word = 0; word < 4; ++word)
                guid.data[word] = description.networkPrefabs[index].guid[word];
            networkManager->AddPrefab(guid, prefabs[index]);
        }
        if (
            (!description.skyboxFaceColors.empty() &&
             !AddSkyboxSettings(mainData, objects, resources, description.skyboxFaceColors)) ||
            !AddScene(mainData, objects, scene, localIDs, references, meshes, clips, animationClips,
                      description.mainDataBigEndian, &terrain))
            return false;
    }
    const std::vector<SceneGameObject> secondScene = SecondDemoScene();
    const std::vector<int32_t> secondLocalIDs = AssignSceneLocalIDs(secondScene, kFirstSceneObjectLocalID);
    const SceneReferences secondReferences(secondScene, secondLocalIDs, 0, 0);
    if (!AddSceneAssets(writer.AddFile(GetSharedAssetsFileName(0)), objects, true, description, monoManager, meshes,
                        clips, animationClips, prefabs, &terrain) ||
        !AddScene(writer.AddFile(GetLevelFileName(0)), objects, secondScene, secondLocalIDs, secondReferences, {},
                  {}, {}) ||
        !AddSceneAssets(writer.AddFile(GetSharedAssetsFileName(1)), objects, false, description, nullptr, {}, {},
                        {}, {}))
        return false;
    return writer.Write(dataFolder) && WriteExtraFiles(dataFolder, description) &&
           CopyScriptingRuntime(dataFolder, description);
}
