#pragma once

// How the multiplayer classes join the engine: NetworkView (148) and NetworkManager (149). The
// manager's per-frame and quit hooks are reached through its manager-table slot. Whoever starts
// the engine calls this before RegisterEngineClasses; main thread only.
bool ProvideNetworkClasses();
