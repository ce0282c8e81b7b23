/*
 * Builds view IDs and converts them to and from a compact bit form of 16 or 32 bits. The first bit
 * chooses the length, and a further bit tells allocated IDs from scene IDs. Write picks the
 * shortest form that fits, and Read must take the fields in exactly the same order and widths, so
 * the two change together.
 */
#include "Runtime/Network/NetworkViewID.h"

#include "External/NetworkPeer/NetworkBitStream.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TextUtility.h"

namespace
{
// Bit fields are written from the value's bytes in memory order, least significant first.
void WriteViewIDField(NetworkBitStream& stream, uint32_t value, int bitCount)
{
    // Split with shifts, so the byte order does not depend on the machine.
    uint8_t bytes[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
    stream.WriteBitField(bytes, bitCount);
}

bool ReadViewIDField(NetworkBitStream& stream, uint32_t& value, int bitCount)
{
    // Zeroed because a field may be narrower than 32 bits: a 10-bit read fills at most two bytes
    // and the rest must count as 0.
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (!stream.ReadBitField(bytes, bitCount))
        return false;
    value = (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) | ((uint32_t)bytes[3] << 24);
    return true;
}
} // namespace

NetworkViewID NetworkViewID::MakeSceneID(uint32_t id, int32_t levelPrefix)
{
    NetworkViewID result;
    result.m_ID = id;
    result.m_LevelPrefix = levelPrefix;
    result.m_Type = kSceneID;
    return result;
}

NetworkViewID NetworkViewID::MakeAllocatedID(uint32_t id)
{
    NetworkViewID result;
    // The prefix stays 0. It takes part in operator==, so allocated IDs with equal numbers compare
    // equal.
    result.m_ID = id;
    result.m_Type = kAllocatedID;
    return result;
}

std::string NetworkViewID::ToString() const
{
    if (m_Type == kSceneID)
        return FormatString("SceneID: %d Level Prefix: %d", (int)m_ID, (int)m_LevelPrefix);
    return FormatString("AllocatedID: %d", (int)m_ID);
}

bool NetworkViewID::HasCompactForm() const
{
    // The lower bound matters because the prefix is signed and is cast to unsigned when written.
    if (m_Type == kSceneID)
        return m_ID <= kMaxSceneViewID && m_LevelPrefix >= 0 && m_LevelPrefix <= kMaxSceneViewLevelPrefix;
    return m_Type == kAllocatedID && m_ID <= kMaxAllocatedViewID;
}

bool NetworkViewID::Write(NetworkBitStream& stream) const
{
    if (!HasCompactForm())
    {
        ErrorString(FormatString("The view ID %s is outside the range that can be sent; the message is not sent",
                                 ToString().c_str()));
        return false;
    }
    if (m_Type == kSceneID)
    {
        // Two marker bits, 4 prefix bits and 10 ID bits make 16. Scene ID 1000 with prefix 3 fits;
        // ID 1024, or prefix 16, needs the 32-bit form with 3 + 15 + 14 bits.
        if (m_ID < 1024 && m_LevelPrefix <= 15)
        {
            stream.WriteBit(false);
            stream.WriteBit(false);
            WriteViewIDField(stream, (uint32_t)m_LevelPrefix, 4);
            WriteViewIDField(stream, m_ID, 10);
        }
        else
        {
            stream.WriteBit(true);
            stream.WriteBit(false);
            stream.WriteBit(false);
            WriteViewIDField(stream, (uint32_t)m_LevelPrefix, 15);
            WriteViewIDField(stream, m_ID, 14);
        }
    }
    else if (m_ID <= kMaxSceneViewID)
    {
        // The scene limit of 16383 is also the largest 14-bit number, so it serves as the bound
        // here. Allocated ID 16384 is the first to take the 32-bit form.
        stream.WriteBit(false);
        stream.WriteBit(true);
        WriteViewIDField(stream, m_ID, 14);
    }
    else
    {
        stream.WriteBit(true);
        stream.WriteBit(false);
        stream.WriteBit(true);
        WriteViewIDField(stream, m_ID, 29);
    }
    return true;
}

bool NetworkViewID::Read(NetworkBitStream& stream)
{
    // No form is shorter than 16 bits, so a shorter rest is refused before a bit is consumed or a
    // member changed.
    if (stream.GetNumberOfUnreadBits() < 16)
        return false;
    bool longForm = false, sixtyFour = false, allocated = false;
    stream.ReadBit(longForm);
    m_LevelPrefix = 0;
    m_ID = 0;
    if (!longForm)
    {
        stream.ReadBit(allocated);
        m_Type = allocated ? kAllocatedID : kSceneID;
        if (allocated)
            return ReadViewIDField(stream, m_ID, 14);
        uint32_t prefix = 0;
        bool ok = ReadViewIDField(stream, prefix, 4) && ReadViewIDField(stream, m_ID, 10);
        m_LevelPrefix = (int32_t)prefix;
        return ok;
    }
    stream.ReadBit(sixtyFour);
    // Two of the 32 bits are gone. The type bit plus 29 ID bits, or plus 15 prefix and 14 ID bits,
    // both need 30 more.
    if (stream.GetNumberOfUnreadBits() < 30)
        return false;
    stream.ReadBit(allocated);
    m_Type = allocated ? kAllocatedID : kSceneID;
    if (sixtyFour)
        return true;
    if (allocated)
        return ReadViewIDField(stream, m_ID, 29);
    uint32_t prefix = 0;
    bool ok = ReadViewIDField(stream, prefix, 15) && ReadViewIDField(stream, m_ID, 14);
    m_LevelPrefix = (int32_t)prefix;
    return ok;
}
