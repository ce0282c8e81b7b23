#pragma once

// TimeManager and InputManager are rows of the engine class list that this library implements.
// Whoever starts the engine calls this before RegisterEngineClasses, so the rows register these
// classes instead of bare records. False, with an error, when a row does not take them.
bool ProvideInputClasses();
