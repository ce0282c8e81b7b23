/*
 * Holds the shared infinity scalar and vector in one static object whose constructor records its
 * start-up slot.
 */
#include <limits>

#include "Runtime/Math/MathUtility.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/StaticInitOrder.h"

namespace
{
struct InfinityConstants
{
    float infinity;
    Vector3f infinityVector;

    InfinityConstants()
    {
        infinity = std::numeric_limits<float>::infinity();
        infinityVector = Vector3f(infinity, infinity, infinity);
        RecordStaticInit(kStaticInitInfinity);
    }
};

QUARN_STATIC_INIT(kStaticInitInfinity) InfinityConstants s_InfinityConstants;
}

// These alias the object's members, so a read before its constructor runs does not yet see
// infinity.
const float& kInfinity = s_InfinityConstants.infinity;
const Vector3f& kInfinityVector3f = s_InfinityConstants.infinityVector;
