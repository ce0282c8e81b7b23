/*
 * Runs an object's own transfer routines with different transfer types to turn it into bytes, fill
 * it from bytes, describe its layout or visit its references. Copying chains the two byte
 * functions through a temporary vector, so both halves use the same options. The two reference
 * walks share one mechanism: a functor receives an instance ID with its meta flags and returns the
 * ID to use. One functor substitutes IDs; the other returns them unchanged, records them and
 * queues the objects for a later walk.
 */
#include "Runtime/Serialize/TransferUtility.h"

#include <algorithm>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/TransferFunctions/MemoryStreamCacher.h"
#include "Runtime/Serialize/TransferFunctions/PersistentReferenceMapper.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

void WriteObjectToVector(Object& object, std::vector<uint8_t>& bytes, uint32_t options)
{
    bytes.clear();
    MemoryStreamCacher cacher(bytes);
    BinaryWriteTransfer transfer(options);
    transfer.GetCache().Init(cacher);
    object.TransferBinaryWrite(transfer);
    const size_t written = transfer.GetCache().GetPosition();
    // The left operand runs first, so the vector's size is compared only once CompleteWriting has
    // succeeded.
    if (!transfer.GetCache().CompleteWriting() || written != bytes.size())
        ErrorString("Error while writing serialized data.");
}

void ReadObjectFromVector(Object& object, const std::vector<uint8_t>& bytes, uint32_t options)
{
    MemoryStreamCacher cacher(bytes);
    BinaryReadTransfer transfer(options);
    transfer.GetCache().Init(cacher, 0, bytes.size());
    object.TransferBinaryRead(transfer);
    if (transfer.GetCache().End() > bytes.size())
        ErrorString("Error while reading serialized data.");
}

void CopyObjectState(Object& source, Object& destination)
{
    std::vector<uint8_t> bytes;
    WriteObjectToVector(source, bytes, 0);
    ReadObjectFromVector(destination, bytes, 0);
    // Both calls come after the read so that they see the copied fields.
    destination.ResetAfterCopy();
    destination.AwakeAfterLoad(kAwakeCreatedAtRunTime);
}

void GenerateTypeTree(Object& object, TypeTree& tree, uint32_t options)
{
    tree.Reset();
    const ClassRTTI* rtti = LookupClassRTTI(object.GetClassIDOfInstance());
    TypeTreeBuildTransfer transfer(tree, options, &object, rtti != nullptr ? rtti->size : 0);
    object.TransferTypeTreeBuild(transfer);
}

namespace
{
class RemapFunctor : public GenerateIDFunctor
{
public:
    RemapFunctor(const InstanceIDRemapTable& table, uint32_t options) : m_Table(table), m_Options(options) {}

    // The order of the tests is their precedence. With the table entry (10, 50), ID 10 becomes 50,
    // but a reference flagged to be kept returns 10 before the table is consulted.
    int32_t GenerateInstanceID(int32_t instanceID, uint32_t metaFlags) override
    {
        if ((metaFlags & kClearReferenceWhenAskedMask) != 0 && (m_Options & kRemapClearsFlaggedReferences) != 0)
            return 0;
        if ((metaFlags & kKeepReferenceWhenRemappingMask) != 0)
            return instanceID;
        // The binary search relies on the table being sorted by source ID. It stops at the first
        // entry not below the ID, so the equality test is needed: with sources 10 and 20, a search
        // for 15 lands on 20.
        InstanceIDRemapTable::const_iterator found =
            std::lower_bound(m_Table.begin(), m_Table.end(), instanceID,
                             [](const std::pair<int32_t, int32_t>& entry, int32_t id) { return entry.first < id; });
        if (found != m_Table.end() && found->first == instanceID)
            return found->second;
        if ((metaFlags & kClearUnmappedReferenceMask) != 0)
            return 0;
        if ((m_Options & kReferencesInFileForm) != 0)
        {
            PersistentReferenceMapper* mapper = GetPersistentReferenceMapper();
            // Without a mapper no ID can be confirmed as belonging to a file, so the reference is
            // cleared.
            if (mapper == nullptr || !mapper->IsInstanceIDInFile(instanceID))
                return 0;
        }
        return instanceID;
    }

private:
    // Held by reference: the table must outlive the functor.
    const InstanceIDRemapTable& m_Table;
    uint32_t m_Options;
};

// Follows references flagged 0x40. Objects found are queued rather than walked from inside the
// walk, so a long chain of references costs no stack depth.
class CollectFunctor : public GenerateIDFunctor
{
public:
    explicit CollectFunctor(std::set<int32_t>& instanceIDs) : m_InstanceIDs(instanceIDs) {}

    int32_t GenerateInstanceID(int32_t instanceID, uint32_t metaFlags) override
    {
        if ((metaFlags & kCollectReferenceMask) == 0 || instanceID == 0)
            return instanceID;
        Object* object = FindObjectByInstanceID(instanceID);
        if (object == nullptr)
            object = LoadObjectForInstanceID(instanceID);
        if (object == nullptr)
            return instanceID;
        // Only a newly inserted ID is queued, which ends cycles. An ID already in the caller's set
        // is not walked, and that includes the starting object.
        if (m_InstanceIDs.insert(instanceID).second)
            m_Pending.push_back(instanceID);
        return instanceID;
    }

    void WalkPending()
    {
        while (!m_Pending.empty())
        {
            const int32_t instanceID = m_Pending.back();
            // The entry is removed before the walk because the walk calls GenerateInstanceID,
            // which may push onto the same vector.
            m_Pending.pop_back();
            Object* object = FindObjectByInstanceID(instanceID);
            if (object == nullptr)
                continue;
            RemapReferencesTransfer transfer(*this, 0, false);
            object->TransferRemapReferences(transfer);
        }
    }

private:
    std::set<int32_t>& m_InstanceIDs;
    std::vector<int32_t> m_Pending;
};
} // namespace

void RemapObjectReferences(Object& object, const InstanceIDRemapTable& remapTable, uint32_t options)
{
    RemapFunctor functor(remapTable, options);
    RemapReferencesTransfer transfer(functor, options, true);
    object.TransferRemapReferences(transfer);
}

void CollectReferencedObjects(Object& object, std::set<int32_t>& instanceIDs)
{
    CollectFunctor functor(instanceIDs);
    // The starting object is passed in as if a flagged reference had reached it, so the same code
    // records and queues it.
    functor.GenerateInstanceID(object.GetInstanceID(), kCollectReferenceMask);
    functor.WalkPending();
}
