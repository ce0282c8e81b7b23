#pragma once

// How the multiplayer classes join the engine: NetworkView (148), NetworkManager (149) and
// MasterServerInterface (155). The managers' per-frame and quit hooks are reached through their
// manager-table slots. Whoever starts the engine calls this before RegisterEngineClasses; main
// thread only.
bool ProvideNetworkClasses();
