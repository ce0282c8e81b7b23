#pragma once

// The list of every engine class this player knows. InitializeEngine runs RegisterEngineClasses
// before Object::BuildClassRegistry builds the records and the derived-from matrix.

// Sets Object::ms_MaxClassID to 200 and records each listed class's lifecycle functions (its
// register function, and its initialise and clean-up functions where it has them). Classes whose
// subsystems are not part of this build are registered with their ID, name, base and abstract
// flag, with no factory and a size of 0: creating one logs an error and gives null.
void RegisterEngineClasses();
