/*
 * Builds a layout tree by running a class's transfer routine and recording its fields instead of
 * moving data. m_Current is the open node: BeginField descends into a new child, and EndField
 * returns to the parent while adding up sizes and passing alignment flags upwards. Each begin
 * therefore needs its matching end, and a node's size must be set before it is closed.
 */
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuildTransfer.h"

TypeTreeBuildTransfer::TypeTreeBuildTransfer(TypeTree& root, uint32_t options, const void* objectAddress,
                                             int32_t objectSize)
    : TransferBase(options), m_Root(root), m_Current(nullptr),
      m_ObjectAddress(static_cast<const uint8_t*>(objectAddress)), m_ObjectSize(objectSize), m_NextIndex(0)
{
}

void TypeTreeBuildTransfer::BeginField(const char* name, const char* typeName, const void* fieldAddress,
                                       uint32_t metaFlags)
{
    TypeTree* node;
    if (m_Current == nullptr)
    {
        node = &m_Root;
        node->m_Parent = nullptr;
        node->m_MetaFlags = metaFlags;
    }
    else
    {
        node = &m_Current->AddChild();
        // A child inherits its parent's flags: a parent with 0x1 and a field with 0x800 give
        // 0x801. The any-child-aligns bit is removed because an earlier sibling may have set it on
        // the parent, and it says nothing about this child.
        node->m_MetaFlags = (metaFlags | m_Current->m_MetaFlags) & ~static_cast<uint32_t>(kAnyChildAlignsMask);
    }
    node->m_TypeName = typeName;
    node->m_Name = name;
    // Starts as an empty sum that EndField grows per child; leaf fields set their size directly.
    node->m_ByteSize = 0;

    if ((node->m_MetaFlags & kNoIndexMask) != 0 && (m_Options & kSkipIndexOfUnindexedNodes) != 0)
        node->m_Index = -1;
    else
        node->m_Index = m_NextIndex++;

    node->m_ByteOffset = -1;
    node->m_FieldAddress = nullptr;
    if (fieldAddress != nullptr && m_ObjectAddress != nullptr)
    {
        // Compared as integers: a field outside the object is no pointer into it.
        const uintptr_t field = reinterpret_cast<uintptr_t>(fieldAddress);
        const uintptr_t object = reinterpret_cast<uintptr_t>(m_ObjectAddress);
        // The order matters: field >= object keeps the subtraction from wrapping. With an object
        // at 0x1000 of size 64, a field at 0x1010 gets offset 16, while 0x1040 lies outside.
        if (field >= object && m_ObjectSize > 0 && field - object < static_cast<uintptr_t>(m_ObjectSize))
        {
            node->m_ByteOffset = static_cast<int32_t>(field - object);
            // Only addresses inside the object are kept: the builder's stand-in container elements
            // are gone once the tree is built, and the tree must not point at them.
            node->m_FieldAddress = const_cast<void*>(fieldAddress);
        }
    }
    m_Current = node;
}

void TypeTreeBuildTransfer::EndField()
{
    TypeTree* child = m_Current;
    if (child == nullptr)
        return;
    m_Current = child->m_Parent;
    if (m_Current == nullptr)
        return;
    // Variable size is sticky: two 4-byte children give 8, and one variable child then makes the
    // parent -1 whatever follows.
    if (m_Current->m_ByteSize == -1 || child->m_ByteSize == -1)
        m_Current->m_ByteSize = -1;
    else
        m_Current->m_ByteSize += child->m_ByteSize;
    if ((child->m_MetaFlags & kAnyChildAlignsMask) != 0)
        m_Current->m_MetaFlags |= kAnyChildAlignsMask;
}

// Leaves the array node open so that the caller can describe one element before calling
// EndArrayField.
void TypeTreeBuildTransfer::BeginArrayField(const char* name, const char* typeName, const void* sizeAddress,
                                            uint32_t metaFlags)
{
    BeginField(name, typeName, nullptr, metaFlags);
    m_Current->m_IsArray = 1;
    BeginField("size", "SInt32", sizeAddress, 0);
    SetCurrentByteSize(4);
    EndField();
}

void TypeTreeBuildTransfer::EndArrayField()
{
    // Replaces the sum of count and one element, and must precede EndField so that the parent
    // becomes variable too.
    SetCurrentByteSize(-1);
    EndField();
}

void TypeTreeBuildTransfer::SetFieldVersion(int version)
{
    if (m_Current != nullptr)
        m_Current->m_Version = version;
}

// Marks the last closed child of the open node. That child's EndField has already run, so the
// parent's bit is set here directly; later EndField calls carry it further up.
void TypeTreeBuildTransfer::AlignStream()
{
    if (m_Current == nullptr || m_Current->m_Children.empty())
        return;
    m_Current->m_Children.back().m_MetaFlags |= kAlignAfterMask;
    m_Current->m_MetaFlags |= kAnyChildAlignsMask;
}

void TypeTreeBuildTransfer::SetCurrentByteSize(int32_t byteSize)
{
    if (m_Current != nullptr)
        m_Current->m_ByteSize = byteSize;
}

// Adds 4 + 4 = 8 bytes to the open node without touching instanceID.
void TypeTreeBuildTransfer::TransferReferenceData(int32_t& instanceID)
{
    // Both live only in the stream; the object holds the instance ID.
    BeginField("m_FileID", "SInt32", nullptr, kHideInEditorMask);
    SetCurrentByteSize(4);
    EndField();
    BeginField("m_PathID", "SInt32", nullptr, kHideInEditorMask);
    SetCurrentByteSize(4);
    EndField();
}

void TypeTreeBuildTransfer::TransferTypeless(int32_t& byteCount, const char* name, uint32_t metaFlags)
{
    BeginField(name, "TypelessData", nullptr, metaFlags);
    m_Current->m_IsArray = 1;
    BeginField("size", "SInt32", nullptr, 0);
    SetCurrentByteSize(4);
    EndField();
    BeginField("data", "UInt8", nullptr, 0);
    SetCurrentByteSize(1);
    EndField();
    SetCurrentByteSize(-1);
    EndField();
    // The array node is closed by now, so this marks it, as its parent's last child, for padding.
    AlignStream();
}
