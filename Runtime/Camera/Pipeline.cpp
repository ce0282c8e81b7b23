/*
 * Supplies the class registration code for Pipeline, which adds no fields.
 */
#include "Runtime/Camera/Pipeline.h"

QUARN_IMPLEMENT_OBJECT_CLASS(Pipeline)
