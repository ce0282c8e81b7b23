#pragma once

// One event of a clip: a script function called by name, with its arguments, when playback passes
// the event's time. Stored in the clip's event list in this field order.

#include <cstdint>
#include <string>

#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"

class AnimationState;

struct AnimationEvent
{
    static const char* GetTypeString() { return "AnimationEvent"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(time, "time");
        transfer.Transfer(functionName, "functionName");
        transfer.Transfer(data, "data");
        TransferPPtr(transfer, objectReferenceParameter, "objectReferenceParameter", "PPtr<Object>");
        transfer.Transfer(floatParameter, "floatParameter");
        transfer.TransferWithTypeString(intParameter, "intParameter", "int");
        transfer.TransferWithTypeString(messageOptions, "messageOptions", "int");
    }

    float time = 0.0f;
    std::string functionName;
    std::string data;
    // Instance ID of any object, 0 for none.
    int32_t objectReferenceParameter = 0;
    float floatParameter = 0.0f;
    int32_t intParameter = 0;
    int32_t messageOptions = 0;
    // The state that sends the event, set only while it is delivered to a method that takes the
    // event itself; never stored.
    AnimationState* animationState = nullptr;
};
