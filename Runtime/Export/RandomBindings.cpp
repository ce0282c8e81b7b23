// The Random members: the script-facing xorshift generator. The draw order of every member is
// part of its contract (a script that sets a seed replays the same numbers), so each member draws
// exactly as the generator's helpers do.

#include "Runtime/ExportGenerated/StandalonePlayer/BaseClassBindings.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Math/Vector2.h"

int32_t Random_get_seed()
{
    return static_cast<int32_t>(GetScriptingRandom().GetSeed());
}

void Random_set_seed(int32_t value)
{
    GetScriptingRandom().SetSeed(static_cast<uint32_t>(value));
}

Vector3f Random_get_insideUnitSphere()
{
    return RandomInsideUnitSphere(GetScriptingRandom());
}

Vector2f Random_GetRandomUnitCircle()
{
    return RandomInsideUnitCircle(GetScriptingRandom());
}

Vector3f Random_get_onUnitSphere()
{
    return RandomOnUnitSphere(GetScriptingRandom());
}

Quaternionf Random_get_rotation()
{
    return RandomRotation(GetScriptingRandom());
}
