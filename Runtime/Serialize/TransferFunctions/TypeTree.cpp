/*
 * Builds, copies, compares, searches, stores and prints trees of layout nodes. Each node owns its
 * children in a list and holds a raw pointer to its parent, so every copy or move ends by pointing
 * the direct children at their new owner. The binary form is written and read in pre-order by
 * WriteNode and ReadNode, which must agree field by field for each format version. ReadTypeTree
 * runs ReadNode over a cursor shared with the caller and turns any failure into one logged
 * message.
 */
#include "Runtime/Serialize/TransferFunctions/TypeTree.h"

#include <cstdio>
#include <cstring>

#include "Runtime/Serialize/TransferFunctions/ByteSwap.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"
#include "Runtime/Utilities/LogAssert.h"

TypeTree::TypeTree()
    : m_Parent(nullptr), m_ByteSize(-1), m_Index(-1), m_IsArray(0), m_Version(1), m_MetaFlags(0), m_ByteOffset(-1),
      m_FieldAddress(nullptr)
{
}

// Copying the list runs this constructor for each child, so deeper levels are already linked when
// the body runs. The new node itself starts without a parent, because the copy stands outside the
// source's tree.
TypeTree::TypeTree(const TypeTree& other)
    : m_Children(other.m_Children), m_Parent(nullptr), m_TypeName(other.m_TypeName), m_Name(other.m_Name),
      m_ByteSize(other.m_ByteSize), m_Index(other.m_Index), m_IsArray(other.m_IsArray), m_Version(other.m_Version),
      m_MetaFlags(other.m_MetaFlags), m_ByteOffset(other.m_ByteOffset), m_FieldAddress(other.m_FieldAddress)
{
    AdoptChildren();
}

// Moving a std::list hands over its elements without relocating them, so grandchildren still point
// at valid parents. The direct children still point at other until they are adopted.
TypeTree::TypeTree(TypeTree&& other) noexcept
    : m_Children(std::move(other.m_Children)), m_Parent(nullptr), m_TypeName(std::move(other.m_TypeName)),
      m_Name(std::move(other.m_Name)), m_ByteSize(other.m_ByteSize), m_Index(other.m_Index),
      m_IsArray(other.m_IsArray), m_Version(other.m_Version), m_MetaFlags(other.m_MetaFlags),
      m_ByteOffset(other.m_ByteOffset), m_FieldAddress(other.m_FieldAddress)
{
    AdoptChildren();
}

TypeTree& TypeTree::operator=(const TypeTree& other)
{
    if (this != &other)
    {
        // The full copy is made before anything here is replaced, since other may lie beneath this
        // node and would be destroyed along with the old children.
        TypeTree copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TypeTree& TypeTree::operator=(TypeTree&& other) noexcept
{
    if (this != &other)
    {
        // The parent link stays: the node keeps its place in its own tree.
        m_Children = std::move(other.m_Children);
        m_TypeName = std::move(other.m_TypeName);
        m_Name = std::move(other.m_Name);
        m_ByteSize = other.m_ByteSize;
        m_Index = other.m_Index;
        m_IsArray = other.m_IsArray;
        m_Version = other.m_Version;
        m_MetaFlags = other.m_MetaFlags;
        m_ByteOffset = other.m_ByteOffset;
        m_FieldAddress = other.m_FieldAddress;
        AdoptChildren();
    }
    return *this;
}

// One level is enough: the children keep their addresses, so the links below them already hold.
void TypeTree::AdoptChildren()
{
    for (TypeTree& child : m_Children)
        child.m_Parent = this;
}

// m_Parent is left alone, so a node that AddChild has just attached can be reset without dropping
// out of its tree; ReadNode relies on this.
void TypeTree::Reset()
{
    m_Children.clear();
    m_TypeName.clear();
    m_Name.clear();
    m_ByteSize = -1;
    m_Index = -1;
    m_IsArray = 0;
    m_Version = 1;
    m_MetaFlags = 0;
    m_ByteOffset = -1;
    m_FieldAddress = nullptr;
}

// The returned reference stays valid while more siblings are added, because std::list does not
// relocate its elements. The parent pointers of deeper nodes depend on the same property.
TypeTree& TypeTree::AddChild()
{
    m_Children.emplace_back();
    TypeTree& child = m_Children.back();
    child.m_Parent = this;
    return child;
}

// Padding depends on the stream position: a one-byte field aligned afterwards takes 4 bytes when
// it starts at a multiple of 4, but 1 byte when it starts at offset 3. Such a node is therefore
// not fixed even though its size is known.
bool TypeTree::IsFixedSize() const
{
    return m_ByteSize != -1 && (m_MetaFlags & (kAlignAfterMask | kAnyChildAlignsMask)) == 0;
}

size_t GetMinimumStoredByteSize(const TypeTree& node)
{
    // A stored tree comes from the file. A negative size other than "variable" is stepped over by
    // the converting reader as unsigned, some billions of bytes, and weighs as much rather than as
    // nothing. The sum stops growing at a bound no stream reaches, so it cannot wrap.
    // A size counts where the reader steps by it: a node some child of which aligns is stepped
    // over child by child whatever size it claims, so its children weigh instead.
    const size_t kSaturated = size_t(1) << 40;
    if (node.m_ByteSize != -1 && (node.m_MetaFlags & kAnyChildAlignsMask) == 0)
        return static_cast<uint32_t>(node.m_ByteSize);
    // This must come before the sum: an array's children describe the count and one element, and
    // an empty array stores the count alone.
    if (node.m_IsArray != 0)
        return 4;
    size_t total = 0;
    for (const TypeTree& child : node.m_Children)
    {
        // total is below 2^40 before each addition and the addend is at most 2^40, so the sum
        // stays below 2^41 before it is capped.
        total += GetMinimumStoredByteSize(child);
        if (total >= kSaturated)
            return kSaturated;
    }
    return total;
}

bool TypeTreesEqual(const TypeTree& a, const TypeTree& b)
{
    // Equal child counts are required here so that the loop below can advance j without testing
    // for the end of b's list.
    if (a.m_ByteSize != b.m_ByteSize || a.m_Version != b.m_Version ||
        (a.m_MetaFlags & kAlignAfterMask) != (b.m_MetaFlags & kAlignAfterMask) || a.m_Name != b.m_Name ||
        a.m_TypeName != b.m_TypeName || a.m_Children.size() != b.m_Children.size())
        return false;
    TypeTree::TypeTreeList::const_iterator j = b.m_Children.begin();
    for (const TypeTree& child : a.m_Children)
    {
        if (!TypeTreesEqual(child, *j))
            return false;
        ++j;
    }
    return true;
}

// The root's own name is not part of the path. For "m_A.x" the first component has length 3 and is
// looked up among the root's children, then "x" among the children of that match. With duplicate
// names the first child wins, and the search does not go back to try another.
const TypeTree* FindTypeTreeNode(const TypeTree& root, const char* path)
{
    const TypeTree* node = &root;
    const char* component = path;
    while (true)
    {
        const char* dot = std::strchr(component, '.');
        const size_t length = dot != nullptr ? static_cast<size_t>(dot - component) : std::strlen(component);
        const TypeTree* found = nullptr;
        for (const TypeTree& child : node->m_Children)
        {
            if (child.m_Name.size() == length && std::memcmp(child.m_Name.data(), component, length) == 0)
            {
                found = &child;
                break;
            }
        }
        if (found == nullptr)
            return nullptr;
        node = found;
        if (dot == nullptr)
            return node;
        component = dot + 1;
    }
}

namespace
{
const char kInvalidHeader[] = "Fatal error while reading file. Header is invalid!";

// cursor refers to the caller's own pointer, so progress is visible outside even after a failed
// read; ReadTypeTree computes the reported position from it.
struct TreeReader
{
    const uint8_t*& cursor;
    const uint8_t* end;
    bool swapped;

    // Reports success even at the end of the data, giving an empty string, or the remaining bytes
    // when no terminator is found. The cursor then stands at end, and the next ReadValue in
    // ReadNode fails.
    bool ReadString(std::string& text)
    {
        if (cursor >= end)
        {
            text.clear();
            return true;
        }
        const uint8_t* terminator = static_cast<const uint8_t*>(std::memchr(cursor, 0, static_cast<size_t>(end - cursor)));
        const uint8_t* stop = terminator != nullptr ? terminator : end;
        text.assign(reinterpret_cast<const char*>(cursor), static_cast<size_t>(stop - cursor));
        cursor = terminator != nullptr ? terminator + 1 : end;
        return true;
    }
    template<class T>
    bool ReadValue(T& value)
    {
        if (end - cursor < static_cast<ptrdiff_t>(sizeof(T)))
            return false;
        // Strings of arbitrary length precede the values, so the cursor may be unaligned for T and
        // the bytes are copied instead of read through a cast pointer.
        std::memcpy(&value, cursor, sizeof(T));
        cursor += sizeof(T);
        if (swapped)
            SwapEndianBytes(value);
        return true;
    }
};

// Version 2 carries an extra integer after the size, which is read and dropped. Version 3 stores
// neither index nor meta flags, so these keep the -1 and 0 set by Reset.
bool ReadNode(TypeTree& node, TreeReader& reader, int version, int depth)
{
    node.Reset();
    int32_t ignored = 0;
    int32_t childCount = 0;
    if (!reader.ReadString(node.m_TypeName) || !reader.ReadString(node.m_Name) || !reader.ReadValue(node.m_ByteSize))
        return false;
    if (version == 2 && !reader.ReadValue(ignored))
        return false;
    if (version != 3 && !reader.ReadValue(node.m_Index))
        return false;
    if (!reader.ReadValue(node.m_IsArray) || !reader.ReadValue(node.m_Version))
        return false;
    if (version != 3 && !reader.ReadValue(node.m_MetaFlags))
        return false;
    if (!reader.ReadValue(childCount))
        return false;
    // The cast makes a negative count fail as well: -1 becomes 4294967295. Checking before the
    // loop bounds both the recursion and the number of nodes added; a node at depth 50 passes, one
    // at 51 does not.
    if (depth > kMaximumTypeTreeDepth || static_cast<uint32_t>(childCount) > kMaximumTypeTreeChildCount)
        return false;
    for (int32_t i = 0; i < childCount; ++i)
    {
        if (!ReadNode(node.AddChild(), reader, version, depth + 1))
            return false;
    }
    return true;
}

struct TreeWriter
{
    std::vector<uint8_t>& out;
    bool swapped;

    void WriteString(const std::string& text)
    {
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
    }
    // The value is taken by copy, so swapping its bytes leaves the node unchanged.
    template<class T>
    void WriteValue(T value)
    {
        if (swapped)
            SwapEndianBytes(value);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
        out.insert(out.end(), bytes, bytes + sizeof(T));
    }
};

// Mirrors ReadNode, including the version differences; the zero for version 2 fills the slot the
// reader drops. A change to the order here needs the same change there.
void WriteNode(const TypeTree& node, TreeWriter& writer, int version)
{
    writer.WriteString(node.m_TypeName);
    writer.WriteString(node.m_Name);
    writer.WriteValue(node.m_ByteSize);
    if (version == 2)
        writer.WriteValue(int32_t(0));
    if (version != 3)
        writer.WriteValue(node.m_Index);
    writer.WriteValue(node.m_IsArray);
    writer.WriteValue(node.m_Version);
    if (version != 3)
        writer.WriteValue(node.m_MetaFlags);
    writer.WriteValue(static_cast<int32_t>(node.m_Children.size()));
    for (const TypeTree& child : node.m_Children)
        WriteNode(child, writer, version);
}

void AppendText(const TypeTree& node, int depth, std::string& text)
{
    char line[160];
    std::snprintf(line, sizeof(line), " (%s) %d %d %d %d 0x%x\n", node.m_TypeName.c_str(), node.m_ByteSize,
                  node.m_Index, node.m_IsArray, node.m_Version, node.m_MetaFlags);
    text.append(static_cast<size_t>(depth) * 2, ' ');
    text += node.m_Name;
    text += line;
    for (const TypeTree& child : node.m_Children)
        AppendText(child, depth + 1, text);
}
} // namespace

bool ReadTypeTree(TypeTree& node, const uint8_t*& cursor, const uint8_t* end, int formatVersion, bool swapped,
                  TypeTreeSource* source)
{
    // Kept because reading moves cursor. With a source offset of 1000 and 24 bytes consumed, the
    // message names byte 1024.
    const uint8_t* const begin = cursor;
    TreeReader reader{cursor, end, swapped};
    if (ReadNode(node, reader, formatVersion, 1))
        return true;
    // A tree cut short is as invalid a header as one beyond the limits.
    if (source == nullptr)
    {
        ErrorString(kInvalidHeader);
        return false;
    }
    char place[96];
    std::snprintf(place, sizeof(place), " The file is damaged or cut short (at byte %llu).",
                  static_cast<unsigned long long>(source->offset + static_cast<uint64_t>(cursor - begin)));
    source->failure = std::string(kInvalidHeader) + " File: \"" + source->path + "\"." + place;
    ErrorString(source->failure);
    return false;
}

void WriteTypeTree(const TypeTree& node, std::vector<uint8_t>& out, int formatVersion, bool swapped)
{
    TreeWriter writer{out, swapped};
    WriteNode(node, writer, formatVersion);
}

std::string TypeTreeToText(const TypeTree& root)
{
    std::string text;
    AppendText(root, 0, text);
    return text;
}
