#pragma once

// Material and ScriptMapper are rows of the engine class list that this library implements.
// Whoever starts the engine calls this (with ProvideShaderClasses, Shader.h) before
// RegisterEngineClasses, so the rows register these classes instead of bare records.

// False, with an error, when a row does not take the implementation.
bool ProvideMaterialClasses();
