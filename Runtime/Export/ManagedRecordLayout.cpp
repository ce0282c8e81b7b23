/*
 * Compares a managed struct with the engine's record before its bytes are copied across: first the
 * class, then each listed field's offset, then the total size. The first mismatch logs an error
 * and ends the check.
 */
#include "Runtime/Export/ManagedRecordLayout.h"

#include <cstdint>

#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

bool ManagedRecordLayoutMatches(MonoImage* image, const char* className, size_t size, const ManagedRecordField* fields,
                                size_t fieldCount)
{
    MonoClass* recordClass = mono_class_from_name(image, "QuarnEngine", className);
    if (recordClass == nullptr)
    {
        ErrorString(FormatString("The engine assembly has no %s: it cannot cross to scripts", className));
        return false;
    }
    for (size_t index = 0; index < fieldCount; ++index)
    {
        const ManagedRecordField& field = fields[index];
        // A null name ends the list early, so a table may be longer than the fields it describes.
        if (field.name == nullptr)
            break;
        MonoClassField* found = mono_class_get_field_from_name(recordClass, field.name);
        // A value type's field offset counts the header a boxed copy would have.
        const long offset = found != nullptr ? static_cast<long>(mono_field_get_offset(found)) -
                                                   static_cast<long>(kManagedObjectHeaderSize)
                                             : -1;
        // With a 16-byte header, a field reported at 24 is compared as 8. A missing field arrives
        // as -1 and fails here too, so the message shows -1 for it.
        if (offset != static_cast<long>(field.offset))
        {
            ErrorString(FormatString("The managed %s has %s at %ld, the engine expects %zu: it cannot cross to scripts",
                                     className, field.name, offset, field.offset));
            return false;
        }
    }
    // The size is checked as well because an additional managed field at the end would leave the
    // listed offsets unchanged.
    const int32_t managedSize = mono_class_array_element_size(recordClass);
    if (managedSize != static_cast<int32_t>(size))
    {
        ErrorString(FormatString("The managed %s is %d bytes, the engine expects %zu: it cannot cross to scripts",
                                 className, managedSize, size));
        return false;
    }
    return true;
}
