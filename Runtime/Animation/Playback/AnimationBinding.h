#pragma once

// Curve binding: ties each curve of a clip to the value it animates (a Transform channel, a float
// or bool field of a component or script, a material property reached through a renderer). The
// Animation component keeps one BoundCurve per distinct target, in the dense order of first
// appearance over its states; each state's curve table is indexed the same way. The same target
// resolution serves GameObject.SampleAnimation, which poses a hierarchy without a component.
//
// Paths, attributes and class IDs come from clip files and scripts: a path that climbs ("..") or
// starts at the scene root ("/"), an empty path segment, a class ID that is no component, a field
// that is no float or bool or does not lie inside its object, and a material index outside the
// renderer's list all bind nothing.
//
// Main thread only.

#include <cstdint>
#include <string>

class Component;
class GameObject;
class Object;
class Transform;

enum BoundCurveKind : uint32_t
{
    kBindUnbound = 0,
    kBindFloat = 1,
    kBindLocalRotation = 2,
    kBindLocalPosition = 3,
    kBindLocalScale = 4,
    kBindBool = 5,
    kBindMaterialFloat = 6,
    kBindMaterialVectorComponent = 7,
    kBindTextureRotation = 8,
    kBindTextureScaleOffset = 9,
};

// The kind word: the kind in bits 0-3; for material kinds the property identifier's low 20 bits in
// bits 4-23 and the component in bits 28-31.
inline uint32_t BoundCurveKindOf(uint32_t kindWord)
{
    return kindWord & 0xFu;
}
inline int BoundCurveComponentOf(uint32_t kindWord)
{
    return static_cast<int>(kindWord >> 28);
}
inline uint32_t MakeMaterialKindWord(uint32_t kind, int32_t propertyID, int component)
{
    return kind | ((static_cast<uint32_t>(propertyID) & 0xFFFFFu) << 4) | (static_cast<uint32_t>(component) << 28);
}
inline bool IsMaterialBindingKind(uint32_t kind)
{
    return kind >= kBindMaterialFloat && kind <= kBindTextureScaleOffset;
}
inline bool IsTransformBindingKind(uint32_t kind)
{
    return kind >= kBindLocalRotation && kind <= kBindLocalScale;
}

struct BoundCurve
{
    // The animated value in the target object's own memory; null for script fields (the script
    // instance may move, see offset) and for material kinds.
    void* target = nullptr;
    uint32_t kind = kBindUnbound;
    // Over the blend cache's slots: bit l when the state in slot l has a curve for this binding.
    uint32_t stateMask = 0;
    // The Transform, the component, or the Renderer for material kinds.
    Object* targetObject = nullptr;
    // Material kinds: the position of the MaterialTarget. Script fields: the byte offset of the
    // field inside the script instance, found again at every write.
    int32_t index = 0;
    // Material kinds: the whole property identifier. The kind word has room for 20 bits only, and
    // built-in names carry their category in the top bits.
    int32_t propertyID = -1;
    bool scriptField = false;
};

struct MaterialTarget
{
    int32_t materialIndex;
    Object* renderer;
};

// What a curve record animates: the Transform or component at path, its attribute.
struct BindingKey
{
    const std::string* path = nullptr;
    int32_t classID = -1;
    const std::string* attribute = nullptr;
    // The script of a MonoBehaviour curve; null otherwise.
    Object* script = nullptr;
    uint32_t hash = 0;
};

// ELF hash of path, XOR that of attribute, XOR classID; never below 2 (0 and 1 mark empty and
// deleted slots of the binding map).
uint32_t ComputeBindingHash(const std::string& path, int32_t classID, const std::string& attribute);

// Resolves one key from root: a BoundCurve with target, kind, targetObject (and for material kinds
// the material index in index). False when anything does not resolve.
bool BindCurveTarget(const BindingKey& key, Transform& root, BoundCurve& out);

// The address a float or bool binding writes now; null when a script field's instance is gone.
void* GetBoundValueAddress(const BoundCurve& bound);

// The scripting layer lives above this library; it answers for the fields of script components
// (class 114). Without hooks no script field binds.
struct AnimationScriptBindingHooks
{
    // The kind (kBindFloat or kBindBool) and the byte offset inside the script instance of the
    // field at the "."-separated path; false when the instance is missing or the field is not a
    // float or bool lying inside it.
    bool (*bindScriptField)(Component& behaviour, const std::string& attribute, uint32_t& kind,
                            int32_t& offset) = nullptr;
    // The script instance's memory as it lies now; null when there is none.
    void* (*scriptInstanceData)(Component& behaviour) = nullptr;
};
void SetAnimationScriptBindingHooks(const AnimationScriptBindingHooks& hooks);

// Frees the process-wide cache of native classes' type trees (engine shut-down).
void CleanupBindingTypeTreeCache();
