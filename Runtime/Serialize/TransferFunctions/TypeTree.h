#pragma once

// The serialized layout of a class: one node per field with its type name, name, byte size and
// flags, children in declaration order. Built from a class's transfer routine
// (TypeTreeBuildTransfer), stored per class in serialized files, and compared with the running
// class's tree to choose a direct or a converting read.
//
// Plain values without locks of their own. Copies and moves keep the parent links pointing inside
// the tree they belong to.

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

class TypeTree
{
public:
    typedef std::list<TypeTree> TypeTreeList;

    TypeTree();
    TypeTree(const TypeTree& other);
    TypeTree(TypeTree&& other) noexcept;
    TypeTree& operator=(const TypeTree& other);
    TypeTree& operator=(TypeTree&& other) noexcept;

    // Back to an empty node with the default field values.
    void Reset();
    // Appends a default node whose parent is this one.
    TypeTree& AddChild();
    bool IsFixedSize() const;

    TypeTreeList m_Children;
    TypeTree* m_Parent;
    std::string m_TypeName;
    std::string m_Name;
    // -1 when variable (arrays, strings, anything that holds them).
    int32_t m_ByteSize;
    // Pre-order number within the tree (root 0), or -1.
    int32_t m_Index;
    // 1 for "Array" and "TypelessData" nodes.
    int32_t m_IsArray;
    int32_t m_Version;
    uint32_t m_MetaFlags;
    // Offset from the start of the object in memory when the field lies inside it, else -1.
    int32_t m_ByteOffset;
    // The field's address in the object the tree was built from, when it lies inside the object.
    void* m_FieldAddress;

private:
    void AdoptChildren();
};

// Limits of a stored tree: nesting depth (the root is at depth 1) and children of one node.
const int kMaximumTypeTreeDepth = 50;
const uint32_t kMaximumTypeTreeChildCount = 5000;

// Equal byte size, name, type name, version and align-after flag, and children equal pairwise in
// order. Index, array flag, other meta-flag bits and offsets take no part.
bool TypeTreesEqual(const TypeTree& a, const TypeTree& b);

// The fewest bytes a value laid out as node can occupy in a stream, as the converting reader steps
// over it: its size when that is what the reader steps by (a size other than -1, no child that
// aligns), 4 (the count) for an array, otherwise the sum over its children. Alignment padding is
// not counted, so it never exceeds what a valid stream holds. A value whose class stores nothing
// has 0.
size_t GetMinimumStoredByteSize(const TypeTree& node);

// path is a '.'-separated list of field names, each matched exactly against the children from the
// root down; null when a name matches no child.
const TypeTree* FindTypeTreeNode(const TypeTree& root, const char* path);

// Where the bytes of a tree lie in a file, so that the message of a damaged tree names the file
// and the place.
struct TypeTreeSource
{
    std::string path;    // the file's path
    uint64_t offset = 0; // the file offset of the byte the cursor starts at
    std::string failure; // set to the message logged when the read fails
};

// Reads one node and its subtree in the binary form of serialized-file format version
// formatVersion (2 to 8), advancing cursor. False, after logging "Fatal error while reading file.
// Header is invalid!", when the data ends early, the tree nests deeper than kMaximumTypeTreeDepth
// or a node claims more than kMaximumTypeTreeChildCount children. With a source the message goes on
// with the file, that it is damaged or cut short, and the byte where the read stopped. The caller
// discards a tree that failed to read.
bool ReadTypeTree(TypeTree& node, const uint8_t*& cursor, const uint8_t* end, int formatVersion, bool swapped,
                  TypeTreeSource* source = nullptr);

// Appends the binary form of the node and its subtree for format version formatVersion.
void WriteTypeTree(const TypeTree& node, std::vector<uint8_t>& out, int formatVersion, bool swapped);

// One line per node, indented by depth: "name (type) size index array version flags", for
// messages and test failures.
std::string TypeTreeToText(const TypeTree& root);
