#pragma once

// Stored forms of the value types a mesh holds that the transfer functions do not know yet: the
// bounding box ("AABB"), the four-byte colour ("ColorRGBA", whose bytes keep their order in files of
// either byte order) and the skin weights of one vertex (a 32-byte run of 4-byte values).

#include <cstring>

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/TransferFunctions/ByteSwap.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraitsMath.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"

template<>
struct SerializeTraits<AABB>
{
    static_assert(sizeof(AABB) == 6 * sizeof(float), "a box must be its six floats alone");
    static const char* GetTypeString() { return "AABB"; }
    template<class TransferFunction>
    static void Transfer(AABB& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.m_Center, "m_Center");
        transfer.Transfer(data.m_Extent, "m_Extent");
    }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsMemoryImage = true;
    static constexpr size_t kSwapUnitSize = sizeof(float);
    static constexpr bool kMayHoldReferences = false;
    static constexpr size_t kMinimumSerializedSize = sizeof(AABB);
    static constexpr uint32_t kNodeMetaFlags = 0;
};

// One "rgba" word whose bytes are the colour's in memory order. A swapped reader reverses the word
// as it reads any UInt32, so it is reversed back: colours read the same from either byte order.
// A write bound for a big-endian file (swapped afterwards by its type tree) reverses it ahead.
template<>
struct SerializeTraits<ColorRGBA32>
{
    static_assert(sizeof(ColorRGBA32) == 4, "a colour must be its four bytes");
    static const char* GetTypeString() { return "ColorRGBA"; }
    template<class TransferFunction>
    static void Transfer(ColorRGBA32& data, TransferFunction& transfer)
    {
        transfer.SetFieldVersion(2);
        // Little-endian assembly: the word's memory image is the colour's bytes r, g, b, a.
        uint32_t word = uint32_t(data.r) | uint32_t(data.g) << 8 | uint32_t(data.b) << 16 | uint32_t(data.a) << 24;
        if (transfer.IsWriting() && transfer.ConvertEndianess())
            SwapEndianBytes(word);
        transfer.Transfer(word, "rgba", kHideInEditorMask);
        if (transfer.IsReading())
        {
            if (transfer.ConvertEndianess())
                SwapEndianBytes(word);
            data = ColorRGBA32(static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
                               static_cast<uint8_t>(word >> 24));
        }
    }
    static constexpr bool kIsBasicType = false;
    // Arrays move as bytes, never swapped.
    static constexpr bool kIsMemoryImage = true;
    static constexpr size_t kSwapUnitSize = 1;
    static constexpr bool kMayHoldReferences = false;
    static constexpr size_t kMinimumSerializedSize = 4;
    static constexpr uint32_t kNodeMetaFlags = kMathValueNodeMetaFlags;
};

template<>
struct SerializeTraits<BoneInfluence>
{
    static_assert(sizeof(BoneInfluence) == 32, "skin weights must be four floats and four ints");
    static const char* GetTypeString() { return "BoneInfluence"; }
    template<class TransferFunction>
    static void Transfer(BoneInfluence& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsMemoryImage = true;
    static constexpr size_t kSwapUnitSize = 4;
    static constexpr bool kMayHoldReferences = false;
    static constexpr size_t kMinimumSerializedSize = sizeof(BoneInfluence);
    static constexpr uint32_t kNodeMetaFlags = 0;
};
