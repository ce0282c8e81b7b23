/*
 * Stores the text behind an asset's name and transfers it after the base class's fields.
 */
#include "Runtime/BaseClasses/NamedObject.h"

#include <cstring>

#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

QUARN_IMPLEMENT_ABSTRACT_OBJECT_CLASS(NamedObject)

NamedObject::NamedObject(ObjectAllocator& allocator, ObjectCreationMode mode)
    : EditorExtension(allocator, mode), m_Name(LabelAllocator<char>(allocator))
{
}

void NamedObject::SetName(const char* name)
{
    if (name == nullptr)
        name = "";
    // Equal lengths are required before memcmp, which keeps the comparison inside both buffers; an
    // unchanged name returns without touching the string's memory.
    const size_t length = std::strlen(name);
    if (length == m_Name.size() && std::memcmp(name, m_Name.data(), length) == 0)
        return;
    m_Name.assign(name, length);
}

template<class TransferFunction>
void NamedObject::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Name, "m_Name", kHideInEditorMask);
}

QUARN_IMPLEMENT_TRANSFER(NamedObject)
