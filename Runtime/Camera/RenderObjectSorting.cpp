/*
 * Provides the two comparison functors that order render passes before they are drawn. Both
 * compare the queue first and share CompareGrouping; the opaque order groups before it looks at
 * depth, the transparent order looks at depth before it groups. Entries refer to their records by
 * index, so the object array must stay in place while a sort runs.
 */
#include "Runtime/Camera/RenderObjectSorting.h"

#include "Runtime/Shaders/Material.h"

namespace
{
// -1, 0 or 1 for the grouping both orders share after their own leading keys: first pass, static
// batch, material slot (only outside static batches), material, pass index.
int CompareGrouping(const RenderObjectData& a, const RenderObjectData& b, uint32_t keyA, uint32_t keyB,
                    uint32_t firstPassBit)
{
    const bool firstA = (keyA & firstPassBit) != 0;
    const bool firstB = (keyB & firstPassBit) != 0;
    if (firstA != firstB)
        return firstA ? -1 : 1;
    // Keys are signed instance IDs and 0 means unbatched, so negative keys sort before unbatched
    // objects and positive ones after.
    if (a.staticBatchKey != b.staticBatchKey)
        return a.staticBatchKey < b.staticBatchKey ? -1 : 1;
    if (a.staticBatchKey == 0 && a.materialIndex != b.materialIndex)
        return a.materialIndex < b.materialIndex ? -1 : 1;
    if (a.material != b.material)
    {
        // Ordering by instance ID rather than by address keeps the result independent of where
        // materials lie in memory.
        const int32_t idA = a.material->GetInstanceID();
        const int32_t idB = b.material->GetInstanceID();
        if (idA != idB)
            return idA < idB ? -1 : 1;
    }
    const uint32_t passA = keyA & 0xFFu;
    const uint32_t passB = keyB & 0xFFu;
    if (passA != passB)
        return passA < passB ? -1 : 1;
    return 0;
}
} // namespace

bool OpaquePassLess::operator()(const RenderPassEntry& ea, const RenderPassEntry& eb) const
{
    const RenderObjectData& a = m_Objects[ea.objectIndex];
    const RenderObjectData& b = m_Objects[eb.objectIndex];
    if (a.queue != b.queue)
        return a.queue < b.queue;
    const int grouping = CompareGrouping(a, b, ea.key, eb.key, m_FirstPassBit);
    if (grouping != 0)
        return grouping < 0;
    // Nearer first: at distances 3 and 5 a perspective camera stores -9 and -25, and -9 wins.
    if (a.sortDepth != b.sortDepth)
        return a.sortDepth > b.sortDepth;
    // The index settles remaining ties, so an unstable sort still gives a repeatable order.
    return ea.objectIndex < eb.objectIndex;
}

bool TransparentPassLess::operator()(const RenderPassEntry& ea, const RenderPassEntry& eb) const
{
    const RenderObjectData& a = m_Objects[ea.objectIndex];
    const RenderObjectData& b = m_Objects[eb.objectIndex];
    if (a.queue != b.queue)
        return a.queue < b.queue;
    // The reverse of the opaque test: -25 is drawn before -9, so farther surfaces are already
    // there when nearer ones blend over them.
    if (a.sortDepth != b.sortDepth)
        return a.sortDepth < b.sortDepth;
    const int grouping = CompareGrouping(a, b, ea.key, eb.key, m_FirstPassBit);
    if (grouping != 0)
        return grouping < 0;
    return ea.objectIndex < eb.objectIndex;
}
