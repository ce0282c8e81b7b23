#pragma once

// The abstract base of the audio source and the listener (class 180). Its subclasses join the
// audio manager themselves instead of a behaviour update list: the manager updates them once a
// frame and once a fixed step. No fields of its own.

#include "Runtime/BaseClasses/Behaviour.h"

class AudioBehaviour : public Behaviour
{
    QUARN_DECLARE_OBJECT_CLASS(AudioBehaviour, Behaviour)
public:
    AudioBehaviour(ObjectAllocator& allocator, ObjectCreationMode mode) : Behaviour(allocator, mode) {}
};
