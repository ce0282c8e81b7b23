/*
 * Compares a table of three managed structs with the engine's sizes and field offsets, and stores
 * one combined answer together with the image it was measured on, so that the comparison runs
 * again only when the image changes.
 */
#include "Runtime/Export/NetworkRecordLayouts.h"

#include <cstddef>
#include <cstdint>

#include "Runtime/Export/ManagedRecordLayout.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Network/NetworkViewID.h"

namespace
{
struct NetworkRecordLayout
{
    const char* className;
    size_t size;
    // A shorter list leaves the remaining entries zeroed: NetworkPlayer fills one, yet all three
    // are passed on.
    ManagedRecordField fields[3];
};

// The engine's forms: the player ID; prefix, ID and type; time, sender and view ID.
const NetworkRecordLayout kNetworkLayouts[] = {
    {"NetworkPlayer", sizeof(int32_t), {{"index", 0}}},
    {"NetworkViewID", sizeof(NetworkViewID), {{"a", 0}, {"b", 4}, {"c", 8}}},
    {"NetworkMessageInfo", 24, {{"m_TimeStamp", 0}, {"m_Sender", 8}, {"m_ViewID", 12}}},
};
static_assert(sizeof(NetworkViewID) == 12, "a view ID crosses as three 32-bit fields");

bool MeasureNetworkRecord(MonoImage* image, const NetworkRecordLayout& layout)
{
    return ManagedRecordLayoutMatches(image, layout.className, layout.size, layout.fields,
                                      sizeof(layout.fields) / sizeof(layout.fields[0]));
}

MonoImage* s_NetworkMeasuredImage = nullptr;
bool s_NetworkMatches = false;
} // namespace

bool NetworkRecordLayoutsMatch()
{
    MonoManager* manager = GetMonoManager();
    MonoImage* image = manager != nullptr ? manager->GetAssemblyImage(0) : nullptr;
    if (image == nullptr)
        return false;
    if (s_NetworkMeasuredImage != image)
    {
        s_NetworkMeasuredImage = image;
        s_NetworkMatches = true;
        // Measuring comes first in the &&, so a mismatch in one struct does not keep the later
        // ones from being measured.
        for (const NetworkRecordLayout& layout : kNetworkLayouts)
            s_NetworkMatches = MeasureNetworkRecord(image, layout) && s_NetworkMatches;
    }
    return s_NetworkMatches;
}
