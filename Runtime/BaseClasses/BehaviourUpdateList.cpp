#include "Runtime/BaseClasses/BehaviourUpdateList.h"

#include "Runtime/BaseClasses/Behaviour.h"

BehaviourUpdateList::BehaviourUpdateList(UpdateFunction function) : m_Function(function)
{
}

BehaviourUpdateList::~BehaviourUpdateList()
{
    for (std::map<int32_t, KeyLists>::iterator i = m_Lists.begin(); i != m_Lists.end(); ++i)
    {
        i->second.active.Clear();
        i->second.pending.Clear();
    }
}

void BehaviourUpdateList::Add(BehaviourListNode& node, int32_t orderKey)
{
    // operator[] default-constructs both lists together the first time the key is used.
    m_Lists[orderKey].pending.PushBack(node);
}

void BehaviourUpdateList::Remove(BehaviourListNode& node)
{
    node.Unlink();
}

void BehaviourUpdateList::Run()
{
    for (std::map<int32_t, KeyLists>::iterator i = m_Lists.begin(); i != m_Lists.end(); ++i)
        i->second.active.AppendAllFrom(i->second.pending);

    for (std::map<int32_t, KeyLists>::iterator i = m_Lists.begin(); i != m_Lists.end(); ++i)
    {
        // The behaviours still to be called wait in a list of their own, so one that leaves
        // before its turn simply disappears from it; each is put back into the active list just
        // before its call, so leaving during or after the call is harmless too.
        IntrusiveList waiting;
        waiting.AppendAllFrom(i->second.active);
        while (IntrusiveListNode* first = waiting.GetFirst())
        {
            i->second.active.PushBack(*first);
            Behaviour* behaviour = static_cast<BehaviourListNode*>(first)->GetOwner();
            (behaviour->*m_Function)();
        }
    }
}

size_t BehaviourUpdateList::Count() const
{
    size_t count = 0;
    for (std::map<int32_t, KeyLists>::const_iterator i = m_Lists.begin(); i != m_Lists.end(); ++i)
        count += i->second.active.Count() + i->second.pending.Count();
    return count;
}
