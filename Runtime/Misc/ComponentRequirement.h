#pragma once

// Which components need which others on the same game object, and which may occur more than once.
//
// A rule "class D requires class R" holds for D and for every class derived from D (abstract ones
// included), so every renderer, collider, joint and GUI element inherits its base's rule. A class
// may occur more than once on a game object only when its exact class ID is one of the few in the
// multiple-instances table; a derived class does not inherit that permission.
//
// Both tables are a process-wide global that starts empty and is built from the class registry on
// the first query, so the registry must be complete by then. Main thread only.

#include <cstdint>
#include <vector>

// The class IDs the class requires, ascending; empty when it requires none. The reference is valid
// until the tables are invalidated.
const std::vector<int32_t>& GetRequiredComponents(int32_t classID);

// Whether a game object may carry more than one component of exactly this class.
bool AllowsMultipleComponentsOfClass(int32_t classID);

// Forgets both tables; the next query builds them again. For whoever rebuilds the class registry
// (engine restart, tests), since the rules reach derived classes through the registry.
void InvalidateComponentRequirementTables();
