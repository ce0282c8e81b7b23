/*
 * Gives each listed engine class a compile-time integer under its own name, so code can compare,
 * switch on or index by a class without its header. There are no types or functions here and no
 * state: the constants are plain int32_t values, listed in strictly ascending order, and every one
 * lies between zero and the count that closes the list. That count sizes a table indexed by these
 * IDs, so the list and the limit have to be changed together.
 */
#pragma once

// The fixed class IDs of the engine's registered classes. They are written into serialized files,
// so a value never changes once a class has shipped. Code that only needs to name a class (a
// component query, a message table, a derived-from test) uses these without including the class.

#include <cstdint>

namespace ClassID
{
// Zero is a real ID here, so it cannot double as "no class", and testing an ID for truth would
// treat Object as missing.
constexpr int32_t Object = 0;
constexpr int32_t GameObject = 1;
constexpr int32_t Component = 2;
constexpr int32_t LevelGameManager = 3;
constexpr int32_t Transform = 4;
constexpr int32_t TimeManager = 5;
constexpr int32_t GlobalGameManager = 6;
// Behaviour is abstract, with pure virtual RegisterWithManager and UnregisterFromManager, so no
// object is exactly of this class; the ID names it as a base. The constant shares its name with
// the global class, so a using-directive for this namespace would make a bare Behaviour ambiguous;
// write ClassID::Behaviour. The step from 6 to 8 has to stay: closing it would shift the later
// IDs, and files already written would then name the wrong classes.
constexpr int32_t Behaviour = 8;
constexpr int32_t GameManager = 9;
constexpr int32_t AudioManager = 11;
constexpr int32_t ParticleAnimator = 12;
constexpr int32_t InputManager = 13;
constexpr int32_t EllipsoidParticleEmitter = 15;
constexpr int32_t Filter = 16;
constexpr int32_t Pipeline = 17;
constexpr int32_t EditorExtension = 18;
constexpr int32_t Camera = 20;
constexpr int32_t Material = 21;
constexpr int32_t MeshRenderer = 23;
constexpr int32_t Renderer = 25;
constexpr int32_t ParticleRenderer = 26;
constexpr int32_t Texture = 27;
constexpr int32_t Texture2D = 28;
constexpr int32_t Scene = 29;
constexpr int32_t RenderManager = 30;
constexpr int32_t MeshFilter = 33;
constexpr int32_t Mesh = 43;
constexpr int32_t Skybox = 45;
constexpr int32_t QualitySettings = 47;
constexpr int32_t Shader = 48;
constexpr int32_t TextAsset = 49;
constexpr int32_t NotificationManager = 52;
constexpr int32_t Rigidbody = 54;
constexpr int32_t PhysicsManager = 55;
constexpr int32_t Collider = 56;
constexpr int32_t Joint = 57;
constexpr int32_t HingeJoint = 59;
constexpr int32_t MeshCollider = 64;
constexpr int32_t BoxCollider = 65;
constexpr int32_t RenderLayer = 67;
constexpr int32_t AnimationManager = 71;
constexpr int32_t AnimationClip = 74;
constexpr int32_t ConstantForce = 75;
constexpr int32_t WorldParticleCollider = 76;
constexpr int32_t TagManager = 78;
constexpr int32_t AudioListener = 81;
constexpr int32_t AudioSource = 82;
constexpr int32_t AudioClip = 83;
constexpr int32_t RenderTexture = 84;
constexpr int32_t MeshParticleEmitter = 87;
constexpr int32_t ParticleEmitter = 88;
constexpr int32_t Cubemap = 89;
constexpr int32_t GUILayer = 92;
constexpr int32_t ScriptMapper = 94;
constexpr int32_t TrailRenderer = 96;
constexpr int32_t DelayedCallManager = 98;
constexpr int32_t TextMesh = 102;
constexpr int32_t RenderSettings = 104;
constexpr int32_t Light = 108;
constexpr int32_t CGProgram = 109;
constexpr int32_t Animation = 111;
constexpr int32_t MonoBehaviour = 114;
constexpr int32_t MonoScript = 115;
constexpr int32_t MonoManager = 116;
constexpr int32_t Texture3D = 117;
constexpr int32_t Projector = 119;
constexpr int32_t LineRenderer = 120;
constexpr int32_t Flare = 121;
constexpr int32_t Halo = 122;
constexpr int32_t LensFlare = 123;
constexpr int32_t FlareLayer = 124;
constexpr int32_t HaloLayer = 125;
constexpr int32_t HaloManager = 127;
constexpr int32_t Font = 128;
constexpr int32_t PlayerSettings = 129;
constexpr int32_t NamedObject = 130;
constexpr int32_t GUITexture = 131;
constexpr int32_t GUIText = 132;
constexpr int32_t GUIElement = 133;
constexpr int32_t PhysicMaterial = 134;
constexpr int32_t SphereCollider = 135;
constexpr int32_t CapsuleCollider = 136;
constexpr int32_t SkinnedMeshRenderer = 137;
constexpr int32_t FixedJoint = 138;
constexpr int32_t RaycastCollider = 140;
constexpr int32_t BuildSettings = 141;
constexpr int32_t AssetBundle = 142;
constexpr int32_t CharacterController = 143;
constexpr int32_t CharacterJoint = 144;
constexpr int32_t SpringJoint = 145;
constexpr int32_t WheelCollider = 146;
constexpr int32_t ResourceManager = 147;
constexpr int32_t NetworkView = 148;
constexpr int32_t NetworkManager = 149;
constexpr int32_t PreloadData = 150;
constexpr int32_t MovieTexture = 152;
constexpr int32_t ConfigurableJoint = 153;
constexpr int32_t TerrainCollider = 154;
constexpr int32_t MasterServerInterface = 155;
constexpr int32_t TerrainData = 156;
constexpr int32_t LightmapSettings = 157;
constexpr int32_t InteractiveCloth = 160;
constexpr int32_t ClothRenderer = 161;
constexpr int32_t SkinnedCloth = 163;
constexpr int32_t AudioReverbFilter = 164;
constexpr int32_t AudioHighPassFilter = 165;
constexpr int32_t AudioChorusFilter = 166;
constexpr int32_t AudioReverbZone = 167;
constexpr int32_t AudioEchoFilter = 168;
constexpr int32_t AudioLowPassFilter = 169;
constexpr int32_t AudioDistortionFilter = 170;
// Each value is written out rather than counted from the line above, so the jump from 170 to 180
// is harmless and adding a line moves no other ID. The compiler accepts two names with one number,
// so check a new value against its neighbours; the ascending order makes a duplicate easy to spot.
constexpr int32_t AudioBehaviour = 180;
constexpr int32_t AudioFilter = 181;
constexpr int32_t WindZone = 182;
constexpr int32_t Cloth = 183;
constexpr int32_t OcclusionArea = 192;
// The highest ID in use. With a dimension of 200 the valid indices are 0 to 199, so 194 to 199
// still fit above this one, while an ID of 200 would index past the end unless the count grows
// first.
constexpr int32_t Tree = 193;

// Every engine class ID is below this; it is the dimension of the derived-from matrix.
constexpr int32_t kEngineClassIDCount = 200;
} // namespace ClassID
