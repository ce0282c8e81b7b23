#pragma once

// The bundled demo game's content, written with the project's own serialized-file writer: what a
// game's data folder holds for a player that has no graphics or physics yet.
//
// - "mainData": every global manager this build can create, at local ID slot + 1 (PlayerSettings
//   with the company and product names, BuildSettings listing the two scenes, QualitySettings with
//   its default level, MonoManager naming the script assemblies and listing the game's script
//   assets), then the first scene: a few game
//   objects with their Transforms, some of them children of others, or the scene a test describes,
//   whose game objects may carry script behaviours with the values of their script fields.
// - "sharedassets0.assets": the first scene's assets: its PreloadData at local ID 1, listing the
//   text asset "Credits" at local ID 2, the game's script assets (MonoScript) from local ID 10, its
//   meshes from local ID 1000, its sounds (AudioClip) from local ID 3000 and its network prefabs
//   from local ID 5000 (each a game object, its Transform and its NetworkView, three IDs apart;
//   the NetworkManager of "mainData" maps each prefab's GUID to it, so Network.Instantiate can
//   make it and a peer can find it again), and its terrain from local ID 6000 (DemoTerrainWriter.h).
// - "Resources/quarn default resources": the built-in shaders and "Default-Diffuse.mat"
//   (Tools/DefaultResources), which the ScriptMapper in "mainData" names.
// - "level0": the second scene, a few more game objects; "sharedassets1.assets": its PreloadData.
// - The scripting runtime, copied in from the build: "Mono/mono.so" and the assemblies in
//   "Managed" (the engine's "QuarnEngine.dll" and the game's own), each with its debug symbols.
//
// Writing needs the engine's classes (StartEngineForWriting, once per process) and writes whole
// files only; objects made for writing are destroyed again afterwards.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Tools/SerializedFileWriter/ScriptFieldValue.h"

// The engine's managed assembly: always the first name the MonoManager lists.
extern const char* const kEngineAssemblyName;

// A script asset of the game (MonoScript): the managed class a script behaviour runs.
struct GameScript
{
    std::string className;
    std::string nameSpace;
    // The assembly's file name as the MonoManager lists it ("GardenScripts.dll").
    std::string assemblyName;
};

// A script behaviour (MonoBehaviour) of a scene's game object, stored as the engine stores one:
// its script, its enabled flag and its script fields' values (ScriptBehaviourWriter.h).
struct SceneBehaviour
{
    // Index into the game's scripts; -1 stores a reference to no script.
    int script = -1;
    // With no game script: the local ID of one of the engine's built-in scripts in the built-in
    // resources file (12000, the Terrain component); 0 for none.
    int32_t builtinScript = 0;
    bool enabled = true;
    std::vector<ScriptField> fields;
};

// A mesh of the game: a unit cube about the origin (24 vertices with normals and UVs, 12
// triangles), stored plain (compression 0) or compressed (1 to 3).
struct GameMesh
{
    std::string name;
    uint8_t compression = 0;
};

// A camera component of a scene's game object; the game object's Transform places and turns it.
struct SceneCamera
{
    bool present = false;
    float depth = 0.0f;
    // Normalized viewport x, y, width, height.
    float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // 1 skybox, 2 solid colour, 3 depth only, 4 nothing.
    uint32_t clearFlags = 2;
    float background[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

// A sound of the game: a WAV file image stored as an audio clip (decompressed on load).
struct GameAudioClip
{
    std::string name;
    std::vector<uint8_t> wav;
    bool threeD = true;
};

// An animation clip of the game: its object's swing about the z axis (keys of time in seconds and
// angle in degrees, smooth between them) and events calling a script function by name, played in
// a loop.
struct GameAnimationClip
{
    std::string name;
    std::vector<std::pair<float, float>> swingKeys;
    std::vector<std::pair<float, std::string>> events;
};

// An Animation of a scene's game object holding some of the game's animation clips (indices into
// them; none: no Animation); the first is its default clip, played when the level starts.
struct SceneAnimation
{
    std::vector<int> clips;
};

// An AudioSource of a scene's game object: it holds one of the game's clips and plays it only when
// a script says so.
struct SceneAudioSource
{
    // Index into the game's audio clips; -1: the game object has no source.
    int clip = -1;
    // Full volume up to this distance from the listener, then the logarithmic roll-off.
    float minDistance = 1.0f;
};

// A continuous particle spray: an ellipsoid emitter, an animator with a constant force and a
// world collider that sends "OnParticleCollision".
struct SceneParticleSpray
{
    bool present = false;
    float rate = 50.0f;            // particles a second
    float life = 1.0f;             // seconds
    float localVelocity[3] = {0.0f, 0.0f, 0.0f};
    float randomVelocity[3] = {0.0f, 0.0f, 0.0f};
    float force[3] = {0.0f, -9.81f, 0.0f};
};

// A game object of a described scene with its Transform, its script behaviours after it, then,
// when it names a mesh, a MeshFilter and a MeshRenderer, then its camera when it has one, then its
// AudioSource and its AudioListener when it has them, then its BoxCollider, then its particle
// spray's emitter, animator and collider, then its Animation.
struct SceneGameObject
{
    std::string name;
    // An earlier game object of the scene, or -1 for a root.
    int parent = -1;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    bool active = true;
    std::vector<SceneBehaviour> behaviours;
    // Index into the game's meshes; -1 for none.
    int mesh = -1;
    SceneCamera camera;
    SceneAudioSource audioSource;
    bool audioListener = false;
    // A NetworkView with this scene view ID (0: none), right after the script behaviours, under a
    // local ID of its own (9000 + the object's index). It observes nothing and carries the RPCs of
    // the object's scripts; every player that loads the scene has it under the same ID.
    uint32_t sceneViewID = 0;
    // A unit box collider (scaled with the object).
    bool boxCollider = false;
    SceneParticleSpray spray;
    SceneAnimation animation;
    // A TerrainCollider on the game's terrain, after its Animation.
    bool terrainCollider = false;
};

// The game's terrain (DemoTerrainWriter.h), stored with the first scene's assets: a hill on square
// ground, flat on top, with one splat layer, a few trees and a patch of grass of one colour.
struct GameTerrain
{
    bool present = false;
    std::string name = "Hill";
    // Where its corner (smallest x and z) stands.
    float position[3] = {0.0f, 0.0f, 0.0f};
    // Width, height range and length.
    float size[3] = {32.0f, 8.0f, 32.0f};
    // Height samples a side: 16 × 2^n + 1.
    int heightmapResolution = 33;
    // The normalised height of the flat top.
    float top = 0.5f;
    // The tree prefab shows this mesh of the game's (index into its meshes).
    int treeMesh = 0;
    // Each tree's place as fractions of the width and the length.
    std::vector<std::pair<float, float>> trees;
    // The splat layer's and the grass's colour (RGB).
    float grassColor[3] = {0.3f, 0.6f, 0.2f};
};

// A prefab that scripts make over the network: a game object with a NetworkView, known to the
// NetworkManager under its GUID. The view observes nothing and carries RPCs only, or, with
// `observeTransform`, sends its Transform (reliable delta-compressed) from the instance's owner. A script field reaches the i-th with the
// stored reference (1, kFirstNetworkPrefabLocalID + 3 * i) when the game has scripts.
struct GameNetworkPrefab
{
    std::string name;
    uint32_t guid[4] = {0, 0, 0, 0};
    bool observeTransform = false;
};
const int32_t kFirstNetworkPrefabLocalID = 5000;

struct DemoGameDescription
{
    std::string companyName = "Quarn Samples";
    std::string productName = "Courtyard";
    // The level QualitySettings starts at when no preference says otherwise.
    int defaultQualityLevel = 3;
    // PlayerSettings' displayResolutionDialog: 0 never, 1 always, 2 while a modifier key is held.
    int displayResolutionDialog = 1;
    // Without it the folder is no data folder: the player refuses it.
    bool writeMainData = true;
    // The game's script assemblies, file names inside "Managed": the MonoManager lists them after
    // the engine's assembly and the entry the player never loads.
    std::vector<std::string> gameAssemblyNames;
    // Files copied in beside the serialized ones: the runtime library to "Mono/mono.so" (none when
    // empty: the player then stops with "Failed to load mono"), and each assembly into "Managed"
    // under its own file name, with its debug symbols ("<file>.mdb") when they sit beside it.
    std::string runtimeLibraryFile;
    std::vector<std::string> managedAssemblyFiles;
    // The game's script assets, in "sharedassets0.assets" at local IDs 10, 11 ...
    std::vector<GameScript> scripts;
    // The game's meshes, in "sharedassets0.assets" from local ID 1000.
    std::vector<GameMesh> meshes;
    // The game's sounds, in "sharedassets0.assets" from local ID 3000.
    std::vector<GameAudioClip> audioClips;
    // The game's animation clips, in "sharedassets0.assets" from local ID 4000.
    std::vector<GameAnimationClip> animationClips;
    // The first scene's game objects; none: the demo's own courtyard.
    std::vector<SceneGameObject> firstScene;
    // Six RGBA colours (faces +z, -z, +x, -x, +y, -y): the first scene gets render settings whose
    // skybox material is the built-in six-pass skybox over textures of these colours. Empty: none.
    std::vector<float> skyboxFaceColors;
    // Whether "mainData" stores type trees. With them the player reads script behaviours through
    // the converting reader (their layout is the script's), without them directly.
    bool mainDataTypeTrees = true;
    // Whether "mainData" is big-endian: the player then reads it byte-swapped.
    bool mainDataBigEndian = false;
    // Files of the game's own, written into the data folder as given (name, bytes). "mainData"
    // names them as its external files right after the script assets' file, so a stored reference
    // reaches an object of the i-th with file ID i + 2 (i + 1 when the game has no scripts).
    std::vector<std::pair<std::string, std::vector<uint8_t>>> extraFiles;
    // Written into "sharedassets0.assets" and listed in the NetworkManager's prefab map.
    std::vector<GameNetworkPrefab> networkPrefabs;
    // Written into "sharedassets0.assets" when present.
    GameTerrain terrain;
};

// The game objects of the first scene (in "mainData") and of the second ("level0").
const int kDemoFirstSceneGameObjectCount = 4;
const int kDemoSecondSceneGameObjectCount = 3;

// The two-player mode (Scripts/NetPlay.cs) sits on the "Clock": the NetPlay script with a scene
// NetworkView (ID 1) for its calls, and the network prefab "Pigeon" that NetPlay's `pigeon` names.
//
// The bundled game as it plays: the courtyard with two more objects, "Director" and "Clock" (a
// child of "Courtyard" high above the fountain, with an AudioSource of the game's bell, BellSound.h),
// the listener on "Bench", and the game's scripts (Tools/DemoGame/Scripts, namespace "Courtyard", in
// the named assembly) on its objects: the Fountain on "Fountain", the Director on "Director" with
// its frame counts and the clock to ring, the Scenery on "Courtyard" (the shapes, the sun and the
// camera that draw the courtyard, and a picture of it after a few frames), and "Hill", a terrain
// beyond the courtyard the Director drops a second ball on (DescribeDemoHill). The second level stays
// as it is: the Director walks into it (it is kept on load).
void DescribePlayableDemo(DemoGameDescription& description, const std::string& gameAssemblyName);

// Registers the engine's classes (the scripting runtime's among them, so that the MonoManager is
// written by its own transfer) and finishes the engine's start, as the player does before it
// reads a data folder. False when the engine cannot start.
bool StartEngineForWriting();

// Creates the folder (and its parents) and writes the game into it. False, after an error
// message, when a file cannot be written or copied.
bool WriteDemoGame(const std::string& dataFolder, const DemoGameDescription& description);
