#pragma once

// Writes the fields in declaration order, little-endian, through a CacheWrapWriter: each value
// into the locked block when it fits; arrays as an SInt32 count then the elements (arrays whose
// elements are their own memory image as one span).

#include <cstdint>

#include "Runtime/Serialize/TransferFunctions/CacheWrapWriter.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

class BinaryWriteTransfer : public TransferBase
{
public:
    explicit BinaryWriteTransfer(uint32_t options) : TransferBase(options) {}

    static constexpr bool IsWriting() { return true; }
    CacheWrapWriter& GetCache() { return m_Cache; }

    template<class T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        SerializeTraits<T>::Transfer(data, *this);
    }
    template<class T>
    void TransferWithTypeString(T& data, const char* name, const char* typeName, uint32_t metaFlags = 0)
    {
        SerializeTraits<T>::Transfer(data, *this);
    }
    template<class T>
    void TransferBasicData(T& data)
    {
        m_Cache.Write(data);
    }
    void TransferBasicData(bool& data)
    {
        const uint8_t byte = data ? 1 : 0;
        m_Cache.Write(byte);
    }
    template<class Container>
    void TransferSTLStyleArray(Container& data)
    {
        typedef typename NonConstContainerValueType<Container>::Type Element;
        int32_t count = WriteCount(data.size());
        if (count == 0)
            return;
        if constexpr (SerializeTraits<Element>::kIsMemoryImage && IsContiguousContainer<Container>::kValue)
        {
            m_Cache.Write(&*data.begin(), static_cast<size_t>(count) * sizeof(Element));
        }
        else
        {
            for (Element& element : data)
                Transfer(element, "data");
        }
    }
    // Keys are const inside the container, so each element is written from a copy.
    template<class Container>
    void TransferAssociativeContainer(Container& data)
    {
        if (WriteCount(data.size()) == 0)
            return;
        for (const auto& element : data)
        {
            typename NonConstContainerValueType<Container>::Type copy(element);
            Transfer(copy, "data");
        }
    }
    // File form: (m_FileID, m_PathID) from the persistent reference mapper; memory form: the
    // instance ID, then a zero word.
    void TransferReferenceData(int32_t& instanceID);
    void TransferTypeless(int32_t& byteCount, const char* name, uint32_t metaFlags = 0);
    // The bytes, then alignment.
    void TransferTypelessData(int32_t byteCount, const void* data);
    void AlignStream() { m_Cache.Align4(); }

private:
    // Writes the count of an array; a container beyond what an SInt32 counts is written empty
    // (with an error), so the stream stays readable.
    int32_t WriteCount(size_t size);

    CacheWrapWriter m_Cache;
};
