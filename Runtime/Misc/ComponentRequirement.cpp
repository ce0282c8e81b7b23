#include "Runtime/Misc/ComponentRequirement.h"

#include <algorithm>
#include <map>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Utilities/StaticInitOrder.h"

namespace
{
struct RequirementRule
{
    int32_t componentClassID;
    int32_t requiredClassID;
};

// Entered in this order; a rule covers the class and everything derived from it.
const RequirementRule kRequirementRules[] = {
    {ClassID::Renderer, ClassID::Transform},
    {ClassID::MeshFilter, ClassID::Transform},
    {ClassID::ParticleAnimator, ClassID::Transform},
    {ClassID::EllipsoidParticleEmitter, ClassID::Transform},
    {ClassID::WorldParticleCollider, ClassID::Transform},
    {ClassID::Camera, ClassID::Transform},
    {ClassID::Light, ClassID::Transform},
    {ClassID::Rigidbody, ClassID::Transform},
    {ClassID::GUIElement, ClassID::Transform},
    {ClassID::AudioSource, ClassID::Transform},
    {ClassID::AudioListener, ClassID::Transform},
    {ClassID::AudioReverbZone, ClassID::Transform},
    {ClassID::AudioLowPassFilter, ClassID::AudioBehaviour},
    {ClassID::AudioEchoFilter, ClassID::AudioBehaviour},
    {ClassID::AudioDistortionFilter, ClassID::AudioBehaviour},
    {ClassID::AudioReverbFilter, ClassID::AudioBehaviour},
    {ClassID::AudioHighPassFilter, ClassID::AudioBehaviour},
    {ClassID::AudioChorusFilter, ClassID::AudioBehaviour},
    {ClassID::TextMesh, ClassID::Transform},
    {ClassID::Collider, ClassID::Transform},
    {ClassID::Joint, ClassID::Rigidbody},
    {ClassID::RenderLayer, ClassID::Camera},
    {ClassID::ConstantForce, ClassID::Rigidbody},
    {ClassID::Halo, ClassID::Transform},
    {ClassID::Cloth, ClassID::Transform},
    // A cloth renderer is also a renderer, and a skinned cloth also a cloth: both also need a
    // Transform through those rules.
    {ClassID::ClothRenderer, ClassID::InteractiveCloth},
    {ClassID::SkinnedCloth, ClassID::SkinnedMeshRenderer},
};

const int32_t kMultipleInstanceClasses[] = {
    ClassID::HingeJoint, ClassID::FixedJoint, ClassID::CharacterJoint, ClassID::ConfigurableJoint,
    ClassID::AudioSource, ClassID::Skybox, ClassID::MonoBehaviour, ClassID::NetworkView,
};

// The start-up global of both tables: empty until the first query fills it.
struct ComponentRequirementTables
{
    ComponentRequirementTables() { RecordStaticInit(kStaticInitRequirementTables); }

    // Class ID to the ascending, duplicate-free list of required class IDs.
    std::map<int32_t, std::vector<int32_t>> requirements;
    // Ascending class IDs.
    std::vector<int32_t> multipleInstances;
    bool built = false;
};

QUARN_STATIC_INIT(kStaticInitRequirementTables) ComponentRequirementTables s_Tables;

void AddRequirement(int32_t classID, int32_t requiredClassID)
{
    std::vector<int32_t>& required = s_Tables.requirements[classID];
    std::vector<int32_t>::iterator position = std::lower_bound(required.begin(), required.end(), requiredClassID);
    if (position == required.end() || *position != requiredClassID)
        required.insert(position, requiredClassID);
}

void BuildTables()
{
    s_Tables.requirements.clear();
    s_Tables.multipleInstances.clear();

    std::vector<int32_t> derivedClassIDs;
    for (const RequirementRule& rule : kRequirementRules)
    {
        // The class itself even when it is not registered in this build; every registered class
        // derived from it, abstract ones included.
        AddRequirement(rule.componentClassID, rule.requiredClassID);
        derivedClassIDs.clear();
        Object::CollectDerivedClassIDs(rule.componentClassID, derivedClassIDs, false);
        for (int32_t derivedClassID : derivedClassIDs)
            AddRequirement(derivedClassID, rule.requiredClassID);
    }

    s_Tables.multipleInstances.assign(std::begin(kMultipleInstanceClasses), std::end(kMultipleInstanceClasses));
    std::sort(s_Tables.multipleInstances.begin(), s_Tables.multipleInstances.end());
    s_Tables.built = true;
}

void BuildTablesOnFirstUse()
{
    if (!s_Tables.built)
        BuildTables();
}
} // namespace

const std::vector<int32_t>& GetRequiredComponents(int32_t classID)
{
    static const std::vector<int32_t> s_None;
    BuildTablesOnFirstUse();
    std::map<int32_t, std::vector<int32_t>>::const_iterator found = s_Tables.requirements.find(classID);
    return found != s_Tables.requirements.end() ? found->second : s_None;
}

bool AllowsMultipleComponentsOfClass(int32_t classID)
{
    BuildTablesOnFirstUse();
    return std::binary_search(s_Tables.multipleInstances.begin(), s_Tables.multipleInstances.end(), classID);
}

void InvalidateComponentRequirementTables()
{
    s_Tables.requirements.clear();
    s_Tables.multipleInstances.clear();
    s_Tables.built = false;
}
