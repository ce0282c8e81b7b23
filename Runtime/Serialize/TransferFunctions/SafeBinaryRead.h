#pragma once

// Reads an object whose stored layout (the type tree stored with its data) differs from its
// class's current one. It walks the stored tree alongside the class's transfer routine: each field
// the class asks for is looked up by name among the stored fields, read directly when the stored
// type is accepted, read through a registered converter when the types differ, and left as it is
// when the field is missing. Stored fields the class does not ask for are stepped over by their
// sizes.
//
// The rename and converter tables are process-wide, filled at start-up (the persistent manager
// registers the standard ones, classes their own renames) and only read afterwards.

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Runtime/Serialize/TransferFunctions/ByteSwap.h"
#include "Runtime/Serialize/TransferFunctions/CacheWrapReader.h"
#include "Runtime/Serialize/TransferFunctions/SerializedElementSize.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"
#include "Runtime/Serialize/TransferFunctions/TypeTree.h"

class CacheReaderBase;
class SafeBinaryRead;

// Reads the current stored field (ReadStoredValue) and stores it in the requested type at data.
// Always returns true.
typedef bool ConversionFunction(void* data, SafeBinaryRead& transfer);

// Results of BeginField.
enum SafeBinaryReadFieldResult
{
    // The types differ; read through the converter when there is one, else leave the value.
    kFieldNeedsConversion = -1,
    // Not stored: leave the value and do not call EndField.
    kFieldNotStored = 0,
    // Stored with an accepted type: read it by the transfer protocol.
    kFieldMatchesType = 1,
    // Stored with an accepted type and a fixed size: elements of an array of it lie at computed
    // positions.
    kFieldMatchesTypeFixedSize = 2,
};

class SafeBinaryRead : public TransferBase
{
public:
    // storedRoot is borrowed; the object's data is [position, position + size).
    SafeBinaryRead(const TypeTree& storedRoot, size_t position, size_t size, uint32_t options);
    // Sets the reader up over the cacher for the object's range; alignmentOrigin is where the
    // serialized file starts in the cached stream.
    // The hold, if any, is passed to the reader (see CacheWrapReader::Init).
    void Init(CacheReaderBase& cacher, size_t alignmentOrigin = 0, CacheBlockHold* hold = nullptr);
    CacheWrapReader& GetCache() { return m_Cache; }

    static constexpr bool IsReading() { return true; }

    template<class T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        TransferWithTypeString(data, name, SerializeTraits<T>::GetTypeString(), metaFlags);
    }
    template<class T>
    void TransferWithTypeString(T& data, const char* name, const char* typeName, uint32_t metaFlags = 0)
    {
        ConversionFunction* converter = nullptr;
        const int result = BeginField(name, typeName, &converter, SerializeTraits<T>::kIsBasicType ? sizeof(T) : 0);
        if (result == kFieldNotStored)
            return;
        if (result > 0)
            SerializeTraits<T>::Transfer(data, *this);
        else if (converter != nullptr)
            converter(&data, *this);
        EndField();
    }
    template<class T>
    void TransferBasicData(T& data)
    {
        ReadCurrentField(&data, sizeof(T));
        if constexpr (sizeof(T) > 1)
        {
            if (ConvertEndianess())
                SwapEndianBytes(data);
        }
    }
    void TransferBasicData(bool& data)
    {
        uint8_t byte = 0;
        ReadCurrentField(&byte, 1);
        data = byte != 0;
    }

    template<class Container>
    void TransferSTLStyleArray(Container& data)
    {
        typedef typename NonConstContainerValueType<Container>::Type Element;
        typedef SerializeTraits<Element> ElementTraits;
        int32_t count = 0;
        if (!BeginArrayField("Array", "Array", count, GetElementMemorySize<Container>(), false,
                             &GetSerializedElementLayout<Element>()))
            return;
        data.resize(static_cast<size_t>(count));
        // Elements that store nothing have nothing to read: a count of them costs no walk.
        if (count > 0 && !m_ArrayPositionStack.back().elementStoresNothing)
        {
            bool done = false;
            if constexpr (ElementTraits::kIsBasicType || ElementTraits::kIsMemoryImage)
            {
                // One look at the element node decides whether the elements lie at computed positions.
                ConversionFunction* converter = nullptr;
                const int result = BeginField("data", ElementTraits::GetTypeString(), &converter,
                                              ElementTraits::kIsBasicType ? sizeof(Element) : 0);
                if (result == kFieldMatchesTypeFixedSize)
                {
                    done = ReadFixedSizeElements<Container, Element>(data);
                }
                if (result != kFieldNotStored)
                    EndField();
                else
                    done = true;
                RestartArrayElements();
            }
            if (!done)
            {
                for (Element& element : data)
                    Transfer(element, "data");
            }
        }
        EndArrayField();
    }
    // Cleared, then refilled with the elements read.
    template<class Container>
    void TransferAssociativeContainer(Container& data)
    {
        typedef typename NonConstContainerValueType<Container>::Type Element;
        int32_t count = 0;
        if (!BeginArrayField("Array", "Array", count, GetElementMemorySize<Container>(), false,
                             &GetSerializedElementLayout<Element>()))
            return;
        data.clear();
        for (int32_t i = 0; i < count; ++i)
        {
            Element element{};
            Transfer(element, "data");
            data.insert(data.end(), std::move(element));
        }
        EndArrayField();
    }

    // "m_FileID" and "m_PathID" by name (missing ones read as 0); in file form through the
    // persistent reference mapper, otherwise "m_FileID" is the instance ID.
    void TransferReferenceData(int32_t& instanceID);
    // The byte count of a "TypelessData" field; 0 when it is not stored or the data cannot hold it.
    void TransferTypeless(int32_t& byteCount, const char* name, uint32_t metaFlags = 0);
    // The bytes of the last TransferTypeless (nothing for 0 or no buffer).
    void TransferTypelessData(int32_t byteCount, void* data);

    // Opens a field; see SafeBinaryReadFieldResult. destinationSize, when not 0, is the byte size of
    // the value: a converter registered for another width is not handed out.
    int BeginField(const char* name, const char* typeName, ConversionFunction** converter, size_t destinationSize = 0);
    void EndField();
    // Opens an array field whatever its stored type name and reads its "size"; false when it is not
    // stored. A size that the object's remaining data cannot hold at an element's least size, or
    // whose elements of elementMemorySize bytes would pass what one object may allocate, is
    // reported and reads as 0. The least size is the stored element's minimum size; with the
    // reading class's layout of an element (readingElement) it is also at least what the class
    // reads of its own fields from the stored element, and at least one byte when the class's
    // element stores anything, whatever the stored tree claims (elementsAreBytes: one byte each,
    // read as they lie whatever the stored element says).
    bool BeginArrayField(const char* name, const char* typeName, int32_t& size, size_t elementMemorySize = 1,
                         bool elementsAreBytes = false, const SerializedElementLayout* readingElement = nullptr);
    // Turns the bound above off, for a benchmark to weigh it against the reader before it: the least
    // size is then the stored element's claim alone.
    static void SetWeighByReadingClassForBenchmark(bool weigh);
    void EndArrayField();

    void SetFieldVersion(int version);
    bool IsCurrentVersion() const;
    bool IsStoredVersion(int version) const;
    bool IsStoredVersionAtMost(int version) const;
    // Replaces the requested type name of the current field; field renames below it are looked up
    // under this name.
    void SetCurrentTypeName(const char* typeName);

    // For converters: the stored node of the current field and the absolute position of its data.
    const TypeTree* GetCurrentStoredNode() const;
    size_t GetCurrentPosition() const;
    // For converters: reads the current stored field as a value of its stored type through a
    // nested reader whose range runs to the end of the object. Zeros once the reader is out of range.
    template<class T>
    void ReadStoredValue(T& value);

    static void RegisterTypeRename(const char* storedType, const char* requestedType);
    static void RegisterFieldRename(const char* typeName, const char* oldName, const char* newName);
    // destinationSize 0 leaves the width of the requested type unchecked.
    static void RegisterConverter(const char* storedType, const char* requestedType, ConversionFunction* converter,
                                  size_t destinationSize = 0);

private:
    struct StackedInfo
    {
        const TypeTree* type;
        const char* currentTypeName;
        size_t bytePosition;
        int version;
        size_t cachedBytePosition;
        TypeTree::TypeTreeList::const_iterator cachedIterator;
    };
    struct ArrayPositionInfo
    {
        int32_t arrayIndex;
        size_t cachedBytePosition;
        int32_t cachedArrayIndex;
        size_t elementStart;
        // The stored element's minimum size is 0.
        bool elementStoresNothing;
    };

    void ReadCurrentField(void* data, size_t size);
    // Steps over the stored node from position; stops early once past the object's range.
    size_t WalkNode(const TypeTree& node, size_t position);
    int32_t ReadCountAt(size_t position);
    const TypeTree* FindChild(StackedInfo& info, const char* name, size_t& position);
    size_t PositionOfArrayElement(const TypeTree& element, size_t elementStart);
    void RestartArrayElements();
    static bool IsFixedSize(const TypeTree& node) { return node.IsFixedSize(); }
    static bool IsAcceptedType(const std::string& storedType, const char* requestedType);
    // What a reading node reads of the stored node (matched by name): the widths of its basic
    // fields and the counts of its arrays wherever the stored node has them with an accepted type.
    static size_t MinimumReadSize(const TypeTree& reading, const TypeTree& stored);
    static size_t LeastElementSize(const TypeTree& storedElement, const SerializedElementLayout* readingElement);
    static ConversionFunction* FindConverter(const std::string& storedType, const char* requestedType,
                                             size_t destinationSize);
    static bool IsOldFieldName(const char* typeName, const char* name, const std::string& storedName);

    template<class Container, class Element>
    bool ReadFixedSizeElements(Container& data);

    CacheWrapReader m_Cache;
    size_t m_BasePosition;
    size_t m_Size;
    const TypeTree* m_OldBaseType;
    std::vector<StackedInfo> m_PositionStack;
    std::vector<ArrayPositionInfo> m_ArrayPositionStack;
    std::list<std::string> m_OwnedTypeNames;
    size_t m_TypelessDataPosition;
};

// The standard renames ("PPtr<TransformComponent>" read as "PPtr<Transform>", "vector_map" as
// "map", ...) and converters (between every pair of the integer types, float and double). Run once
// at start-up by the persistent manager; running it again changes nothing.
void RegisterStandardTransferConversions();

template<class T>
void SafeBinaryRead::ReadStoredValue(T& value)
{
    if (m_Cache.IsOutOfRange() || m_PositionStack.empty())
    {
        value = T();
        return;
    }
    const StackedInfo& info = m_PositionStack.back();
    const size_t end = m_BasePosition + m_Size;
    const size_t position = info.bytePosition;
    SafeBinaryRead nested(*info.type, position, end > position ? end - position : 0, m_Options);
    nested.Init(*m_Cache.GetCacher(), m_Cache.GetAlignmentOrigin());
    ConversionFunction* unused = nullptr;
    nested.BeginField(info.type->m_Name.c_str(), info.type->m_TypeName.c_str(), &unused);
    SerializeTraits<T>::Transfer(value, nested);
    nested.EndField();
    nested.GetCache().End();
}

template<class Container, class Element>
bool SafeBinaryRead::ReadFixedSizeElements(Container& data)
{
    typedef SerializeTraits<Element> ElementTraits;
    const StackedInfo& info = m_PositionStack.back();
    const size_t start = info.bytePosition;
    const size_t stride = static_cast<size_t>(info.type->m_ByteSize);
    if constexpr (ElementTraits::kIsMemoryImage && IsContiguousContainer<Container>::kValue)
    {
        if (stride == sizeof(Element) && info.type->m_TypeName == ElementTraits::GetTypeString())
        {
            m_Cache.SetPosition(start);
            m_Cache.ReadBlocks(&*data.begin(), data.size() * sizeof(Element));
            if (ConvertEndianess() && ElementTraits::kSwapUnitSize > 1)
                SwapEndianSpan(&*data.begin(), data.size() * sizeof(Element), ElementTraits::kSwapUnitSize);
            return true;
        }
    }
    if constexpr (ElementTraits::kIsBasicType)
    {
        size_t position = start;
        for (Element& element : data)
        {
            m_Cache.SetPosition(position);
            if constexpr (std::is_same<Element, bool>::value)
            {
                uint8_t byte = 0;
                m_Cache.Read(byte);
                element = byte != 0;
            }
            else
            {
                m_Cache.Read(element);
                if constexpr (sizeof(Element) > 1)
                {
                    if (ConvertEndianess())
                        SwapEndianBytes(element);
                }
            }
            position += stride;
        }
        return true;
    }
    return false;
}
