#include "Runtime/BaseClasses/GameObject.h"

QUARN_IMPLEMENT_OBJECT_CLASS(Component)
QUARN_IMPLEMENT_OBJECT_CLASS(GameObject)
