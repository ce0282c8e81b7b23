#pragma once

#include <cstddef>

// A doubly linked list whose nodes live inside the objects they link, so an object joins and
// leaves a list in constant time without a search or an allocation. A node is in at most one
// list at a time; linking a node that is already linked first takes it out of its old list.
// Not locked: a list and its nodes are used by one thread at a time (the owner's lock, if any).

class IntrusiveList;

class IntrusiveListNode
{
public:
    IntrusiveListNode() = default;
    // A node that dies while linked would leave its neighbours pointing at freed memory.
    ~IntrusiveListNode() { Unlink(); }

    // Nodes are identities, not values: a copy would claim a place in a list it is not in.
    IntrusiveListNode(const IntrusiveListNode&) = delete;
    IntrusiveListNode& operator=(const IntrusiveListNode&) = delete;

    bool IsInList() const { return m_Next != nullptr; }
    // Joins the neighbours and clears both links; an unlinked node is left as it is.
    void Unlink();

    IntrusiveListNode* GetPrevious() const { return m_Previous; }
    IntrusiveListNode* GetNext() const { return m_Next; }

private:
    friend class IntrusiveList;

    IntrusiveListNode* m_Previous = nullptr;
    IntrusiveListNode* m_Next = nullptr;
};

// A node that knows the object it is embedded in, so a walk over a list yields objects.
// An object that can be in several lists at once holds one such node per list.
template<class T>
class IntrusiveListElement : public IntrusiveListNode
{
public:
    explicit IntrusiveListElement(T* owner) : m_Owner(owner) {}
    T* GetOwner() const { return m_Owner; }

private:
    T* m_Owner;
};

// The list is a head node linked into a ring with its elements; an empty list's head points to
// itself both ways. The head is the "end" position: InsertBefore(GetHead(), node) appends.
class IntrusiveList
{
public:
    IntrusiveList();
    // The elements are unlinked, not destroyed: the list never owns them.
    ~IntrusiveList() { Clear(); }

    IntrusiveList(const IntrusiveList&) = delete;
    IntrusiveList& operator=(const IntrusiveList&) = delete;

    bool IsEmpty() const { return m_Head.m_Next == &m_Head; }
    // Walks the ring.
    size_t Count() const;

    // Null when the list is empty.
    IntrusiveListNode* GetFirst() const { return IsEmpty() ? nullptr : m_Head.m_Next; }
    IntrusiveListNode* GetLast() const { return IsEmpty() ? nullptr : m_Head.m_Previous; }
    IntrusiveListNode& GetHead() { return m_Head; }

    void PushBack(IntrusiveListNode& node);
    // position is an element of some list or a list's head. Nothing happens when position is
    // the node itself; an unlinked position is refused with an error.
    static void InsertBefore(IntrusiveListNode& position, IntrusiveListNode& node);

    // Moves every element of other, in order, to the end of this list; other becomes empty.
    void AppendAllFrom(IntrusiveList& other);
    void Swap(IntrusiveList& other);
    // Every element is left unlinked.
    void Clear();

    // Walks elements as their owners. Every node in the list must be an IntrusiveListElement<T>.
    // The walk has already stepped past the element it yields, so the loop body may unlink that
    // element (but no other).
    template<class T>
    class ElementIterator
    {
    public:
        explicit ElementIterator(IntrusiveListNode* node) : m_Node(node), m_Next(node->GetNext()) {}
        T& operator*() const { return *static_cast<IntrusiveListElement<T>*>(m_Node)->GetOwner(); }
        T* operator->() const { return static_cast<IntrusiveListElement<T>*>(m_Node)->GetOwner(); }
        ElementIterator& operator++()
        {
            m_Node = m_Next;
            m_Next = m_Node->GetNext();
            return *this;
        }
        bool operator!=(const ElementIterator& other) const { return m_Node != other.m_Node; }
        bool operator==(const ElementIterator& other) const { return m_Node == other.m_Node; }

    private:
        IntrusiveListNode* m_Node;
        IntrusiveListNode* m_Next;
    };

    template<class T>
    class ElementRange
    {
    public:
        explicit ElementRange(IntrusiveListNode& head) : m_Head(head) {}
        ElementIterator<T> begin() const { return ElementIterator<T>(m_Head.GetNext()); }
        ElementIterator<T> end() const { return ElementIterator<T>(&m_Head); }

    private:
        IntrusiveListNode& m_Head;
    };

    // for (Behaviour& behaviour : list.Elements<Behaviour>()) ...
    template<class T>
    ElementRange<T> Elements() { return ElementRange<T>(m_Head); }

private:
    // Links node, which must be unlinked, between previous and next.
    static void LinkBetween(IntrusiveListNode& node, IntrusiveListNode* previous, IntrusiveListNode* next);

    IntrusiveListNode m_Head;
};
