/*
 * Keeps the fixed list of engine classes and hands each row's functions to the class registry.
 * Libraries above first store their functions through ProvideEngineClassImplementation;
 * RegisterEngineClasses then picks, row by row, either those or the row's own and records them
 * under the class ID. Object::BuildClassRegistry later calls the recorded register functions in ID
 * order. Where no implementation is at hand, that function leads back here, finds the row and
 * makes a record from its data, after its base class.
 */
#include "Runtime/BaseClasses/ClassRegistration.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// One row of the engine class list. The register function is set in every row, so it is called
// without a null test; the initialise and clean-up functions may be null, and the registry then
// skips them.
struct ClassListEntry
{
    int32_t classID;
    const char* name;
    int32_t baseClassID;
    bool isAbstract;
    RegisterClassFunction registerFunction;
    InitializeClassFunction initializeFunction;
    CleanupClassFunction cleanupFunction;
    // Implemented in a library above this one, which provides the functions at start-up.
    bool providedFromAbove;
};

// What the libraries above provided for their rows (ProvideEngineClassImplementation). Plain
// function pointers, zero before anything is provided.
struct ProvidedImplementation
{
    RegisterClassFunction registerFunction;
    InitializeClassFunction initializeFunction;
    CleanupClassFunction cleanupFunction;
};
// Indexed directly by class ID. Each index used comes from a row of the list, so it stays in
// bounds as long as listed IDs are below kEngineClassIDCount.
ProvidedImplementation s_ProvidedImplementations[ClassID::kEngineClassIDCount];

// Declared ahead because the pieces need each other: the list stores addresses of
// RegisterListedClass, which calls this function, which in turn searches the list.
void RegisterListedClassByID(int32_t classID);

// The register function of a class that is listed here only by its record.
template <int32_t kClassID>
void RegisterListedClass()
{
    // A register function takes no arguments, so the class ID travels as a template argument and
    // each row has its own instantiation.
    RegisterListedClassByID(kClassID);
}

// A class implemented in this build: its own register function.
#define IMPLEMENTED_CLASS(type, isAbstract) \
    {type::kClassID, #type, type::Super::kClassID, isAbstract, &type::RegisterClass, nullptr, nullptr, false}
// The same with the class's initialise and clean-up functions.
#define IMPLEMENTED_CLASS_WITH_LIFECYCLE(type, isAbstract) \
    {type::kClassID, #type, type::Super::kClassID, isAbstract, &type::RegisterClass, &type::InitializeClass, \
     &type::CleanupClass, false}
// A class implemented in a library above this one (which this library must not name): it is
// listed by its record until that library provides its functions.
#define PROVIDED_CLASS(classID, name, baseClassID, isAbstract) \
    {classID, name, baseClassID, isAbstract, &RegisterListedClass<classID>, nullptr, nullptr, true}
// A class whose subsystem comes later: ID, name, base and abstract flag only.
#define LISTED_CLASS(classID, name, baseClassID, isAbstract) \
    {classID, name, baseClassID, isAbstract, &RegisterListedClass<classID>, nullptr, nullptr, false}

// Row order carries no meaning: lookups go by ID and the lifecycle table is indexed by ID. A base
// may have a higher ID than its derived class, as with EllipsoidParticleEmitter, 15, whose base is
// 88. IDs must be unique, since registering one twice is a fatal error; a repeated name logs an
// error and keeps leading to the class that took it first.
const ClassListEntry kEngineClasses[] = {
    IMPLEMENTED_CLASS(GameObject, false),
    IMPLEMENTED_CLASS(Component, false),
    IMPLEMENTED_CLASS(LevelGameManager, true),
    PROVIDED_CLASS(4, "Transform", 2, false),
    PROVIDED_CLASS(5, "TimeManager", 6, false),
    IMPLEMENTED_CLASS(GlobalGameManager, true),
    IMPLEMENTED_CLASS_WITH_LIFECYCLE(Behaviour, true),
    IMPLEMENTED_CLASS(GameManager, true),
    PROVIDED_CLASS(11, "AudioManager", 6, false),
    PROVIDED_CLASS(12, "ParticleAnimator", 2, false),
    PROVIDED_CLASS(13, "InputManager", 6, false),
    PROVIDED_CLASS(15, "EllipsoidParticleEmitter", 88, false),
    LISTED_CLASS(16, "Filter", 2, true),
    PROVIDED_CLASS(17, "Pipeline", 2, false),
    IMPLEMENTED_CLASS(EditorExtension, false),
    PROVIDED_CLASS(20, "Camera", 8, false),
    PROVIDED_CLASS(21, "Material", 130, false),
    PROVIDED_CLASS(23, "MeshRenderer", 25, false),
    PROVIDED_CLASS(25, "Renderer", 2, true),
    PROVIDED_CLASS(26, "ParticleRenderer", 25, false),
    PROVIDED_CLASS(27, "Texture", 130, true),
    PROVIDED_CLASS(28, "Texture2D", 27, false),
    PROVIDED_CLASS(29, "Scene", 3, false),
    PROVIDED_CLASS(30, "RenderManager", 6, false),
    PROVIDED_CLASS(33, "MeshFilter", 2, false),
    PROVIDED_CLASS(43, "Mesh", 130, false),
    PROVIDED_CLASS(45, "Skybox", 8, false),
    PROVIDED_CLASS(47, "QualitySettings", 6, false),
    PROVIDED_CLASS(48, "Shader", 49, false),
    PROVIDED_CLASS(49, "TextAsset", 130, false),
    PROVIDED_CLASS(52, "NotificationManager", 6, false),
    PROVIDED_CLASS(54, "Rigidbody", 2, false),
    PROVIDED_CLASS(55, "PhysicsManager", 6, false),
    PROVIDED_CLASS(56, "Collider", 2, true),
    PROVIDED_CLASS(57, "Joint", 2, true),
    PROVIDED_CLASS(59, "HingeJoint", 57, false),
    PROVIDED_CLASS(64, "MeshCollider", 56, false),
    PROVIDED_CLASS(65, "BoxCollider", 56, false),
    PROVIDED_CLASS(67, "RenderLayer", 8, true),
    PROVIDED_CLASS(71, "AnimationManager", 6, false),
    PROVIDED_CLASS(74, "AnimationClip", 130, false),
    PROVIDED_CLASS(75, "ConstantForce", 8, false),
    PROVIDED_CLASS(76, "WorldParticleCollider", 2, false),
    IMPLEMENTED_CLASS(TagManager, false),
    PROVIDED_CLASS(81, "AudioListener", 180, false),
    PROVIDED_CLASS(82, "AudioSource", 180, false),
    PROVIDED_CLASS(83, "AudioClip", 130, false),
    PROVIDED_CLASS(84, "RenderTexture", 27, false),
    PROVIDED_CLASS(87, "MeshParticleEmitter", 88, false),
    PROVIDED_CLASS(88, "ParticleEmitter", 2, true),
    PROVIDED_CLASS(89, "Cubemap", 28, false),
    PROVIDED_CLASS(92, "GUILayer", 67, false),
    PROVIDED_CLASS(94, "ScriptMapper", 6, false),
    PROVIDED_CLASS(96, "TrailRenderer", 25, false),
    PROVIDED_CLASS(98, "DelayedCallManager", 6, false),
    PROVIDED_CLASS(102, "TextMesh", 2, false),
    PROVIDED_CLASS(104, "RenderSettings", 3, false),
    PROVIDED_CLASS(108, "Light", 8, false),
    PROVIDED_CLASS(109, "CGProgram", 49, false),
    PROVIDED_CLASS(111, "Animation", 8, false),
    PROVIDED_CLASS(114, "MonoBehaviour", 8, false),
    PROVIDED_CLASS(115, "MonoScript", 49, false),
    PROVIDED_CLASS(116, "MonoManager", 6, false),
    PROVIDED_CLASS(117, "Texture3D", 28, false),
    PROVIDED_CLASS(119, "Projector", 8, false),
    PROVIDED_CLASS(120, "LineRenderer", 25, false),
    PROVIDED_CLASS(121, "Flare", 130, false),
    PROVIDED_CLASS(122, "Halo", 8, false),
    PROVIDED_CLASS(123, "LensFlare", 8, false),
    PROVIDED_CLASS(124, "FlareLayer", 67, false),
    PROVIDED_CLASS(125, "HaloLayer", 67, false),
    PROVIDED_CLASS(127, "HaloManager", 3, false),
    PROVIDED_CLASS(128, "Font", 130, false),
    PROVIDED_CLASS(129, "PlayerSettings", 6, false),
    IMPLEMENTED_CLASS(NamedObject, true),
    PROVIDED_CLASS(131, "GUITexture", 133, false),
    PROVIDED_CLASS(132, "GUIText", 133, false),
    PROVIDED_CLASS(133, "GUIElement", 8, true),
    PROVIDED_CLASS(134, "PhysicMaterial", 130, false),
    PROVIDED_CLASS(135, "SphereCollider", 56, false),
    PROVIDED_CLASS(136, "CapsuleCollider", 56, false),
    PROVIDED_CLASS(137, "SkinnedMeshRenderer", 25, false),
    PROVIDED_CLASS(138, "FixedJoint", 57, false),
    PROVIDED_CLASS(140, "RaycastCollider", 56, false),
    PROVIDED_CLASS(141, "BuildSettings", 6, false),
    PROVIDED_CLASS(142, "AssetBundle", 130, false),
    PROVIDED_CLASS(143, "CharacterController", 56, false),
    PROVIDED_CLASS(144, "CharacterJoint", 57, false),
    PROVIDED_CLASS(145, "SpringJoint", 57, false),
    PROVIDED_CLASS(146, "WheelCollider", 56, false),
    PROVIDED_CLASS(147, "ResourceManager", 6, false),
    PROVIDED_CLASS(148, "NetworkView", 8, false),
    PROVIDED_CLASS(149, "NetworkManager", 6, false),
    PROVIDED_CLASS(150, "PreloadData", 130, false),
    PROVIDED_CLASS(152, "MovieTexture", 27, false),
    PROVIDED_CLASS(153, "ConfigurableJoint", 57, false),
    PROVIDED_CLASS(154, "TerrainCollider", 56, false),
    PROVIDED_CLASS(155, "MasterServerInterface", 6, false),
    PROVIDED_CLASS(156, "TerrainData", 130, false),
    PROVIDED_CLASS(157, "LightmapSettings", 3, false),
    PROVIDED_CLASS(160, "InteractiveCloth", 183, false),
    PROVIDED_CLASS(161, "ClothRenderer", 25, false),
    PROVIDED_CLASS(163, "SkinnedCloth", 183, false),
    PROVIDED_CLASS(164, "AudioReverbFilter", 181, false),
    PROVIDED_CLASS(165, "AudioHighPassFilter", 181, false),
    PROVIDED_CLASS(166, "AudioChorusFilter", 181, false),
    PROVIDED_CLASS(167, "AudioReverbZone", 8, false),
    PROVIDED_CLASS(168, "AudioEchoFilter", 181, false),
    PROVIDED_CLASS(169, "AudioLowPassFilter", 181, false),
    PROVIDED_CLASS(170, "AudioDistortionFilter", 181, false),
    PROVIDED_CLASS(180, "AudioBehaviour", 8, true),
    PROVIDED_CLASS(181, "AudioFilter", 8, true),
    PROVIDED_CLASS(182, "WindZone", 8, false),
    PROVIDED_CLASS(183, "Cloth", 8, true),
    PROVIDED_CLASS(192, "OcclusionArea", 2, false),
    PROVIDED_CLASS(193, "Tree", 2, false),
};

#undef IMPLEMENTED_CLASS
#undef IMPLEMENTED_CLASS_WITH_LIFECYCLE
#undef PROVIDED_CLASS
#undef LISTED_CLASS

const size_t kEngineClassCount = sizeof(kEngineClasses) / sizeof(kEngineClasses[0]);
// Adding or removing a row means changing this number too, so a row lost or doubled by accident
// stops the build.
static_assert(sizeof(kEngineClasses) / sizeof(kEngineClasses[0]) == 116, "the engine registers 116 classes");

// The row's functions, or those a library above provided for it.
ProvidedImplementation GetImplementation(const ClassListEntry& entry)
{
    // Provided functions replace the row's as a set: a null initialise or clean-up function among
    // them stays null and is not filled in from the row.
    if (entry.providedFromAbove)
    {
        const ProvidedImplementation& provided = s_ProvidedImplementations[entry.classID];
        if (provided.registerFunction != nullptr)
            return provided;
    }
    return ProvidedImplementation{entry.registerFunction, entry.initializeFunction, entry.cleanupFunction};
}

// Answers null for an ID without a row. Object is one of these, because the registry registers it
// itself.
const ClassListEntry* FindListedClass(int32_t classID)
{
    for (size_t i = 0; i < kEngineClassCount; ++i)
    {
        if (kEngineClasses[i].classID == classID)
            return &kEngineClasses[i];
    }
    return nullptr;
}

// Makes a record from the row alone, base first. With nothing provided, the registry reaches ID 15
// before 88, so row 88's register function runs from here and only then is 15 recorded. When the
// registry gets to 88 itself, RegisterClassRTTI finds the existing record and returns it
// unchanged.
void RegisterListedClassByID(int32_t classID)
{
    const ClassListEntry* entry = FindListedClass(classID);
    if (entry == nullptr)
        return;
    // RegisterClassRTTI looks the base up once and stores the pointer. A base registered
    // afterwards would leave this record with a null base, and the derived-from matrix would miss
    // all its ancestors.
    if (LookupClassRTTI(entry->baseClassID) == nullptr)
    {
        // The base goes through GetImplementation because the first record made for an ID is the
        // one kept: a bare record made here would shut out the full one its library registers.
        const ClassListEntry* base = FindListedClass(entry->baseClassID);
        if (base != nullptr)
            GetImplementation(*base).registerFunction();
        else if (entry->baseClassID == ClassID::Object)
            Object::RegisterClass();
    }
    Object::RegisterClassRTTI(entry->classID, entry->baseClassID, entry->name, 0, nullptr, entry->isAbstract);
}
} // namespace

void RegisterEngineClasses()
{
    // Fixes the side of the matrix that BuildClassRegistry makes; it is widened, with an error,
    // only if a registered ID does not fit.
    Object::ms_MaxClassID = ClassID::kEngineClassIDCount;
    for (size_t i = 0; i < kEngineClassCount; ++i)
    {
        // Only function pointers are stored at this point, and records appear when
        // BuildClassRegistry calls them. Functions provided after this loop would not reach the
        // lifecycle table, which keeps the pointers chosen here.
        const ProvidedImplementation implementation = GetImplementation(kEngineClasses[i]);
        Object::RegisterClassLifecycleCallbacks(kEngineClasses[i].classID, implementation.registerFunction,
                                                implementation.initializeFunction, implementation.cleanupFunction);
    }
}

bool ProvideEngineClassImplementation(int32_t classID, RegisterClassFunction registerFunction,
                                      InitializeClassFunction initializeFunction, CleanupClassFunction cleanupFunction)
{
    // Three cases are refused with the same error: an ID without a row, a row not marked as
    // provided from above, and a null register function, which GetImplementation would read as
    // nothing provided.
    const ClassListEntry* entry = FindListedClass(classID);
    if (entry == nullptr || !entry->providedFromAbove || registerFunction == nullptr)
    {
        ErrorString(FormatString("The engine class list takes no provided implementation for ClassID: %d", classID));
        return false;
    }
    // A second call for the same class replaces the earlier set without an error.
    s_ProvidedImplementations[classID] =
        ProvidedImplementation{registerFunction, initializeFunction, cleanupFunction};
    return true;
}
