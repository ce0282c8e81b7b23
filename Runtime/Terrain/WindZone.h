#pragma once

// Wind for trees and grass. Every enabled wind zone on an active game object is in one global
// list; the wind at a box is the sum of every zone's contribution, as four floats: x, y, z the
// direction times strength, w the turbulence. A directional zone (mode 0) blows along its forward
// direction everywhere; any other mode blows outward from the zone's position, fading with the
// squared distance to the box until it reaches nothing at the radius. Both pulse over time.
//
// Registered class 182. Main thread only.

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/IntrusiveList.h"

class AABB;

class WindZone : public Behaviour
{
    QUARN_DECLARE_OBJECT_CLASS(WindZone, Behaviour)
    QUARN_DECLARE_TRANSFER()
public:
    WindZone(ObjectAllocator& allocator, ObjectCreationMode mode);

    // Joining and leaving the global list.
    void RegisterWithManager() override { AddToManager(); }
    void UnregisterFromManager() override { RemoveFromManager(); }
    void AddToManager();
    void RemoveFromManager();

    // This zone's wind at the box at time t (seconds).
    Vector4f ComputeWindForce(const AABB& bounds, float time) const;
    // Every listed zone's wind at the box, at the time since the level was loaded.
    static Vector4f ComputeTotalWind(const AABB& bounds);
    static Vector4f ComputeTotalWind(const AABB& bounds, float time);

    int GetMode() const { return m_Mode; }
    void SetMode(int mode) { m_Mode = mode; }
    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius) { m_Radius = radius; }
    float GetWindMain() const { return m_WindMain; }
    void SetWindMain(float value) { m_WindMain = value; }
    float GetWindTurbulence() const { return m_WindTurbulence; }
    void SetWindTurbulence(float value) { m_WindTurbulence = value; }
    float GetWindPulseMagnitude() const { return m_WindPulseMagnitude; }
    void SetWindPulseMagnitude(float value) { m_WindPulseMagnitude = value; }
    float GetWindPulseFrequency() const { return m_WindPulseFrequency; }
    void SetWindPulseFrequency(float value) { m_WindPulseFrequency = value; }

private:
    int m_Mode;
    float m_Radius;
    float m_WindMain;
    float m_WindTurbulence;
    float m_WindPulseMagnitude;
    float m_WindPulseFrequency;
    IntrusiveListElement<WindZone> m_Node{this};
};

// The zones currently blowing, made on first use and kept for the process.
IntrusiveList& GetWindZoneList();

// The wind at the box and the rotation (no translation, unit scale) that bends a tree of the given
// bend factor by it at time t: the main bend leans 7 degrees per unit of horizontal wind and bend
// away from the wind, the turbulence adds a noisy sway.
struct TreeBend
{
    Vector4f wind;
    Matrix4x4f matrix;
};
TreeBend ComputeTreeBend(const AABB& bounds, float bend, float time);

// Hands the wind zone and tree classes to the engine class list; call before
// RegisterEngineClasses. False when the list refused one.
bool ProvideWindAndTreeClasses();
