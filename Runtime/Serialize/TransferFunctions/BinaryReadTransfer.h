#pragma once

// Reads the fields in declaration order from a CacheWrapReader, assuming the class's current
// layout: BinaryReadTransfer for little-endian data, SwappedBinaryReadTransfer for big-endian data
// (every 2-, 4- and 8-byte value reversed after reading, counts and references included).
//
// Counts read from the data are checked before anything is allocated for them: against the bytes
// left in the object's range, at the element's true minimum stored size, and against what one
// object may allocate. A count that fails either (or a negative one) reports the stream as
// corrupted and reads as an empty array.

#include <cstdint>

#include "Runtime/Serialize/TransferFunctions/ByteSwap.h"
#include "Runtime/Serialize/TransferFunctions/CacheWrapReader.h"
#include "Runtime/Serialize/TransferFunctions/SerializedElementSize.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

template<class Derived, bool kSwap>
class StreamedBinaryRead : public TransferBase
{
public:
    explicit StreamedBinaryRead(uint32_t options) : TransferBase(options) {}

    static constexpr bool IsReading() { return true; }
    CacheWrapReader& GetCache() { return m_Cache; }

    template<class T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        SerializeTraits<T>::Transfer(data, Self());
    }
    template<class T>
    void TransferWithTypeString(T& data, const char* name, const char* typeName, uint32_t metaFlags = 0)
    {
        SerializeTraits<T>::Transfer(data, Self());
    }
    template<class T>
    void TransferBasicData(T& data)
    {
        m_Cache.Read(data);
        if constexpr (kSwap && sizeof(T) > 1)
            SwapEndianBytes(data);
    }
    void TransferBasicData(bool& data)
    {
        uint8_t byte;
        m_Cache.Read(byte);
        data = byte != 0;
    }

    template<class Container>
    void TransferSTLStyleArray(Container& data)
    {
        typedef typename NonConstContainerValueType<Container>::Type Element;
        constexpr bool kAsSpan = SerializeTraits<Element>::kIsMemoryImage && IsContiguousContainer<Container>::kValue;
        if (m_Cache.HasActiveResourceImageSelection())
        {
            ReadFromResourceImage<Container, Element, kAsSpan>(data);
            return;
        }
        const int32_t count = ReadCount(GetMinimumSerializedSize<Element>(), GetElementMemorySize<Container>());
        data.resize(static_cast<size_t>(count));
        if (count == 0)
            return;
        if constexpr (kAsSpan)
        {
            const size_t byteCount = static_cast<size_t>(count) * sizeof(Element);
            m_Cache.ReadBlocks(&*data.begin(), byteCount);
            if constexpr (kSwap && SerializeTraits<Element>::kSwapUnitSize > 1)
                SwapEndianSpan(&*data.begin(), byteCount, SerializeTraits<Element>::kSwapUnitSize);
        }
        else
        {
            for (Element& element : data)
                Transfer(element, "data");
        }
    }
    // Cleared, then refilled with the elements read.
    template<class Container>
    void TransferAssociativeContainer(Container& data)
    {
        typedef typename NonConstContainerValueType<Container>::Type Element;
        const int32_t count = ReadCount(GetMinimumSerializedSize<Element>(), GetElementMemorySize<Container>());
        data.clear();
        for (int32_t i = 0; i < count; ++i)
        {
            Element element{};
            Transfer(element, "data");
            data.insert(data.end(), std::move(element));
        }
    }

    // File form: (m_FileID, m_PathID) through the persistent reference mapper; memory form: the
    // instance ID, and the second word is skipped.
    void TransferReferenceData(int32_t& instanceID);
    // The SInt32 byte count; a count the data cannot hold reports corruption and reads as 0.
    void TransferTypeless(int32_t& byteCount, const char* name, uint32_t metaFlags = 0);
    // The bytes as one span (stepped over when data is null), then alignment.
    void TransferTypelessData(int32_t byteCount, void* data);
    void AlignStream() { m_Cache.Align4(); }
    // The next array is stored as a count and a byte offset into this resource image.
    void SetActiveResourceImage(ResourceImageSlot slot) { m_Cache.SetActiveResourceImage(slot); }

private:
    Derived& Self() { return static_cast<Derived&>(*this); }

    // The SInt32 count of an array whose elements occupy at least minimumElementSize bytes each
    // in the stream and elementMemorySize bytes each in memory; 0 when it is refused.
    int32_t ReadCount(size_t minimumElementSize, size_t elementMemorySize);

    template<class Container, class Element, bool kAsSpan>
    void ReadFromResourceImage(Container& data)
    {
        int32_t count = 0;
        int32_t offset = 0;
        TransferBasicData(count);
        TransferBasicData(offset);
        const uint8_t* bytes = nullptr;
        if constexpr (kAsSpan)
        {
            // Negative values become offsets no image reaches.
            bytes = m_Cache.GetResourceImageData(static_cast<uint64_t>(static_cast<int64_t>(offset)),
                                                 static_cast<uint64_t>(static_cast<int64_t>(count)) * sizeof(Element));
        }
        else
        {
            // Only arrays of plain values are kept in resource images.
            m_Cache.ReportResourceImageUnavailable();
        }
        m_Cache.ClearActiveResourceImage();
        if (bytes == nullptr)
        {
            data.clear();
            return;
        }
        data.resize(static_cast<size_t>(count));
        if constexpr (kAsSpan)
        {
            if (count > 0)
            {
                std::memcpy(&*data.begin(), bytes, static_cast<size_t>(count) * sizeof(Element));
                if constexpr (kSwap && SerializeTraits<Element>::kSwapUnitSize > 1)
                    SwapEndianSpan(&*data.begin(), static_cast<size_t>(count) * sizeof(Element),
                                   SerializeTraits<Element>::kSwapUnitSize);
            }
        }
    }

    CacheWrapReader m_Cache;
};

class BinaryReadTransfer : public StreamedBinaryRead<BinaryReadTransfer, false>
{
public:
    explicit BinaryReadTransfer(uint32_t options) : StreamedBinaryRead(options) {}
};

class SwappedBinaryReadTransfer : public StreamedBinaryRead<SwappedBinaryReadTransfer, true>
{
public:
    explicit SwappedBinaryReadTransfer(uint32_t options) : StreamedBinaryRead(options) {}
};

extern template class StreamedBinaryRead<BinaryReadTransfer, false>;
extern template class StreamedBinaryRead<SwappedBinaryReadTransfer, true>;
