#include "Runtime/BaseClasses/BehaviourUpdateList.h"

#include "Runtime/BaseClasses/Behaviour.h"

void BehaviourListNode::Unlink()
{
    if (m_Slots == nullptr)
        return;
    (*m_Slots)[m_Index] = nullptr;
    --m_List->m_Count;
    m_Slots = nullptr;
    m_List = nullptr;
}

BehaviourUpdateList::BehaviourUpdateList(UpdateFunction function) : m_Function(function)
{
}

BehaviourUpdateList::~BehaviourUpdateList()
{
    for (std::map<int32_t, KeyLists>::iterator i = m_Lists.begin(); i != m_Lists.end(); ++i)
    {
        for (std::vector<BehaviourListNode*>* slots : {&i->second.active, &i->second.pending})
        {
            for (BehaviourListNode* node : *slots)
            {
                if (node != nullptr)
                    node->Unlink();
            }
        }
    }
}

void BehaviourUpdateList::Place(std::vector<BehaviourListNode*>& slots, BehaviourListNode& node, size_t index)
{
    slots[index] = &node;
    node.m_Slots = &slots;
    node.m_Index = index;
}

void BehaviourUpdateList::Add(BehaviourListNode& node, int32_t orderKey)
{
    node.Unlink();
    // operator[] default-constructs both arrays together the first time the key is used.
    std::vector<BehaviourListNode*>& pending = m_Lists[orderKey].pending;
    pending.push_back(nullptr);
    Place(pending, node, pending.size() - 1);
    node.m_List = this;
    ++m_Count;
}

void BehaviourUpdateList::Remove(BehaviourListNode& node)
{
    node.Unlink();
}

void BehaviourUpdateList::Settle(KeyLists& lists)
{
    std::vector<BehaviourListNode*>& active = lists.active;
    size_t kept = 0;
    for (size_t i = 0; i < active.size(); ++i)
    {
        // A node that has not moved already records its place; leaving it unwritten keeps a pass
        // without holes from touching every behaviour's memory once more before the calls.
        if (active[i] == nullptr)
            continue;
        if (kept != i)
            Place(active, *active[i], kept);
        ++kept;
    }
    active.resize(kept);
    for (BehaviourListNode* node : lists.pending)
    {
        if (node == nullptr)
            continue;
        active.push_back(nullptr);
        Place(active, *node, active.size() - 1);
    }
    lists.pending.clear();
}

void BehaviourUpdateList::Run()
{
    for (std::map<int32_t, KeyLists>::iterator i = m_Lists.begin(); i != m_Lists.end(); ++i)
        Settle(i->second);

    for (std::map<int32_t, KeyLists>::iterator i = m_Lists.begin(); i != m_Lists.end(); ++i)
    {
        // During the calls this array only gains holes (a behaviour that joins goes to a pending
        // array), so it neither grows nor moves under the walk: one that leaves before its turn is
        // a hole when its turn comes, and leaving during or after its call is harmless.
        std::vector<BehaviourListNode*>& active = i->second.active;
        for (size_t index = 0; index < active.size(); ++index)
        {
            if (BehaviourListNode* node = active[index])
                (node->GetOwner()->*m_Function)();
        }
    }
}
