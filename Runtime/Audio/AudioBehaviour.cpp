/*
 * Defines what the header's class declaration macro leaves open, as an abstract class.
 */
#include "Runtime/Audio/AudioBehaviour.h"

QUARN_IMPLEMENT_ABSTRACT_OBJECT_CLASS(AudioBehaviour)
