#include "Runtime/Export/NetworkRecordLayouts.h"

#include <cstddef>
#include <cstdint>

#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Network/NetworkViewID.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
struct NetworkRecordField
{
    const char* name;
    size_t offset;
};

struct NetworkRecordLayout
{
    const char* className;
    size_t size;
    NetworkRecordField fields[3];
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
    MonoClass* recordClass = mono_class_from_name(image, "QuarnEngine", layout.className);
    if (recordClass == nullptr)
    {
        ErrorString(FormatString("The engine assembly has no %s: it cannot cross to scripts", layout.className));
        return false;
    }
    for (const NetworkRecordField& field : layout.fields)
    {
        if (field.name == nullptr)
            break;
        MonoClassField* found = mono_class_get_field_from_name(recordClass, field.name);
        // A value type's field offset counts the header a boxed copy would have.
        const long offset = found != nullptr ? static_cast<long>(mono_field_get_offset(found)) -
                                                   static_cast<long>(kManagedObjectHeaderSize)
                                             : -1;
        if (offset != static_cast<long>(field.offset))
        {
            ErrorString(FormatString("The managed %s has %s at %ld, the engine expects %zu: it cannot cross to scripts",
                                     layout.className, field.name, offset, field.offset));
            return false;
        }
    }
    const int32_t size = mono_class_array_element_size(recordClass);
    if (size != static_cast<int32_t>(layout.size))
    {
        ErrorString(FormatString("The managed %s is %d bytes, the engine expects %zu: it cannot cross to scripts",
                                 layout.className, size, layout.size));
        return false;
    }
    return true;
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
        for (const NetworkRecordLayout& layout : kNetworkLayouts)
            s_NetworkMatches = MeasureNetworkRecord(image, layout) && s_NetworkMatches;
    }
    return s_NetworkMatches;
}
