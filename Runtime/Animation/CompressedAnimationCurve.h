#pragma once

// The compressed form of one rotation curve, as clips with compression on store them: key times in
// hundredths of a second (each key's step minus the previous key's), key values as 32-bit
// quaternions, and slopes as 6-bit floats (the in-slopes, or the in-slopes then the out-slopes
// when any key's differ). Wrap modes and the path are kept as they are.
//
// A record read from a file is checked before it is unpacked: its item counts must agree (n
// times, n values, 4n or 8n slopes) and every packed vector must hold its items.

#include <string>

#include "Runtime/Animation/QuaternionCurve.h"
#include "Runtime/Serialize/TransferFunctions/PackedBitVector.h"

class CompressedAnimationCurve
{
public:
    static const char* GetTypeString() { return "CompressedAnimationCurve"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Path, "m_Path");
        transfer.Transfer(m_Times, "m_Times");
        transfer.Transfer(m_Values, "m_Values");
        transfer.Transfer(m_Slopes, "m_Slopes");
        transfer.TransferWithTypeString(m_PreInfinity, "m_PreInfinity", "int");
        transfer.TransferWithTypeString(m_PostInfinity, "m_PostInfinity", "int");
    }

    // Fills this record, which is freshly made, from the curve.
    void CompressQuaternionCurve(const QuaternionCurve& curve);
    // Fills out's keys, wrap modes and path. A record that fails IsValid gives no keys (the wrap
    // modes and the path are still taken) and answers false; the caller reports it.
    bool DecompressQuaternionCurve(QuaternionCurve& out) const;

    // Times relative to the smallest key time when that is below 0, else to 0, in hundredths of a
    // second truncated toward zero; a time already on a step as unpacking gives it keeps that step,
    // so packing unpacked times again changes none.
    void PackTimes(const AnimationCurveQuat& curve);
    // Resizes out's keys to the number of time items and sets their times; false (out unchanged)
    // when the times cannot be unpacked, or are items of 0 bits for more keys than the record
    // stores values for.
    bool UnpackTimes(AnimationCurveQuat& out) const;

    // The counts agree and every vector's bytes hold its items.
    bool IsValid() const;

    PackedIntVector m_Times;
    PackedQuatVector m_Values;
    PackedFloatVector m_Slopes;
    int32_t m_PreInfinity = 0;
    int32_t m_PostInfinity = 0;
    std::string m_Path;
};
