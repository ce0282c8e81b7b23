/*
 * Turns the listed wind zones into a bend matrix for one tree. ComputeTreeBend asks
 * ComputeTotalWind for the wind at the tree's box, which adds up ComputeWindForce over the global
 * list, then builds a lean from the horizontal part and a noisy sway from the turbulence in w.
 * Zones count only between AddToManager and RemoveFromManager. Position and time are the sole
 * inputs that vary, so equal arguments and unchanged zones give equal results.
 */
#include "Runtime/Terrain/WindZone.h"

#include <cmath>

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/AABBUtility.h"
#include "Runtime/Math/PerlinNoise.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Terrain/Tree.h"

QUARN_IMPLEMENT_OBJECT_CLASS(WindZone)

namespace
{
const float kDegreesToRadians = 0.017453292f;
} // namespace

bool ProvideWindAndTreeClasses()
{
    // The && stops at the first refusal, so Tree is not offered when WindZone was refused.
    return ProvideEngineClassImplementation(ClassID::WindZone, &WindZone::RegisterClass, nullptr, nullptr) &&
           ProvideEngineClassImplementation(ClassID::Tree, &Tree::RegisterClass, &Tree::InitializeClass, nullptr);
}

IntrusiveList& GetWindZoneList()
{
    // Allocated and never deleted, so a zone that unlinks during process exit still finds its list
    // neighbours intact.
    static IntrusiveList* s_List = new IntrusiveList();
    return *s_List;
}

WindZone::WindZone(ObjectAllocator& allocator, ObjectCreationMode mode)
    : Behaviour(allocator, mode), m_Mode(0), m_Radius(20.0f), m_WindMain(1.0f), m_WindTurbulence(1.0f),
      m_WindPulseMagnitude(0.5f), m_WindPulseFrequency(0.01f)
{
}

void WindZone::AddToManager()
{
    GetWindZoneList().PushBack(m_Node);
}

void WindZone::RemoveFromManager()
{
    m_Node.Unlink();
}

Vector4f WindZone::ComputeWindForce(const AABB& bounds, float time) const
{
    const Vector3f center = bounds.m_Center;
    const Vector3f extent = bounds.m_Extent;
    // A quarter of the box height above its centre: where a tree's crown catches the wind.
    const Vector3f samplePoint(center.x, center.y + extent.y * 0.5f, center.z);
    // The position terms shift the phase so that trees don't pulse in step: 10 units along x or z
    // is one radian.
    const float f = center.x * 0.1f + m_WindPulseFrequency * (time * 3.1415927f) + center.z * 0.1f;
    // Averages three cosines of different rates around 1. With magnitude 0.5 the pulse stays
    // between about 0.5 and 1.5; a magnitude above about 1 can turn it negative and reverse the
    // wind.
    const float pulse =
        (std::cos(0.375f * f) + std::cos(f) + std::cos(0.05f * f)) * 0.333f * m_WindPulseMagnitude + 1.0f;

    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
    if (m_Mode == 0)
    {
        // Without a transform the zone blows along +z.
        const Vector3f forward =
            transform != nullptr ? transform->GetRotation() * Vector3f(0.0f, 0.0f, 1.0f) : Vector3f(0.0f, 0.0f, 1.0f);
        const Vector3f d = NormalizeOrDefault(forward) * (m_WindMain * pulse);
        return Vector4f(d.x, d.y, d.z, m_WindTurbulence * pulse);
    }
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    // A zero radius reaches nothing; dividing by it would make the fade meaningless.
    const float radiusSquared = m_Radius * m_Radius;
    if (!(radiusSquared > 0.0f))
        return Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    // Measured to the nearest point of the box, so a zone inside the box has full strength. With
    // radius 20 and a box 10 away, k = 1 - 100 / 400 = 0.75.
    const float k = 1.0f - SqrDistanceToAABB(position, bounds) / radiusSquared;
    // Written as a negated test so that a NaN also ends as no wind.
    if (!(k > 0.0f))
        return Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    const float s = k * pulse;
    const Vector3f d = NormalizeOrDefault(samplePoint - position) * (m_WindMain * s);
    return Vector4f(d.x, d.y, d.z, m_WindTurbulence * s);
}

Vector4f WindZone::ComputeTotalWind(const AABB& bounds)
{
    TimeManager* time = GetTimeManager();
    // Without a time manager the wind is taken at time 0.
    return ComputeTotalWind(bounds, time != nullptr ? static_cast<float>(time->GetTimeSinceLevelLoad()) : 0.0f);
}

Vector4f WindZone::ComputeTotalWind(const AABB& bounds, float time)
{
    Vector4f wind(0.0f, 0.0f, 0.0f, 0.0f);
    IntrusiveList& list = GetWindZoneList();
    for (IntrusiveListNode* node = list.GetFirst(); node != nullptr && node != &list.GetHead(); node = node->GetNext())
        wind = wind + static_cast<IntrusiveListElement<WindZone>*>(node)->GetOwner()->ComputeWindForce(bounds, time);
    return wind;
}

TreeBend ComputeTreeBend(const AABB& bounds, float bend, float time)
{
    TreeBend result;
    const Vector4f w = WindZone::ComputeTotalWind(bounds, time);
    const Vector3f c = bounds.m_Center;
    // Up crossed with the wind: a horizontal axis at right angles to it, so a positive angle tips
    // the crown downwind.
    Vector3f axis(w.z, 0.0f, -w.x);
    float length = std::sqrt(w.z * w.z + w.x * w.x);
    if (length > 0.00001f)
        axis = axis / length;
    else
        length = 0.0f;
    // Shifts and scales the noise so that -0.69 becomes 0 and 0.793 becomes 1. The two samples use
    // different coordinates and speeds, which keeps the sway axes from moving together.
    const float na = (PerlinNoise::Noise(c.z * 0.22f - time * 4.3f, c.z * 9.005f) + 0.69f) / 1.483f;
    const float nb = (PerlinNoise::Noise(c.x * 0.22f - time * 4.7f, c.x * 9.005f) + 0.69f) / 1.483f * 0.7f;
    const float k = bend * kDegreesToRadians * w.w;
    const Quaternionf turbulence = QuaternionFromEuler(Vector3f(k * nb, 0.0f, k * na * 0.5f));
    // With no horizontal wind the axis may be anything: the angle is zero.
    const Quaternionf main = AxisAngleToQuaternion(axis, bend * 7.0f * kDegreesToRadians * length);
    // The sway applies first, then the lean. Bend 2 in a horizontal wind of 1.5 leans 21 degrees.
    QuaternionToMatrix4x4(main * turbulence, result.matrix);
    result.wind = w;
    return result;
}

template<class TransferFunction>
void WindZone::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.TransferWithTypeString(m_Mode, "m_Mode", "int");
    transfer.Transfer(m_Radius, "m_Radius");
    transfer.Transfer(m_WindMain, "m_WindMain");
    transfer.Transfer(m_WindTurbulence, "m_WindTurbulence");
    transfer.Transfer(m_WindPulseMagnitude, "m_WindPulseMagnitude");
    transfer.Transfer(m_WindPulseFrequency, "m_WindPulseFrequency");
}

QUARN_IMPLEMENT_TRANSFER(WindZone)
