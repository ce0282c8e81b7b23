#pragma once

// A reference that holds the target's instance ID until its first use and the target's address
// from then on, so it costs one map lookup in its life. One pointer-wide word:
//   unresolved: instance ID OR 1 (instance IDs are even, bit 0 is free; the word 1 is the
//               unresolved null),
//   resolved:   the address of the object (bit 0 clear),
//   null:       0.
// A reference that resolved to null stays null even if its target is loaded later. Resolving
// belongs to the main thread; loaders only store IDs, which is why references read from files
// start unresolved.

#include <cstdint>

class Object;

class TaggedObjectPtr
{
public:
    TaggedObjectPtr() : m_Word(0) {}

    void SetObject(Object* object) { m_Word = reinterpret_cast<uintptr_t>(object); }
    void SetInstanceID(int32_t instanceID)
    {
        m_Word = static_cast<uintptr_t>(static_cast<uint32_t>(instanceID)) | 1u;
    }

    // Finds the target on the first call (map, then loading for positive IDs) and keeps the answer.
    Object* Resolve();
    // Resolve for a holder that casts what it gets: a target that is neither of class
    // expectedClassID nor derived from it (only corrupt data names one) is logged against the
    // holder and the reference is dropped for good, so the holder never treats a foreign object
    // as its own kind. Every reference the engine casts after resolving goes through here.
    Object* ResolveChecked(int32_t expectedClassID, const Object& holder, const char* fieldName);
    // Without resolving: the unresolved ID, the resolved object's ID, or 0 for null.
    int32_t GetInstanceID() const;

    bool IsResolved() const { return (m_Word & 1u) == 0; }
    // Null, or resolved to nothing.
    bool IsNull() const { return m_Word == 0; }
    uintptr_t GetWord() const { return m_Word; }

    // Serialized as the target's instance ID, like a PPtr; the holder names the field and its
    // "PPtr<...>" type (TransferWithTypeString). A read stores the ID unresolved, and so does a
    // remapping that changes it: the target is looked up on first use, where holders that check
    // the target's class do so. Nothing is resolved here, so loaders on any thread may read.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        if constexpr (TransferFunction::IsReading())
        {
            int32_t instanceID = 0;
            transfer.TransferReferenceData(instanceID);
            SetInstanceIDOrNull(instanceID);
        }
        else
        {
            const int32_t previous = GetInstanceID();
            int32_t instanceID = previous;
            transfer.TransferReferenceData(instanceID);
            if (instanceID != previous)
                SetInstanceIDOrNull(instanceID);
        }
    }

private:
    void SetInstanceIDOrNull(int32_t instanceID)
    {
        if (instanceID == 0)
            m_Word = 0;
        else
            SetInstanceID(instanceID);
    }

    uintptr_t m_Word;
};
