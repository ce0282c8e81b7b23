#pragma once

// The list of every engine class this player knows. InitializeEngine runs RegisterEngineClasses
// before Object::BuildClassRegistry builds the records and the derived-from matrix.

#include <cstdint>

#include "Runtime/BaseClasses/BaseObject.h"

// Sets Object::ms_MaxClassID to 200 and records each listed class's lifecycle functions (its
// register function, and its initialise and clean-up functions where it has them). Classes whose
// subsystems are not part of this build are registered with their ID, name, base and abstract
// flag, with no factory and a size of 0: creating one logs an error and gives null.
void RegisterEngineClasses();

// Some engine classes are implemented in libraries above this one (Transform), which this
// library must not name. Their rows are listed by their records until the library that
// implements the class provides its functions here; whoever starts the engine does that before
// RegisterEngineClasses. False, with an error, for a class whose row takes no provided
// implementation, or without a register function.
bool ProvideEngineClassImplementation(int32_t classID, RegisterClassFunction registerFunction,
                                      InitializeClassFunction initializeFunction, CleanupClassFunction cleanupFunction);
