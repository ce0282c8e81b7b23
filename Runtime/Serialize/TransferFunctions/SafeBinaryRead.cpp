#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Runtime/Serialize/TransferFunctions/PersistentReferenceMapper.h"
#include "Runtime/Utilities/LogAssert.h"

SafeBinaryRead::SafeBinaryRead(const TypeTree& storedRoot, size_t position, size_t size, uint32_t options)
    : TransferBase(options), m_BasePosition(position), m_Size(size), m_OldBaseType(&storedRoot),
      m_TypelessDataPosition(position)
{
    m_PositionStack.reserve(16);
    m_ArrayPositionStack.reserve(4);
}

void SafeBinaryRead::Init(CacheReaderBase& cacher, size_t alignmentOrigin, CacheBlockHold* hold)
{
    m_Cache.Init(cacher, m_BasePosition, m_Size, alignmentOrigin, hold);
}

void SafeBinaryRead::ReadCurrentField(void* data, size_t size)
{
    if (m_PositionStack.empty())
    {
        std::memset(data, 0, size);
        return;
    }
    m_Cache.SetPosition(m_PositionStack.back().bytePosition);
    m_Cache.Read(data, size);
}

int32_t SafeBinaryRead::ReadCountAt(size_t position)
{
    int32_t count = 0;
    m_Cache.SetPosition(position);
    m_Cache.Read(count);
    if (ConvertEndianess())
        SwapEndianBytes(count);
    return count;
}

size_t SafeBinaryRead::WalkNode(const TypeTree& node, size_t position)
{
    const size_t rangeEnd = m_BasePosition + m_Size;
    // Past the object nothing is read any more; the caller's next read reports the corruption.
    if (position > rangeEnd)
        return position;

    if (node.m_ByteSize != -1 && (node.m_MetaFlags & kAnyChildAlignsMask) == 0)
    {
        position += static_cast<uint32_t>(node.m_ByteSize);
    }
    else if (node.m_IsArray != 0)
    {
        const int32_t count = ReadCountAt(position);
        position += 4;
        if (count < 0)
            return rangeEnd + 1;
        if (node.m_Children.size() >= 2)
        {
            const TypeTree& element = *std::next(node.m_Children.begin());
            if (!element.IsFixedSize())
            {
                for (int32_t i = 0; i < count && position <= rangeEnd; ++i)
                {
                    const size_t next = WalkNode(element, position);
                    // An element that occupies no bytes here occupies none at any later element.
                    if (next == position)
                        break;
                    position = next;
                }
            }
            else
            {
                position += static_cast<size_t>(count) * static_cast<uint32_t>(element.m_ByteSize);
            }
        }
    }
    else
    {
        for (const TypeTree& child : node.m_Children)
        {
            position = WalkNode(child, position);
            if (position > rangeEnd)
                return position;
        }
    }
    if ((node.m_MetaFlags & kAlignAfterMask) != 0)
        position = m_Cache.AlignPosition(position);
    return position;
}

const TypeTree* SafeBinaryRead::FindChild(StackedInfo& info, const char* name, size_t& position)
{
    const TypeTree& parent = *info.type;
    // Phase 1: from where the previous search ended; fields are usually asked for in stored order.
    position = info.cachedBytePosition;
    for (TypeTree::TypeTreeList::const_iterator it = info.cachedIterator; it != parent.m_Children.end(); ++it)
    {
        if (it->m_Name == name)
        {
            info.cachedIterator = it;
            info.cachedBytePosition = position;
            return &*it;
        }
        position = WalkNode(*it, position);
    }
    // Phase 2: from the first field again, also under the names the field had before.
    position = info.bytePosition;
    for (TypeTree::TypeTreeList::const_iterator it = parent.m_Children.begin(); it != parent.m_Children.end(); ++it)
    {
        if (it->m_Name == name || IsOldFieldName(info.currentTypeName, name, it->m_Name))
        {
            info.cachedIterator = it;
            info.cachedBytePosition = position;
            return &*it;
        }
        position = WalkNode(*it, position);
    }
    return nullptr;
}

size_t SafeBinaryRead::PositionOfArrayElement(const TypeTree& element, size_t elementStart)
{
    ArrayPositionInfo& array = m_ArrayPositionStack.back();
    const int32_t index = array.arrayIndex;
    size_t position;
    if (element.IsFixedSize())
    {
        position = elementStart + static_cast<size_t>(index) * static_cast<uint32_t>(element.m_ByteSize);
    }
    else
    {
        int32_t from = 0;
        position = elementStart;
        if (index >= array.cachedArrayIndex)
        {
            from = array.cachedArrayIndex;
            position = array.cachedBytePosition;
        }
        const size_t rangeEnd = m_BasePosition + m_Size;
        for (int32_t i = from; i < index && position <= rangeEnd; ++i)
            position = WalkNode(element, position);
        array.cachedArrayIndex = index;
        array.cachedBytePosition = position;
    }
    ++array.arrayIndex;
    return position;
}

void SafeBinaryRead::RestartArrayElements()
{
    if (!m_ArrayPositionStack.empty())
        m_ArrayPositionStack.back().arrayIndex = 0;
}

int SafeBinaryRead::BeginField(const char* name, const char* typeName, ConversionFunction** converter,
                               size_t destinationSize)
{
    if (converter != nullptr)
        *converter = nullptr;

    if (m_PositionStack.empty())
    {
        if (m_OldBaseType->m_Name != name)
            ErrorString("name != m_OldBaseType->m_Name");
        m_PositionStack.push_back(StackedInfo{m_OldBaseType, typeName, m_BasePosition, 1, m_BasePosition,
                                              m_OldBaseType->m_Children.begin()});
        return kFieldMatchesType;
    }

    StackedInfo& info = m_PositionStack.back();
    size_t position = 0;
    const TypeTree* found = FindChild(info, name, position);
    if (found == nullptr)
        return kFieldNotStored;

    const TypeTree& parent = *info.type;
    if (parent.m_IsArray != 0 && found != &parent.m_Children.front() && !m_ArrayPositionStack.empty())
        position = PositionOfArrayElement(*found, position);

    // `info` may move with the push below.
    m_PositionStack.push_back(StackedInfo{found, typeName, position, 1, position, found->m_Children.begin()});

    if (IsAcceptedType(found->m_TypeName, typeName))
        return found->IsFixedSize() ? kFieldMatchesTypeFixedSize : kFieldMatchesType;
    if (converter != nullptr)
        *converter = FindConverter(found->m_TypeName, typeName, destinationSize);
    return kFieldNeedsConversion;
}

void SafeBinaryRead::EndField()
{
    if (!m_PositionStack.empty())
        m_PositionStack.pop_back();
}

namespace
{
bool s_WeighByReadingClass = true;
} // namespace

void SafeBinaryRead::SetWeighByReadingClassForBenchmark(bool weigh)
{
    s_WeighByReadingClass = weigh;
}

size_t SafeBinaryRead::MinimumReadSize(const TypeTree& reading, const TypeTree& stored)
{
    // A field of another type goes through a converter (or is left alone): nothing is counted
    // for it. Renamed fields are not looked up either; this only ever counts too little.
    if (!IsAcceptedType(stored.m_TypeName, reading.m_TypeName.c_str()))
        return 0;
    if (reading.m_IsArray != 0)
        return stored.m_IsArray != 0 ? 4 : 0;
    if (reading.m_Children.empty())
        return reading.m_ByteSize > 0 ? static_cast<size_t>(reading.m_ByteSize) : 0;
    // The reading tree is the class's own, so the recursion is as deep as the code's types.
    size_t total = 0;
    for (const TypeTree& field : reading.m_Children)
    {
        for (const TypeTree& storedField : stored.m_Children)
        {
            if (storedField.m_Name == field.m_Name)
            {
                total += MinimumReadSize(field, storedField);
                break;
            }
        }
    }
    return total;
}

size_t SafeBinaryRead::LeastElementSize(const TypeTree& storedElement, const SerializedElementLayout* readingElement)
{
    // A stored tree may claim an element of 0 bytes whatever its fields: its claim counts only
    // when it is at least what the reading class's element needs, as it is in every file the
    // class's own layout wrote. Otherwise the element weighs what the class reads of its fields
    // from it, and never nothing for an element that stores something.
    const size_t claimed = GetMinimumStoredByteSize(storedElement);
    if (readingElement == nullptr || !s_WeighByReadingClass || claimed >= readingElement->minimumSize)
        return claimed;
    const size_t floor = readingElement->minimumSize > 0 ? 1 : 0;
    return std::max(std::max(claimed, floor), MinimumReadSize(readingElement->tree, storedElement));
}

bool SafeBinaryRead::BeginArrayField(const char* name, const char* typeName, int32_t& size, size_t elementMemorySize,
                                     bool elementsAreBytes, const SerializedElementLayout* readingElement)
{
    if (BeginField(name, typeName, nullptr) == kFieldNotStored)
        return false;
    size = 0;
    Transfer(size, "size");

    // Where the elements start: past the stored "size".
    const StackedInfo& info = m_PositionStack.back();
    const TypeTree& array = *info.type;
    size_t elementStart = info.bytePosition;
    // An array without a stored element holds nothing but its count.
    size_t elementSize = 1;
    if (!array.m_Children.empty())
    {
        elementStart = WalkNode(array.m_Children.front(), info.bytePosition);
        if (array.m_Children.size() >= 2 && !elementsAreBytes)
            elementSize = LeastElementSize(*std::next(array.m_Children.begin()), readingElement);
    }
    // Nothing is allocated for elements the object's data cannot hold, nor beyond what one object
    // may take. An element that stores nothing (a class without fields, stored as one) costs no
    // bytes, so any count of it is valid data and only the allocation limit bounds it.
    if (!m_Cache.ReserveElements(elementStart, size, elementSize, elementMemorySize))
        size = 0;

    m_ArrayPositionStack.push_back(
        ArrayPositionInfo{0, elementStart, std::numeric_limits<int32_t>::max(), elementStart, elementSize == 0});
    return true;
}

void SafeBinaryRead::EndArrayField()
{
    if (!m_ArrayPositionStack.empty())
        m_ArrayPositionStack.pop_back();
    EndField();
}

void SafeBinaryRead::SetFieldVersion(int version)
{
    if (!m_PositionStack.empty())
        m_PositionStack.back().version = version;
}

bool SafeBinaryRead::IsCurrentVersion() const
{
    return !m_PositionStack.empty() && m_PositionStack.back().type->m_Version == m_PositionStack.back().version;
}

bool SafeBinaryRead::IsStoredVersion(int version) const
{
    return !m_PositionStack.empty() && m_PositionStack.back().type->m_Version == version;
}

bool SafeBinaryRead::IsStoredVersionAtMost(int version) const
{
    return !m_PositionStack.empty() && m_PositionStack.back().type->m_Version <= version;
}

void SafeBinaryRead::SetCurrentTypeName(const char* typeName)
{
    if (m_PositionStack.empty())
        return;
    m_OwnedTypeNames.emplace_back(typeName != nullptr ? typeName : "");
    m_PositionStack.back().currentTypeName = m_OwnedTypeNames.back().c_str();
}

const TypeTree* SafeBinaryRead::GetCurrentStoredNode() const
{
    return m_PositionStack.empty() ? nullptr : m_PositionStack.back().type;
}

size_t SafeBinaryRead::GetCurrentPosition() const
{
    return m_PositionStack.empty() ? m_BasePosition : m_PositionStack.back().bytePosition;
}

void SafeBinaryRead::TransferReferenceData(int32_t& instanceID)
{
    int32_t fileID = 0;
    int32_t pathID = 0;
    Transfer(fileID, "m_FileID", kHideInEditorMask);
    Transfer(pathID, "m_PathID", kHideInEditorMask);
    instanceID = NeedsInstanceIDRemapping() ? FileReferenceToInstanceID(fileID, pathID) : fileID;
}

void SafeBinaryRead::TransferTypeless(int32_t& byteCount, const char* name, uint32_t metaFlags)
{
    int32_t size = 0;
    // The data is read as the bytes it is, whatever size the stored layout gives its element: a
    // count of them is weighed as that many bytes.
    if (!BeginArrayField(name, "TypelessData", size, 1, true))
    {
        byteCount = 0;
        return;
    }
    m_TypelessDataPosition = m_ArrayPositionStack.back().elementStart;
    EndArrayField();
    byteCount = size;
}

void SafeBinaryRead::TransferTypelessData(int32_t byteCount, void* data)
{
    if (byteCount <= 0 || data == nullptr)
        return;
    m_Cache.SetPosition(m_TypelessDataPosition);
    m_Cache.ReadBlocks(data, static_cast<size_t>(byteCount));
}
