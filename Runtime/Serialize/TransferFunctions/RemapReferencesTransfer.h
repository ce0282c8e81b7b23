#pragma once

// Visits every reference of an object and offers it to a functor with the meta flags in force
// there; with write-back the answer replaces the reference. Reads and writes no bytes. Fields that
// cannot hold references (primitives, strings, arrays of them) are not visited at all.
//
// The meta flags form a stack of their own: every field pushes its flags OR the flags above it,
// so a reference flagged 0x40 inside a field flagged 0x1 is offered with 0x41.

#include <cstdint>
#include <vector>

#include "Runtime/Serialize/TransferFunctions/GenerateIDFunctor.h"
#include "Runtime/Serialize/TransferFunctions/TransferBase.h"

class RemapReferencesTransfer : public TransferBase
{
public:
    RemapReferencesTransfer(GenerateIDFunctor& functor, uint32_t options, bool writeBack);

    template<class T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        if constexpr (SerializeTraits<T>::kMayHoldReferences)
        {
            PushMetaFlags(metaFlags);
            SerializeTraits<T>::Transfer(data, *this);
            PopMetaFlags();
        }
    }
    template<class T>
    void TransferWithTypeString(T& data, const char* name, const char* typeName, uint32_t metaFlags = 0)
    {
        Transfer(data, name, metaFlags);
    }
    template<class T>
    void TransferBasicData(T& data)
    {
    }
    template<class Container>
    void TransferSTLStyleArray(Container& data)
    {
        typedef typename NonConstContainerValueType<Container>::Type Element;
        if constexpr (SerializeTraits<Element>::kMayHoldReferences)
        {
            for (Element& element : data)
                Transfer(element, "data");
        }
    }
    // Keys are const inside the container: with write-back the elements are remapped as copies
    // and the container is refilled with them.
    template<class Container>
    void TransferAssociativeContainer(Container& data)
    {
        typedef typename NonConstContainerValueType<Container>::Type Element;
        if constexpr (SerializeTraits<Element>::kMayHoldReferences)
        {
            std::vector<Element> elements(data.begin(), data.end());
            for (Element& element : elements)
                Transfer(element, "data");
            if (m_WriteBack)
            {
                data.clear();
                for (Element& element : elements)
                    data.insert(data.end(), std::move(element));
            }
        }
    }
    void TransferReferenceData(int32_t& instanceID);
    void TransferTypeless(int32_t& byteCount, const char* name, uint32_t metaFlags = 0) {}
    void TransferTypelessData(int32_t byteCount, void* data) {}

    // The new top is flags OR the previous top (the stack starts with 0).
    void PushMetaFlags(uint32_t flags) { m_MetaFlagStack.push_back(flags | m_MetaFlagStack.back()); }
    // The bottom 0 stays.
    void PopMetaFlags()
    {
        if (m_MetaFlagStack.size() > 1)
            m_MetaFlagStack.pop_back();
    }
    uint32_t GetMetaFlags() const { return m_MetaFlagStack.back(); }
    bool IsWritingBack() const { return m_WriteBack; }

private:
    GenerateIDFunctor& m_Functor;
    bool m_WriteBack;
    std::vector<uint32_t> m_MetaFlagStack;
};
