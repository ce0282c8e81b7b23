#pragma once

// A 32-bit layer mask (bit n = layer n), as cameras, lights and projectors store it: the type
// "BitField" of version 2 with the one child "m_Bits" ("UInt32").
//
// Masks of version 1 were written before layers 16-31 existed; a mask that saw the built-in
// layer 5 then meant "everything above it too", so such a mask reads with bits 16-31 set.

#include <cstdint>

#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"

struct BitField
{
    uint32_t m_Bits = 0;

    BitField() = default;
    explicit BitField(uint32_t bits) : m_Bits(bits) {}
};

template<>
struct SerializeTraits<BitField>
{
    static const char* GetTypeString() { return "BitField"; }
    template<class TransferFunction>
    static void Transfer(BitField& data, TransferFunction& transfer)
    {
        transfer.SetFieldVersion(2);
        transfer.Transfer(data.m_Bits, "m_Bits", kHideInEditorMask);
        if (!transfer.IsCurrentVersion() && (data.m_Bits & (1u << 5)) != 0)
            data.m_Bits |= 0xFFFF0000u;
    }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsMemoryImage = false;
    static constexpr size_t kSwapUnitSize = 0;
    static constexpr bool kMayHoldReferences = false;
    static constexpr size_t kMinimumSerializedSize = 4;
    static constexpr uint32_t kNodeMetaFlags = 0;
};
