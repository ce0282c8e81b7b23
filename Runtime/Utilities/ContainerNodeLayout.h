#pragma once

// The shape of the nodes that the standard library's tree containers allocate, so that a pool
// can be sized for them at compile time. The delayed-call pool's test checks the shape against
// the size the container really requests.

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
