/*
 * Holds the storage for the runtime's function pointers and the tables that let a loader fill them
 * by index. The same macro lists are expanded three times, into the pointers, their names and
 * their addresses, so entry i of a name table always belongs to entry i of the matching slot
 * table. A loader reads a name, resolves it and writes the result through the slot getter;
 * clearing runs over the same address tables. The required and the optional entries are kept in
 * separate tables, each with its own index starting at 0.
 */
#include "Runtime/Mono/MonoEntryPoints.h"

#define QUARN_DEFINE_MONO_SLOT(result, name, parameters) result(*name) parameters = nullptr;
// Each entry becomes one global pointer set to a constant null. That happens in static
// initialization, before any constructor of a global object runs, so even such early code reads
// null and not garbage.
QUARN_MONO_ENTRY_POINTS(QUARN_DEFINE_MONO_SLOT)
QUARN_MONO_WRITE_BARRIER_ENTRY_POINTS(QUARN_DEFINE_MONO_SLOT)
QUARN_MONO_OPTIONAL_ENTRY_POINTS(QUARN_DEFINE_MONO_SLOT)
#undef QUARN_DEFINE_MONO_SLOT

const char* const kMonoEntryPointNames[kMonoResolvedEntryPointCount] = {
#define QUARN_MONO_SLOT_NAME(result, name, parameters) #name,
    QUARN_MONO_ENTRY_POINTS(QUARN_MONO_SLOT_NAME)
    QUARN_MONO_WRITE_BARRIER_ENTRY_POINTS(QUARN_MONO_SLOT_NAME)
};
// Reuses the name macro from the table above, which is why the #undef comes only after this one.
// The order must stay that of the optional list, since kOptionalSlots is matched to it by index.
const char* const kMonoOptionalEntryPointNames[kMonoOptionalEntryPointCount] = {
    QUARN_MONO_OPTIONAL_ENTRY_POINTS(QUARN_MONO_SLOT_NAME)
#undef QUARN_MONO_SLOT_NAME
};

namespace
{
// Every slot has its own function pointer type; the cast to void** lets one loop fill or clear
// them all. The type check is lost with it, so the compiler can't notice an address stored in the
// wrong slot.
void** const kSlots[kMonoResolvedEntryPointCount] = {
#define QUARN_MONO_SLOT_ADDRESS(result, name, parameters) reinterpret_cast<void**>(&name),
    QUARN_MONO_ENTRY_POINTS(QUARN_MONO_SLOT_ADDRESS)
    QUARN_MONO_WRITE_BARRIER_ENTRY_POINTS(QUARN_MONO_SLOT_ADDRESS)
};
// The array sizes are given explicitly. Too many list entries for the count fail to compile, but
// too few compile and leave null addresses at the end, which ClearMonoEntryPoints would then write
// through.
void** const kOptionalSlots[kMonoOptionalEntryPointCount] = {
    QUARN_MONO_OPTIONAL_ENTRY_POINTS(QUARN_MONO_SLOT_ADDRESS)
#undef QUARN_MONO_SLOT_ADDRESS
};
} // namespace

// Index 0 is mono_thread_suspend_all_other_threads, 154 is g_free, and 155 to 157 are the write
// barriers. From 158 on, and below 0, the result is null.
void** GetMonoEntryPointSlot(int index)
{
    if (index < 0 || index >= kMonoResolvedEntryPointCount)
        return nullptr;
    // Returns the address of the pointer, not the function: the caller writes the resolved symbol
    // through it.
    return kSlots[index];
}

// Counts from 0 again and doesn't continue the required indices: 0 to 10 are valid here. A
// non-null result says that the slot exists, not that the library filled it.
void** GetMonoOptionalEntryPointSlot(int index)
{
    if (index < 0 || index >= kMonoOptionalEntryPointCount)
        return nullptr;
    return kOptionalSlots[index];
}

// Puts the table back to its state before loading. g_free is among the slots cleared, so
// AreMonoEntryPointsLoaded answers false afterwards. It only resets pointers and doesn't unload
// the library.
void ClearMonoEntryPoints()
{
    for (void** slot : kSlots)
        *slot = nullptr;
    for (void** slot : kOptionalSlots)
        *slot = nullptr;
}

bool AreMonoEntryPointsLoaded()
{
    // One slot stands for the whole table, which keeps the test cheap but means that the other
    // slots aren't looked at. The answer is good only as long as no partly filled table is left
    // behind with g_free set. It says nothing about the optional slots, which need their own null
    // checks.
    return g_free != nullptr;
}
