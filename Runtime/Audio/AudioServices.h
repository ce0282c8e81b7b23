#pragma once

// How the audio classes join the engine: their rows of the engine class list, and the audio
// manager's per-frame, fixed-step and pause entries in the player loop's and level services'
// seams. Whoever starts the engine provides the classes before RegisterEngineClasses and installs
// the services; main thread only.

// AudioManager (11), AudioBehaviour (180), AudioListener (81), AudioSource (82), AudioClip (83),
// AudioFilter (181) with its six filters (164, 165, 166, 168, 169, 170), AudioReverbZone (167).
bool ProvideAudioClasses();
void InstallAudioServices();
void RemoveAudioServices();
