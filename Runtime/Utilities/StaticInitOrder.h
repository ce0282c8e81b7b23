#pragma once

// Process-wide globals are constructed before main in this fixed order, across translation
// units, and destroyed in reverse at exit. Later globals may rely on earlier ones existing
// (the container node pools exist before the maps and lists that allocate from them).
// Each global is declared `QUARN_STATIC_INIT(kStaticInit...) Type name;`.
enum StaticInitOrder
{
    kStaticInitRandom = 1,
    kStaticInitMatrixStacks,
    kStaticInitNodePools,
    kStaticInitFrameAllocator,
    kStaticInitInstanceIDMap,
    kStaticInitClassRegistry,
    kStaticInitInstanceIDMapLock,
    kStaticInitGameManagerTable,
    kStaticInitDelayedCallPool,
    kStaticInitGpuProgramFactory,
    kStaticInitZeroRect,
    kStaticInitInputKeyNames,
    kStaticInitIdentityMatrix,
    kStaticInitInfinity,
    kStaticInitCacheCleanupThread,
    kStaticInitRequirementTables,
    kStaticInitKeepOnLoadSet,
    kStaticInitConverterMaps,
    kStaticInitGraphicsCaps,
    kStaticInitPlayerModule,
    kStaticInitLogReentrancy,
};

// Priorities below 101 are reserved for the C++ runtime.
#define QUARN_STATIC_INIT(order) __attribute__((init_priority(1000 + (order))))

// Each ordered global notes its slot as it is constructed, so tests can check the order.
// Constant-initialised: usable before any constructor has run.
void RecordStaticInit(StaticInitOrder order);
int GetStaticInitRecordCount();
StaticInitOrder GetStaticInitRecord(int index);
