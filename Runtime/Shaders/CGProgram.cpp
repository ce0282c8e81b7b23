/*
 * A text asset class that hands its construction straight to TextAsset.
 */
#include "Runtime/Shaders/CGProgram.h"

QUARN_IMPLEMENT_OBJECT_CLASS(CGProgram)

CGProgram::CGProgram(ObjectAllocator& allocator, ObjectCreationMode mode) : TextAsset(allocator, mode)
{
}
