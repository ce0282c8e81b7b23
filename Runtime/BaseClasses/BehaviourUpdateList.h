#pragma once

// The engine-wide queues through which the player loop calls Update, FixedUpdate and LateUpdate
// on every behaviour that joined them, in ascending order of an integer key and, within a key, in
// the order the behaviours joined.
//
// A behaviour joins through a node it owns (one node per list it can join); linking the node
// anywhere first takes it out of where it was, and a node that dies unlinks itself. A pass is
// safe against behaviours joining and leaving during its calls: one that leaves before its turn
// is skipped, and one that joins waits in its key's pending list until the next pass.
//
// Each key keeps its behaviours in two arrays of node pointers, active and pending, so a pass is a
// walk over contiguous memory that writes nothing per behaviour. A node that leaves leaves a hole
// (null) where it was; the holes are closed and the pending nodes appended at the start of the
// next pass, before any call, so the walk's indices never move under it.
//
// Main thread only; nothing here takes a lock.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class Behaviour;
class BehaviourUpdateList;

// A behaviour's place in one update list.
class BehaviourListNode
{
public:
    explicit BehaviourListNode(Behaviour* owner) : m_Owner(owner) {}
    // A node that dies while listed would leave its list pointing at freed memory.
    ~BehaviourListNode() { Unlink(); }

    // Nodes are identities, not values: a copy would claim a place in a list it is not in.
    BehaviourListNode(const BehaviourListNode&) = delete;
    BehaviourListNode& operator=(const BehaviourListNode&) = delete;

    bool IsInList() const { return m_Slots != nullptr; }
    // Leaves the list that holds it; nothing when it is in none.
    void Unlink();
    Behaviour* GetOwner() const { return m_Owner; }

private:
    friend class BehaviourUpdateList;

    Behaviour* m_Owner;
    // The array that holds the node (a key's active or pending array) and its index there; null
    // while the node is in no list.
    std::vector<BehaviourListNode*>* m_Slots = nullptr;
    size_t m_Index = 0;
    BehaviourUpdateList* m_List = nullptr;
};

class BehaviourUpdateList
{
public:
    // The operation a pass calls on each behaviour (Update, FixedUpdate or LateUpdate).
    typedef void (Behaviour::*UpdateFunction)();

    explicit BehaviourUpdateList(UpdateFunction function);
    // Every node is detached; the behaviours themselves are not touched.
    ~BehaviourUpdateList();

    BehaviourUpdateList(const BehaviourUpdateList&) = delete;
    BehaviourUpdateList& operator=(const BehaviourUpdateList&) = delete;

    // Appends the node to the pending list of the key, creating the key's lists when the key is
    // new; the behaviour is first called in the next pass.
    void Add(BehaviourListNode& node, int32_t orderKey);
    // Unlinks the node from whatever list holds it; nothing happens when it is in none.
    void Remove(BehaviourListNode& node);

    // One pass: every key's pending behaviours join the end of its active list, then every key's
    // active behaviours are called, keys ascending.
    void Run();

    // Joined behaviours, pending or active, over all keys.
    size_t Count() const { return m_Count; }

private:
    friend class BehaviourListNode;

    // Null entries are holes left by nodes that left; a pass closes them before its calls.
    struct KeyLists
    {
        std::vector<BehaviourListNode*> active;
        std::vector<BehaviourListNode*> pending;
    };

    // Closes the holes of the key's active array and appends its pending nodes, in order.
    static void Settle(KeyLists& lists);
    static void Place(std::vector<BehaviourListNode*>& slots, BehaviourListNode& node, size_t index);

    // Keys stay once created: a pass may hold on to a key's arrays while its calls add new keys,
    // and the map's nodes never move.
    std::map<int32_t, KeyLists> m_Lists;
    UpdateFunction m_Function;
    size_t m_Count = 0;
};

// The three process-wide lists. They exist between Behaviour's class initialiser and its clean-up
// (Behaviour::InitializeClass, Behaviour::CleanupClass); the engine's behaviours join them only
// in that span.
BehaviourUpdateList& GetUpdateBehaviourList();
BehaviourUpdateList& GetFixedUpdateBehaviourList();
BehaviourUpdateList& GetLateUpdateBehaviourList();
