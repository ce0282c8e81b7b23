#pragma once

// The settings managers (BuildSettings, PlayerSettings, QualitySettings, ResourceManager) are
// rows of the engine class list that this library implements. Whoever starts the engine calls
// this before RegisterEngineClasses, so the rows register these classes instead of bare records.
// PlayerSettings' row also takes its initialise function, which registers the older names of its
// fields with the converting reader.

// False, with an error, when a row does not take the implementation.
bool ProvideSettingsManagerClasses();
