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
// Main thread only; nothing here takes a lock.

#include <cstdint>
#include <map>

#include "Runtime/Utilities/IntrusiveList.h"

class Behaviour;

typedef IntrusiveListElement<Behaviour> BehaviourListNode;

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

    // Joined behaviours, pending or active, over all keys (walks the lists).
    size_t Count() const;

private:
    struct KeyLists
    {
        IntrusiveList active;
        IntrusiveList pending;
    };

    // Keys stay once created: a pass may hold on to a key's lists while its calls add new keys,
    // and the map's nodes never move.
    std::map<int32_t, KeyLists> m_Lists;
    UpdateFunction m_Function;
};

// The three process-wide lists. They exist between Behaviour's class initialiser and its clean-up
// (Behaviour::InitializeClass, Behaviour::CleanupClass); the engine's behaviours join them only
// in that span.
BehaviourUpdateList& GetUpdateBehaviourList();
BehaviourUpdateList& GetFixedUpdateBehaviourList();
BehaviourUpdateList& GetLateUpdateBehaviourList();
