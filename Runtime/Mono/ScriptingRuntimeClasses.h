#pragma once

// The scripting runtime's engine classes (MonoBehaviour 114, MonoScript 115, MonoManager 116)
// are rows of the engine class list that this library implements. Whoever starts
// the engine calls this before InitializeEngine registers the classes, so those rows register
// these implementations instead of bare records. Calling it again changes nothing.

// False, with an error, when a row does not take its implementation.
bool ProvideScriptingRuntimeClasses();
