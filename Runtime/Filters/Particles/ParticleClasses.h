#pragma once

// Hands the particle classes (emitters, animator, collider, renderer) to the engine class list; call before
// RegisterEngineClasses. False when the list refused one.
bool ProvideParticleClasses();
