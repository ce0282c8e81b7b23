#pragma once

// The two sizes a reader weighs a count from the data by before it allocates anything for the
// elements: the fewest bytes one element occupies in the stream (so the count must fit in the
// bytes left) and the memory one element takes in its container (so the count must fit in what
// one object may allocate, CacheWrapReader::ReserveElements). The converting reader also needs the
// reading class's layout of an element (GetSerializedElementLayout).

#include <cstddef>

#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/TypeTree.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuildTransfer.h"

// The minimum stored size of a T from the layout its own transfer routine builds: a struct of an
// int and a string takes at least 8 bytes, a struct that stores nothing takes 0. Worked out once
// per type; values of the basic and memory-image types are exactly their traits' size.
template<class T>
size_t GetMinimumSerializedSize()
{
    if constexpr (SerializeTraits<T>::kIsBasicType || SerializeTraits<T>::kIsMemoryImage)
    {
        return SerializeTraits<T>::kMinimumSerializedSize;
    }
    else
    {
        static const size_t s_MinimumSize = [] {
            T value{};
            TypeTree root;
            TypeTreeBuildTransfer transfer(root, 0, nullptr, 0);
            transfer.Transfer(value, "data");
            return GetMinimumStoredByteSize(root);
        }();
        return s_MinimumSize;
    }
}

// The layout a reading class gives one element of a container, and its minimum stored size: what
// the converting reader weighs a stored element against, since a stored tree from a file may
// claim any size for it. Worked out once per type.
struct SerializedElementLayout
{
    TypeTree tree;
    size_t minimumSize;
};

template<class T>
const SerializedElementLayout& GetSerializedElementLayout()
{
    static const SerializedElementLayout s_Layout = [] {
        SerializedElementLayout layout;
        T value{};
        TypeTreeBuildTransfer transfer(layout.tree, 0, nullptr, 0);
        transfer.Transfer(value, "data");
        layout.minimumSize = GetMinimumStoredByteSize(layout.tree);
        return layout;
    }();
    return s_Layout;
}

// The memory one element of the container takes: the element itself, and for the node-based
// containers (list, set, map) the node's links as well.
template<class Container>
constexpr size_t GetElementMemorySize()
{
    typedef typename NonConstContainerValueType<Container>::Type Element;
    return IsContiguousContainer<Container>::kValue ? sizeof(Element) : sizeof(Element) + 4 * sizeof(void*);
}
