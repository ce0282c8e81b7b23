#pragma once

// Bit-packed item arrays: a run of small unsigned integers, each in the same number of bits, with
// no gaps. Item i occupies stream bits [i * b, (i + 1) * b); stream bit k is bit k % 8 of byte
// k / 8, least significant bit first. Three forms share the stream and the stored type name
// "PackedBitVector":
//   PackedIntVector    unsigned integers in the bit length of the largest one
//   PackedFloatVector  floats quantised between their smallest and largest value
//   PackedQuatVector   unit quaternions in 32 bits each
// Compressed meshes and compressed rotation curves are built from them. The bytes are the same in
// files of either byte order: readers swap the counts and floats, never the data.
//
// Packing replaces the whole contents. Unpacking trusts nothing: a vector whose bytes cannot hold
// its items (IsConsistent false) unpacks nothing, so a reader of untrusted data checks first and
// drops what does not fit.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"

// The number of bytes that items of bitSize bits fill, rounded up; 64-bit so no count overflows.
uint64_t PackedBitVectorByteCount(uint64_t itemCount, uint32_t bitSize);

class PackedIntVector
{
public:
    static const char* GetTypeString() { return "PackedBitVector"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_NumItems, "m_NumItems");
        transfer.Transfer(m_Data, "m_Data");
        transfer.AlignStream();
        transfer.Transfer(m_BitSize, "m_BitSize");
        transfer.AlignStream();
    }

    // Bit size: the bit length of the largest value (0 when every value is 0).
    void PackInts(const uint16_t* values, int count);
    void PackInts(const uint32_t* values, int count);
    // Writes all m_NumItems items; out has room for them. 16-bit outputs keep the low 16 bits.
    void UnpackInts(uint16_t* out) const;
    void UnpackInts(uint32_t* out) const;

    // The bit size is at most 32 and the bytes hold every item.
    bool IsConsistent() const;
    // The largest item (0 without items); the vector must be consistent.
    uint32_t GetLargestItem() const;

    uint32_t m_NumItems = 0;
    uint8_t m_BitSize = 0;
    std::vector<uint8_t> m_Data;
};

class PackedFloatVector
{
public:
    static const char* GetTypeString() { return "PackedBitVector"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_NumItems, "m_NumItems");
        transfer.Transfer(m_Range, "m_Range");
        transfer.Transfer(m_Start, "m_Start");
        transfer.Transfer(m_Data, "m_Data");
        transfer.AlignStream();
        transfer.Transfer(m_BitSize, "m_BitSize");
        transfer.AlignStream();
    }

    // Quantises the values between their smallest and largest into bitSize bits. With
    // adjustBitSize the size follows log2 of the range, so the step stays about 2^-bitSize units
    // whatever the range. The size used is always within 0..32.
    void PackFloats(const float* values, int count, int bitSize, bool adjustBitSize);
    // Writes count items from startItem into out[0 .. count - 1]; count -1 means every item from
    // startItem. Returns the number written: 0 when the range passes the items or the vector is
    // inconsistent.
    int UnpackFloats(float* out, int startItem, int count) const;

    bool IsConsistent() const;

    uint32_t m_NumItems = 0;
    float m_Range = 0.0f;
    float m_Start = 0.0f;
    uint8_t m_BitSize = 0;
    std::vector<uint8_t> m_Data;
};

class PackedQuatVector
{
public:
    static const char* GetTypeString() { return "PackedBitVector"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_NumItems, "m_NumItems");
        transfer.Transfer(m_Data, "m_Data");
        transfer.AlignStream();
        // The stored layout has a second alignment point here, which never pads.
        transfer.AlignStream();
    }

    // Each quaternion: 3 flag bits (index of the largest component, +4 when it is negative), then
    // the other three components in 9 bits (the one after the largest, cyclically) or 10 bits.
    void PackQuats(const Quaternionf* values, int count);
    // Writes all m_NumItems quaternions; out has room for them. The largest component is rebuilt
    // from the others, and is 0 when they already reach unit length.
    void UnpackQuats(Quaternionf* out) const;

    bool IsConsistent() const;

    uint32_t m_NumItems = 0;
    std::vector<uint8_t> m_Data;
};
