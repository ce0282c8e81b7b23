#pragma once

// The main scene's contact and trigger reports, kept as records until the fixed step turns them
// into messages: "OnTriggerEnter/Stay/Exit" with the other collider, "OnCollisionEnter/Stay/Exit"
// with the shared Collision record, "OnJointBreak" with the impulse. The report objects only
// record; Dispatch sends and empties the lists, triggers first, then collisions, then joint
// breaks. The joint report also tells a Joint component at once that its layer joint broke or is
// being released with one of its actors, so no component keeps a joint the layer has freed.
//
// Records taken during a zero-time step wait for the next fixed step. A paused game runs one zero
// step a frame: a pair's repeated stay records then collapse into the latest one instead of
// piling up.
//
// Main thread only; the scene calls the report objects from inside FetchResults.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Runtime/Dynamics/Collision.h"

class PhysicsScene;

class SimulationReports
{
public:
    SimulationReports();
    ~SimulationReports();
    SimulationReports(const SimulationReports&) = delete;
    SimulationReports& operator=(const SimulationReports&) = delete;

    // Installs this object's report objects in the scene (replacing any), or takes them out.
    void Install(PhysicsScene& scene);
    void Release(PhysicsScene& scene);

    // While set (zero-time steps), a stay record of a pair whose latest record is a stay record
    // replaces that one.
    void SetCollapseRepeatedStays(bool collapse) { m_CollapseRepeatedStays = collapse; }

    // Sends every record's messages and empties the lists. Immediate destruction is forbidden
    // meanwhile, except for the broken joints' own destruction.
    void Dispatch();

    const std::vector<TriggerRecord>& GetTriggerRecords() const { return m_Triggers; }
    const std::vector<Collision>& GetCollisionRecords() const { return m_Collisions; }
    const std::vector<JointBreakRecord>& GetJointBreakRecords() const { return m_JointBreaks; }
    void AddJointBreak(float impulse, int32_t jointID) { m_JointBreaks.push_back(JointBreakRecord{impulse, jointID}); }

private:
    class ContactReport;
    class TriggerReport;
    class JointReport;
    friend class ContactReport;
    friend class TriggerReport;
    friend class JointReport;

    void RecordTrigger(const TriggerRecord& record);
    void RecordCollision(Collision&& record);
    void DispatchTriggers();
    void DispatchCollisions();
    void DispatchJointBreaks();

    std::unique_ptr<ContactReport> m_ContactReport;
    std::unique_ptr<TriggerReport> m_TriggerReport;
    std::unique_ptr<JointReport> m_JointReport;
    std::vector<TriggerRecord> m_Triggers;
    std::vector<Collision> m_Collisions;
    std::vector<JointBreakRecord> m_JointBreaks;
    // Where each pair's latest collision record sits, for collapsing repeated stays.
    std::unordered_map<uint64_t, size_t> m_LastRecordOfPair;
    bool m_CollapseRepeatedStays;
};
