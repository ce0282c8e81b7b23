// The order of the process-wide globals, checked in an executable that links every library that
// declares one (a library's global is only constructed when its translation unit is linked).

#include <gtest/gtest.h>

#include <map>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/MatrixStack/MatrixStack.h"
#include "Runtime/Input/KeyCode.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/ComponentRequirement.h"
#include "Runtime/Utilities/GlobalAllocators.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StaticInitOrder.h"

namespace
{
template <typename Function>
const void* AddressOf(Function* function)
{
    return reinterpret_cast<const void*>(function);
}

// Each slot with something of its global's translation unit, so the linker keeps the global.
struct SlotGlobal
{
    StaticInitOrder slot;
    const void* anchor;
};

TEST(StaticInitOrderTest, EverySlotNamesOneGlobalConstructedOnceInSlotOrder)
{
    const SlotGlobal globals[] = {
        {kStaticInitRandom, &GetScriptingRandom()},
        {kStaticInitMatrixStacks, &GetWorldMatrixStack()},
        {kStaticInitFrameAllocator, &GetFrameAllocator()},
        {kStaticInitInstanceIDMap, &GetInstanceIDMap()},
        {kStaticInitClassRegistry, AddressOf(&ClassNameToID)},
        {kStaticInitInstanceIDMapLock, &GetInstanceIDMap()},
        {kStaticInitGameManagerTable, AddressOf(&GetGameManager)},
        {kStaticInitDelayedCallPool, &GetDelayedCallPool()},
        {kStaticInitGpuProgramFactory, AddressOf(&GetGpuProgramCacheStats)},
        {kStaticInitInputKeyNames, AddressOf(&KeyCodeFromName)},
        {kStaticInitIdentityMatrix, &Matrix4x4f::identity},
        {kStaticInitInfinity, &kInfinityVector3f},
        {kStaticInitRequirementTables, AddressOf(&GetRequiredComponents)},
        {kStaticInitGraphicsCaps, &gGraphicsCaps},
        {kStaticInitLogReentrancy, AddressOf(&LogMessage)},
    };
    std::map<int, int> constructions;
    for (int i = 0; i < GetStaticInitRecordCount(); ++i)
        ++constructions[GetStaticInitRecord(i)];
    for (const SlotGlobal& global : globals)
        EXPECT_NE(nullptr, global.anchor) << "slot " << global.slot;

    // A slot that no global takes would be a start-up step that never happens.
    for (int slot = kStaticInitRandom; slot < kStaticInitSlotEnd; ++slot)
        EXPECT_EQ(1, constructions[slot]) << "slot " << slot << " constructed that many times";
    EXPECT_EQ(static_cast<int>(sizeof(globals) / sizeof(globals[0])), kStaticInitSlotEnd - kStaticInitRandom);
    for (int i = 1; i < GetStaticInitRecordCount(); ++i)
        EXPECT_GT(GetStaticInitRecord(i), GetStaticInitRecord(i - 1)) << "record " << i;
}
} // namespace
