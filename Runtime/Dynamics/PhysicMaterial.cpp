/*
 * Keeps a surface's friction and bounce values and mirrors them into a material of the physics
 * scene. AwakeAfterLoad makes the scene material from the fields or reloads the one it has; while
 * there is none, the setters just store their value. When this object is the manager's default
 * material, CopyToDefaultMaterial carries the scene material's state on to the scene's material at
 * index 0. CreateMaterialInstance gives an owner a copy of its own, so that changing it leaves the
 * source untouched.
 */
#include "Runtime/Dynamics/PhysicMaterial.h"

#include <cmath>
#include <string>

#include "External/PhysicsSDK/PhysicsMaterial.h"
#include "External/PhysicsSDK/PhysicsScene.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_OBJECT_CLASS(PhysicMaterial)

namespace
{
const float kDefaultFriction = 0.4f;
// A second friction direction shorter than this counts as none, which also keeps the division by
// its length away from zero.
const float kMinimumAnisotropyLength = 0.1f;
} // namespace

// A null scene material with index -1 means that nothing has been made in a scene yet; owner 0
// means that the material is nobody's instance.
PhysicMaterial::PhysicMaterial(ObjectAllocator& allocator, ObjectCreationMode mode)
    : NamedObject(allocator, mode), m_FrictionDirection2(0.0f, 0.0f, 0.0f), m_FrictionCombine(0), m_BounceCombine(0),
      m_DynamicFriction(kDefaultFriction), m_StaticFriction(kDefaultFriction), m_Bounciness(0.0f),
      m_DynamicFriction2(0.0f), m_StaticFriction2(0.0f), m_MaterialIndex(-1), m_SceneMaterial(nullptr), m_Owner(0)
{
}

PhysicMaterial::~PhysicMaterial()
{
    if (m_SceneMaterial != nullptr)
    {
        // The scene material can be released only through its scene. With no scene left the
        // pointer is simply dropped.
        if (PhysicsScene* scene = GetPhysicsScene())
            scene->ReleaseMaterial(*m_SceneMaterial);
    }
    m_SceneMaterial = nullptr;
}

void PhysicMaterial::InitializeClass()
{
    // Data stored under the older spelling is read into the field that Transfer now calls
    // "bounciness".
    SafeBinaryRead::RegisterFieldRename("PhysicMaterial", "bouncyness", "bounciness");
}

// Resets the stored fields alone: the scene material keeps its old values until the next
// AwakeAfterLoad, and the owner is left as it is.
void PhysicMaterial::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_FrictionDirection2 = Vector3f(0.0f, 0.0f, 0.0f);
    m_FrictionCombine = 0;
    m_BounceCombine = 0;
    m_DynamicFriction = kDefaultFriction;
    m_StaticFriction = kDefaultFriction;
    m_Bounciness = 0.0f;
    m_DynamicFriction2 = 0.0f;
    m_StaticFriction2 = 0.0f;
}

void PhysicMaterial::CheckConsistency()
{
    Super::CheckConsistency();
    // Each value that is NaN or infinite falls back to its own default, so one bad number does not
    // discard the others. Finite values pass unchanged, whatever their range.
    if (!std::isfinite(m_DynamicFriction))
        m_DynamicFriction = kDefaultFriction;
    if (!std::isfinite(m_StaticFriction))
        m_StaticFriction = kDefaultFriction;
    if (!std::isfinite(m_Bounciness))
        m_Bounciness = 0.0f;
    if (!std::isfinite(m_DynamicFriction2))
        m_DynamicFriction2 = 0.0f;
    if (!std::isfinite(m_StaticFriction2))
        m_StaticFriction2 = 0.0f;
    if (!IsFiniteVector(m_FrictionDirection2))
        m_FrictionDirection2 = Vector3f(0.0f, 0.0f, 0.0f);
}

void PhysicMaterial::FillDescriptor(PhysicsMaterialDesc& desc) const
{
    desc = PhysicsMaterialDesc();
    desc.dynamicFriction = m_DynamicFriction;
    desc.staticFriction = m_StaticFriction;
    // Limited to 0..1 in the descriptor only: a stored 1.5 goes out as 1 and -0.2 as 0, while
    // m_Bounciness keeps its value.
    desc.restitution = m_Bounciness < 0.0f ? 0.0f : (m_Bounciness > 1.0f ? 1.0f : m_Bounciness);
    desc.dynamicFrictionV = m_DynamicFriction2;
    desc.staticFrictionV = m_StaticFriction2;
    // A unit placeholder with the anisotropic flag off. AwakeAfterLoad calls
    // UpdateFrictionDirection after loading the descriptor, and that sets the real direction and
    // flag.
    desc.dirOfAnisotropy = Vector3f(1.0f, 0.0f, 0.0f);
    desc.flags = 0;
    desc.frictionCombineMode = m_FrictionCombine;
    desc.restitutionCombineMode = m_BounceCombine;
}

void PhysicMaterial::AwakeAfterLoad(int mode)
{
    Super::AwakeAfterLoad(mode);
    PhysicsScene* scene = GetPhysicsScene();
    // Without a scene the fields stay loaded, and a later awake can still make the scene material.
    if (scene == nullptr)
        return;
    PhysicsMaterialDesc desc;
    FillDescriptor(desc);
    if (m_SceneMaterial != nullptr)
    {
        // Reloading in place keeps the scene material and its index, so whatever refers to it by
        // that index stays valid.
        m_SceneMaterial->LoadFromDesc(desc);
    }
    else
    {
        m_SceneMaterial = scene->CreateMaterial(desc);
        m_MaterialIndex = m_SceneMaterial != nullptr ? m_SceneMaterial->GetMaterialIndex() : -1;
    }
    // Has to follow the load, which has just written the placeholder direction and cleared flags,
    // and has to precede the copy below, which reads the finished scene material back.
    UpdateFrictionDirection();
    if (IsDefaultMaterial())
        CopyToDefaultMaterial();
}

// Takes over a scene material made elsewhere. Nothing is released or loaded here: a material held
// before is just forgotten, and the next AwakeAfterLoad writes this object's fields into the
// adopted one instead of creating another.
void PhysicMaterial::AdoptSceneMaterial(PhysicsMaterial* material, int index)
{
    m_SceneMaterial = material;
    m_MaterialIndex = index;
}

bool PhysicMaterial::IsDefaultMaterial() const
{
    PhysicsManager* manager = GetPhysicsManager();
    return manager != nullptr && manager->GetDefaultMaterial() == this;
}

void PhysicMaterial::SetDynamicFriction(float value)
{
    m_DynamicFriction = value;
    if (m_SceneMaterial != nullptr)
        m_SceneMaterial->SetDynamicFriction(value);
}

void PhysicMaterial::SetStaticFriction(float value)
{
    m_StaticFriction = value;
    if (m_SceneMaterial != nullptr)
        m_SceneMaterial->SetStaticFriction(value);
}

void PhysicMaterial::SetBounciness(float value)
{
    m_Bounciness = value;
    if (m_SceneMaterial != nullptr)
        m_SceneMaterial->SetRestitution(value);
    if (IsDefaultMaterial())
        CopyToDefaultMaterial();
}

void PhysicMaterial::SetFrictionDirection2(const Vector3f& direction)
{
    m_FrictionDirection2 = direction;
    // The field keeps the direction as given; normalizing happens on the way to the scene
    // material. The copy to the default material comes after, so that it picks up the new
    // direction and flag.
    UpdateFrictionDirection();
    if (IsDefaultMaterial())
        CopyToDefaultMaterial();
}

void PhysicMaterial::SetDynamicFriction2(float value)
{
    m_DynamicFriction2 = value;
    if (m_SceneMaterial != nullptr)
        m_SceneMaterial->SetDynamicFrictionV(value);
    if (IsDefaultMaterial())
        CopyToDefaultMaterial();
}

void PhysicMaterial::SetStaticFriction2(float value)
{
    m_StaticFriction2 = value;
    if (m_SceneMaterial != nullptr)
        m_SceneMaterial->SetStaticFrictionV(value);
    if (IsDefaultMaterial())
        CopyToDefaultMaterial();
}

void PhysicMaterial::SetFrictionCombine(int mode)
{
    m_FrictionCombine = mode;
    // The live scene material is changed first because the copy below reads from it, not from the
    // fields.
    if (m_SceneMaterial != nullptr)
        m_SceneMaterial->SetFrictionCombineMode(mode);
    if (IsDefaultMaterial())
        CopyToDefaultMaterial();
}

void PhysicMaterial::SetBounceCombine(int mode)
{
    m_BounceCombine = mode;
    if (m_SceneMaterial != nullptr)
        m_SceneMaterial->SetRestitutionCombineMode(mode);
    if (IsDefaultMaterial())
        CopyToDefaultMaterial();
}

// For example, (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8) with the anisotropic flag set,
// while (0, 0, 0.05) is below the 0.1 minimum and turns the flag off. The other flag bits are kept
// in both cases.
void PhysicMaterial::UpdateFrictionDirection()
{
    if (m_SceneMaterial == nullptr)
        return;
    const float length = Magnitude(m_FrictionDirection2);
    if (length < kMinimumAnisotropyLength)
    {
        m_SceneMaterial->SetDirOfAnisotropy(Vector3f(0.0f, 0.0f, 0.0f));
        m_SceneMaterial->SetFlags(m_SceneMaterial->GetFlags() & ~kPhysicsMaterialAnisotropic);
    }
    else
    {
        m_SceneMaterial->SetDirOfAnisotropy(m_FrictionDirection2 / length);
        m_SceneMaterial->SetFlags(m_SceneMaterial->GetFlags() | kPhysicsMaterialAnisotropic);
    }
}

void PhysicMaterial::CopyToDefaultMaterial()
{
    PhysicsScene* scene = GetPhysicsScene();
    if (scene == nullptr || m_SceneMaterial == nullptr)
        return;
    PhysicsMaterialDesc desc;
    // The scene material is read back rather than the fields, so direction and flags arrive as
    // UpdateFrictionDirection left them.
    m_SceneMaterial->SaveToDesc(desc);
    if (PhysicsMaterial* defaultMaterial = scene->GetMaterialFromIndex(0))
        defaultMaterial->LoadFromDesc(desc);
}

// Returns the source itself when it already belongs to this owner, so repeated calls for one owner
// do not pile up copies. With a null owner the ID is 0, and a source that is nobody's instance is
// returned as it is. A null source gives a new material with default values.
PhysicMaterial* PhysicMaterial::CreateMaterialInstance(PhysicMaterial* source, Object* owner)
{
    const int32_t ownerID = owner != nullptr ? owner->GetInstanceID() : 0;
    if (source != nullptr && source->m_Owner == ownerID)
        return source;
    PhysicMaterial* copy = static_cast<PhysicMaterial*>(CreateObjectOfClass(ClassID::PhysicMaterial));
    if (copy == nullptr)
        return nullptr;
    // Gives the new object valid fields first; without a source these are the values it keeps.
    copy->ResetToDefaults();
    if (source != nullptr)
    {
        copy->SetName((std::string(source->GetName()) + " (Instance)").c_str());
        copy->m_FrictionCombine = source->m_FrictionCombine;
        copy->m_BounceCombine = source->m_BounceCombine;
        copy->m_DynamicFriction = source->m_DynamicFriction;
        copy->m_StaticFriction = source->m_StaticFriction;
        copy->m_Bounciness = source->m_Bounciness;
        copy->m_DynamicFriction2 = source->m_DynamicFriction2;
        copy->m_StaticFriction2 = source->m_StaticFriction2;
        copy->m_FrictionDirection2 = source->m_FrictionDirection2;
    }
    else
    {
        copy->SetName("Default (Instance)");
    }
    // The owner is what lets the next call recognize this copy. Awaking comes last because it
    // builds the scene material from the fields copied above.
    copy->m_Owner = ownerID;
    copy->AwakeAfterLoad(0);
    return copy;
}

template<class TransferFunction>
void PhysicMaterial::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Aligned after the base's data, before the first float. The names below are the stored ones
    // and differ from the members' names, so renaming one needs an entry like that in
    // InitializeClass.
    transfer.AlignStream();
    transfer.Transfer(m_DynamicFriction, "dynamicFriction", kSimpleEditorMask);
    transfer.Transfer(m_StaticFriction, "staticFriction", kSimpleEditorMask);
    transfer.Transfer(m_Bounciness, "bounciness", kSimpleEditorMask);
    transfer.Transfer(m_FrictionCombine, "frictionCombine");
    transfer.Transfer(m_BounceCombine, "bounceCombine");
    transfer.Transfer(m_FrictionDirection2, "frictionDirection2");
    transfer.Transfer(m_DynamicFriction2, "dynamicFriction2");
    transfer.Transfer(m_StaticFriction2, "staticFriction2");
}

QUARN_IMPLEMENT_TRANSFER(PhysicMaterial)
