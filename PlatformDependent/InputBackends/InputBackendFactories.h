#pragma once

// Registers the two SDL back-ends under their names ("RawInput", "DirectInput") with the
// back-end selection, before the player calls InitializeInput.
void RegisterInputBackendFactories();
