#include "Runtime/Misc/Player.h"

#include "Runtime/Math/Random.h"

// Placeholder bodies: replaced by the implementation of the application state.
int GetPlayerPause() { return 0; }
void SetPlayerPause(int) {}
bool GetRunInBackground() { return false; }
void SetRunInBackground(bool) {}
int GetTargetFrameRate() { return -1; }
void SetTargetFrameRate(int) {}
void SendApplicationFocus(bool) {}
void SendInitialPauseAndFocus() {}
int GetLevelCount() { return 0; }
int GetLoadedLevel() { return -1; }
std::string GetLoadedLevelName() { return std::string(); }
bool IsLoadingLevel() { return false; }
bool IsStreamedLevelAvailable(const std::string&) { return false; }
bool ResolveLevel(const std::string&, int, std::string&, std::string&, int&) { return false; }
void DontDestroyOnLoad(Object*) {}
void DontDestroyOnLoadIfPlaying(Object*) {}
void PlayerLoadLevel(int, const std::string&, const std::vector<int32_t>&) {}
void ResetPlayerLevelState() {}
XorshiftRandom& GetPhysicsRandomGenerator() { static XorshiftRandom r; return r; }
XorshiftRandom& GetParticleRandomGenerator(int) { static XorshiftRandom r; return r; }
void ResetRandomGenerators() {}
float SmoothStep(float from, float, float) { return from; }
