#pragma once

// What the animation binding needs of script components: the kind and byte offset of a serialized
// float or bool field inside the script instance, reached through fields of value type only, and
// the instance's memory as it lies at the moment of a write. The runtime's collector moves
// objects, so a binding keeps the offset and never an address inside the instance.
//
// Main thread only.

// Points the animation binding's script hooks here; the removal puts back none.
void InstallScriptFieldAnimationBinding();
void RemoveScriptFieldAnimationBinding();
