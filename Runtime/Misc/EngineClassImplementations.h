#pragma once

// The engine class list (ClassRegistration.h) names every class of the player; the rows of classes
// implemented in libraries above the core take their functions from those libraries. This hands
// the player's implemented classes to their rows: the time and input managers, the settings
// managers, the delayed-call and notification managers, Transform, TextAsset, PreloadData and Texture.
// InitializeEngine calls it before RegisterEngineClasses; it may run again (a row takes the same
// functions).

// False, with an error per refusing row, when a row does not take its implementation.
bool ProvideEngineClassImplementations();
