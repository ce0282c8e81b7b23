#pragma once

// Builds a class's TypeTree from its transfer routine: each field opens a node under the current
// one, primitives give it their byte size, arrays get an "Array" node with "size" and one "data"
// element. Writes and reads no data.

#include <cstdint>

#include "Runtime/Serialize/TransferFunctions/TransferBase.h"
#include "Runtime/Serialize/TransferFunctions/TypeTree.h"

class TypeTreeBuildTransfer : public TransferBase
{
public:
    // objectAddress and objectSize (the class's instance size) give the byte offsets of fields
    // that lie inside the object; the tree is owned by the caller.
    TypeTreeBuildTransfer(TypeTree& root, uint32_t options, const void* objectAddress, int32_t objectSize);

    template<class T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        TransferWithTypeString(data, name, SerializeTraits<T>::GetTypeString(), metaFlags);
    }
    template<class T>
    void TransferWithTypeString(T& data, const char* name, const char* typeName, uint32_t metaFlags = 0)
    {
        BeginField(name, typeName, &data, metaFlags | SerializeTraits<T>::kNodeMetaFlags);
        SerializeTraits<T>::Transfer(data, *this);
        EndField();
    }
    template<class T>
    void TransferBasicData(T& data)
    {
        SetCurrentByteSize(sizeof(T));
    }
    template<class Container>
    void TransferSTLStyleArray(Container& data)
    {
        BeginArrayField("Array", "Array", nullptr, 0);
        typename NonConstContainerValueType<Container>::Type element{};
        Transfer(element, "data");
        EndArrayField();
    }
    template<class Container>
    void TransferAssociativeContainer(Container& data)
    {
        TransferSTLStyleArray(data);
    }
    // "m_FileID" and "m_PathID", both "SInt32".
    void TransferReferenceData(int32_t& instanceID);
    // A "TypelessData" node with "size" and "data" ("UInt8"), then alignment.
    void TransferTypeless(int32_t& byteCount, const char* name, uint32_t metaFlags = 0);
    void TransferTypelessData(int32_t byteCount, void* data) {}

    // The root when no node is open yet; otherwise a child of the current node, which inherits the
    // current node's meta flags (except kAnyChildAlignsMask).
    void BeginField(const char* name, const char* typeName, const void* fieldAddress, uint32_t metaFlags);
    // Closes the current node and adds its byte size and child-aligns flag to its parent.
    void EndField();
    void BeginArrayField(const char* name, const char* typeName, const void* sizeAddress, uint32_t metaFlags);
    void EndArrayField();
    void SetFieldVersion(int version);
    void AlignStream();
    void SetCurrentByteSize(int32_t byteSize);

private:
    TypeTree& m_Root;
    TypeTree* m_Current;
    const uint8_t* m_ObjectAddress;
    int32_t m_ObjectSize;
    int32_t m_NextIndex;
};
