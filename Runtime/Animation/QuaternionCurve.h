#pragma once

// A clip's rotation curve: the path of the animated transform, relative to the game object that
// plays the clip, and its keys. Stored as "curve", then "path"; the binding hash is not stored.

#include <string>

#include "Runtime/Animation/AnimationCurve.h"

struct QuaternionCurve
{
    static const char* GetTypeString() { return "QuaternionCurve"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(curve, "curve");
        transfer.Transfer(path, "path");
    }

    std::string path;
    AnimationCurveQuat curve;
    // 0 until the curve binding caches the hash of what the record drives; copied with the record.
    int32_t hash = 0;
};
