#pragma once

// A standard-library allocator for the containers an object owns (names, component lists,
// arrays): their memory comes from the owner's ObjectAllocator unless that allocator asks for
// the fallback, in which case it comes from the default allocator.

#include <cstddef>
#include <new>
#include <string>

#include "Runtime/BaseClasses/ObjectAllocator.h"

template <class T>
class LabelAllocator
{
public:
    typedef T value_type;

    explicit LabelAllocator(ObjectAllocator& owner) : m_Owner(&owner) {}
    template <class U>
    LabelAllocator(const LabelAllocator<U>& other) : m_Owner(other.GetOwner())
    {
    }

    T* allocate(size_t count)
    {
        if (count > static_cast<size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        const size_t size = count * sizeof(T);
        void* block = m_Owner->UsesFallback() ? GetDefaultObjectAllocator().Allocate(size) : m_Owner->Allocate(size);
        if (block == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }

    // Node containers free through rebound copies of the allocator, so a flag set at allocation
    // time would not reach the copy that frees: ownership is asked of the owner instead.
    void deallocate(T* block, size_t)
    {
        ObjectAllocator& fallback = GetDefaultObjectAllocator();
        if (m_Owner == &fallback || m_Owner->Owns(block))
            m_Owner->Free(block);
        else
            fallback.Free(block);
    }

    ObjectAllocator* GetOwner() const { return m_Owner; }

    template <class U>
    bool operator==(const LabelAllocator<U>& other) const
    {
        return m_Owner == other.GetOwner();
    }
    template <class U>
    bool operator!=(const LabelAllocator<U>& other) const
    {
        return m_Owner != other.GetOwner();
    }

private:
    ObjectAllocator* m_Owner;
};

// A string held by an object, allocated through the object's allocator.
typedef std::basic_string<char, std::char_traits<char>, LabelAllocator<char>> ObjectOwnedString;
