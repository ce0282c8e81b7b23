/*
 * Links nodes into a ring closed by the list's own head, so no operation needs a special case for
 * the first or last element. Single nodes join through LinkBetween after leaving their old ring,
 * while AppendAllFrom and Swap move whole chains by rewriting only their ends. A null m_Next marks
 * a node as unlinked.
 */
#include "Runtime/Utilities/IntrusiveList.h"

#include "Runtime/Utilities/LogAssert.h"

void IntrusiveListNode::Unlink()
{
    if (m_Next == nullptr)
        return;
    m_Previous->m_Next = m_Next;
    m_Next->m_Previous = m_Previous;
    m_Previous = nullptr;
    m_Next = nullptr;
}

IntrusiveList::IntrusiveList()
{
    m_Head.m_Previous = &m_Head;
    m_Head.m_Next = &m_Head;
}

size_t IntrusiveList::Count() const
{
    size_t count = 0;
    for (const IntrusiveListNode* node = m_Head.m_Next; node != &m_Head; node = node->m_Next)
        ++count;
    return count;
}

void IntrusiveList::LinkBetween(IntrusiveListNode& node, IntrusiveListNode* previous, IntrusiveListNode* next)
{
    node.m_Previous = previous;
    node.m_Next = next;
    previous->m_Next = &node;
    next->m_Previous = &node;
}

void IntrusiveList::PushBack(IntrusiveListNode& node)
{
    // Must come before the tail is read: if node is already the last element, the tail changes
    // here, and the old one would link node to itself.
    node.Unlink();
    LinkBetween(node, m_Head.m_Previous, &m_Head);
}

void IntrusiveList::InsertBefore(IntrusiveListNode& position, IntrusiveListNode& node)
{
    // Unlinking the node would also clear the position's links, leaving nothing to insert between.
    if (&position == &node)
        return;
    // A list's head passes this test even when the list is empty, since it links to itself.
    if (!position.IsInList())
    {
        ErrorString("IntrusiveList::InsertBefore: the position is not in a list");
        return;
    }
    node.Unlink();
    LinkBetween(node, position.m_Previous, &position);
}

void IntrusiveList::AppendAllFrom(IntrusiveList& other)
{
    if (&other == this || other.IsEmpty())
        return;
    IntrusiveListNode* first = other.m_Head.m_Next;
    IntrusiveListNode* last = other.m_Head.m_Previous;
    other.m_Head.m_Next = &other.m_Head;
    other.m_Head.m_Previous = &other.m_Head;

    IntrusiveListNode* oldLast = m_Head.m_Previous;
    oldLast->m_Next = first;
    first->m_Previous = oldLast;
    last->m_Next = &m_Head;
    m_Head.m_Previous = last;
}

void IntrusiveList::Swap(IntrusiveList& other)
{
    if (&other == this)
        return;
    // Detach both chains, then hang each on the other head; a chain that was empty leaves its
    // new head self-linked.
    IntrusiveListNode* myFirst = GetFirst();
    IntrusiveListNode* myLast = GetLast();
    IntrusiveListNode* otherFirst = other.GetFirst();
    IntrusiveListNode* otherLast = other.GetLast();
    m_Head.m_Next = m_Head.m_Previous = &m_Head;
    other.m_Head.m_Next = other.m_Head.m_Previous = &other.m_Head;
    if (otherFirst != nullptr)
    {
        // The head takes the node's role here: its previous becomes the chain's last element and
        // its next the first, which closes the ring.
        LinkBetween(m_Head, otherLast, otherFirst);
    }
    if (myFirst != nullptr)
    {
        LinkBetween(other.m_Head, myLast, myFirst);
    }
}

void IntrusiveList::Clear()
{
    IntrusiveListNode* node = m_Head.m_Next;
    while (node != &m_Head)
    {
        // Read before the links are cleared, or the walk would lose its way.
        IntrusiveListNode* next = node->m_Next;
        node->m_Previous = nullptr;
        node->m_Next = nullptr;
        node = next;
    }
    m_Head.m_Previous = &m_Head;
    m_Head.m_Next = &m_Head;
}
