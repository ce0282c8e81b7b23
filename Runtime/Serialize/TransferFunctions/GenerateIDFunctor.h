#pragma once

// What reference remapping offers every reference to: the instance ID (0 for null) and the meta
// flags in force at the reference; the answer replaces the reference when the remapping writes
// back. Implemented by the remapping table and the dependency collector (TransferUtility) and by
// the collection of unused assets.

#include <cstdint>

class GenerateIDFunctor
{
public:
    virtual ~GenerateIDFunctor() {}
    virtual int32_t GenerateInstanceID(int32_t instanceID, uint32_t metaFlags) = 0;
};
