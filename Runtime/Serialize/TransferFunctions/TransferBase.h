#pragma once

// What every transfer function shares: its options word, and the defaults of the operations that
// only some of them give meaning to. A class transfer routine calls, in declaration order and base
// class first:
//   transfer.Transfer(field, "m_Field", metaFlags)   a field of any serializable type
//   transfer.AlignStream()                           after bytes or runs of one- and two-byte fields
//   transfer.SetFieldVersion(n)                      first, when the class changed its layout
//   transfer.TransferTypeless(count, ...) then transfer.TransferTypelessData(count, bytes)
// References are fields of type PPtr<T>; holders of a bare instance ID use TransferPPtr
// (SerializeTraits.h). See TransferFunctions.h for binding a class's routine to Object.

#include <cstdint>

#include "Runtime/Serialize/TransferFunctions/ResourceImage.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"

class TransferBase
{
public:
    explicit TransferBase(uint32_t options) : m_Options(options) {}

    uint32_t GetOptions() const { return m_Options; }
    // References are in file form (m_FileID, m_PathID).
    bool NeedsInstanceIDRemapping() const { return (m_Options & kReferencesInFileForm) != 0; }
    // The data is big-endian: routines that read raw blocks swap them.
    bool ConvertEndianess() const { return (m_Options & kSwapEndianess) != 0; }

    // Only the converting reader meets old layouts; under every other transfer function a routine
    // takes its current-version path.
    void SetFieldVersion(int version) {}
    bool IsCurrentVersion() const { return true; }
    bool IsStoredVersion(int version) const { return false; }
    bool IsStoredVersionAtMost(int version) const { return false; }

    void AlignStream() {}
    // Only the binary readers take arrays from resource images.
    void SetActiveResourceImage(ResourceImageSlot slot) {}

    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return false; }

protected:
    uint32_t m_Options;
};
