/*
 * Applies the object class implementation macro to EditorExtension, a non-abstract class.
 */
#include "Runtime/BaseClasses/EditorExtension.h"

QUARN_IMPLEMENT_OBJECT_CLASS(EditorExtension)
