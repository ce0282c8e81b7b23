#pragma once

// The shape of the nodes that the standard library's node-based containers allocate, so that
// pools can be sized for them at compile time. The node pool tests check these shapes against
// the sizes the containers really request.

// A doubly linked list node: next, previous, then the value.
template<class T>
struct ListNodeLayout
{
    void* next;
    void* previous;
    T value;
};

// A red-black tree node (set, map, multimap): colour, parent, left, right, then the value.
template<class T>
struct TreeNodeLayout
{
    int color;
    void* parent;
    void* left;
    void* right;
    T value;
};

// A map's value is the pair of a constant key and the mapped value.
template<class Key, class Value>
struct MapValueLayout
{
    Key key;
    Value value;
};
