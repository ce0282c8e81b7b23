#pragma once

// Process-wide globals are constructed before main in this fixed order, across translation
// units, and destroyed in reverse at exit. Later globals may rely on earlier ones existing.
// Each global is declared `QUARN_STATIC_INIT(kStaticInit...) Type name;`. Other process-wide
// state is built on first use (function-local statics) and needs no slot.
enum StaticInitOrder
{
    kStaticInitRandom = 1,
    kStaticInitMatrixStacks,
    kStaticInitFrameAllocator,
    kStaticInitInstanceIDMap,
    kStaticInitClassRegistry,
    kStaticInitInstanceIDMapLock,
    kStaticInitGameManagerTable,
    kStaticInitDelayedCallPool,
    kStaticInitGpuProgramFactory,
    kStaticInitInputKeyNames,
    kStaticInitIdentityMatrix,
    kStaticInitInfinity,
    kStaticInitRequirementTables,
    kStaticInitGraphicsCaps,
    kStaticInitLogReentrancy,
    // One past the last slot; every slot before it names exactly one global.
    kStaticInitSlotEnd,
};

// Priorities below 101 are reserved for the C++ runtime.
#define QUARN_STATIC_INIT(order) __attribute__((init_priority(1000 + (order))))

// Each ordered global notes its slot as it is constructed, so tests can check the order.
// Constant-initialised: usable before any constructor has run.
void RecordStaticInit(StaticInitOrder order);
int GetStaticInitRecordCount();
StaticInitOrder GetStaticInitRecord(int index);
