/*
 * Expands the object-class implementation macro for the test classes inside their own namespace.
 */
#include "Tests/BaseClasses/ObjectTestSupport.h"

namespace objecttest
{
QUARN_IMPLEMENT_OBJECT_CLASS(TestComponent)
QUARN_IMPLEMENT_OBJECT_CLASS(TestLevelManager)
QUARN_IMPLEMENT_OBJECT_CLASS(TestGlobalManager)
QUARN_IMPLEMENT_OBJECT_CLASS(TestNamedAsset)
} // namespace objecttest
