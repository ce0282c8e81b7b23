/*
 * Moves state values between variables and a bit stream, one Serialize call per value. In delta
 * mode a Serialize call takes the value's old record from the baseline, writes or reads the
 * stream, then appends the value the reader should end up with to the new state, which can serve
 * as the next baseline. Records carry no tags or offsets, so writer and reader must make the same
 * calls in the same order against equal baselines. A failure clears the ok flag and later calls
 * carry on, so the caller has to check the flag before using the result.
 */
#include "Runtime/Network/StateDeltaPacker.h"

#include <cmath>
#include <cstring>

#include "External/NetworkPeer/NetworkBitStream.h"

namespace
{
// A view ID's baseline record: level prefix, ID, type.
const size_t kViewIDRecordBytes = 12;
} // namespace

// Nothing is recorded in this mode: SerializeWithoutDelta handles each value before any Append, so
// GetNewState() stays empty.
StateDeltaPacker::StateDeltaPacker(NetworkBitStream& stream, bool reading)
    : m_Stream(stream), m_Reading(reading), m_HasDelta(false)
{
}

// The baseline is kept as a pointer, not copied, so its bytes must outlive the packer. A null
// baseline gets size 0 whatever the caller passed, so it is never read from, yet delta mode stays
// on.
StateDeltaPacker::StateDeltaPacker(NetworkBitStream& stream, bool reading, const uint8_t* baseline, size_t baselineSize)
    : m_Stream(stream), m_Reading(reading), m_HasDelta(true), m_Baseline(baseline),
      m_BaselineSize(baseline != nullptr ? baselineSize : 0)
{
}

void StateDeltaPacker::ReadBaseline(void* record, size_t size)
{
    // Zeroing first lets a record that is missing or cut short by the end of the baseline still
    // have a defined value: with 3 bytes left, a 4-byte record gets those 3 and a zero.
    std::memset(record, 0, size);
    // Cannot wrap below zero, because the position only advances by amounts checked against what
    // is left.
    size_t left = m_BaselineSize - m_BaselinePosition;
    size_t count = size < left ? size : left;
    if (count > 0)
        std::memcpy(record, m_Baseline + m_BaselinePosition, count);
    m_BaselinePosition += count;
}

std::string StateDeltaPacker::ReadBaselineString()
{
    if (m_BaselineSize - m_BaselinePosition < sizeof(int32_t))
        return std::string();
    int32_t length;
    std::memcpy(&length, m_Baseline + m_BaselinePosition, sizeof(length));
    m_BaselinePosition += sizeof(length);
    size_t left = m_BaselineSize - m_BaselinePosition;
    // The sign is tested before the cast, since a negative length would turn into a huge size_t.
    // Comparing with what is left, rather than adding to the position, avoids overflow.
    if (length < 0 || (size_t)length > left)
    {
        // Not a record we wrote: nothing after it can be trusted either.
        m_BaselinePosition = m_BaselineSize;
        return std::string();
    }
    std::string text((const char*)m_Baseline + m_BaselinePosition, (size_t)length);
    m_BaselinePosition += (size_t)length;
    return text;
}

void StateDeltaPacker::Append(const void* record, size_t size)
{
    const uint8_t* bytes = (const uint8_t*)record;
    m_NewState.insert(m_NewState.end(), bytes, bytes + size);
}

void StateDeltaPacker::AppendString(const std::string& value)
{
    // The length goes in front as 4 bytes, the layout ReadBaselineString expects: "abc" takes 7
    // bytes, an empty string 4.
    int32_t length = (int32_t)value.size();
    Append(&length, sizeof(length));
    Append(value.data(), value.size());
}

// The exact kinds share one shape: the changed bit, then the value only when it differs.
#define STATE_DELTA_EXACT(TYPE, WRITE, READ)                    \
    if (SerializeWithoutDelta(value, [&](TYPE& read) { return READ; }, \
                              [&](const TYPE& read) { WRITE; return true; })) \
        return;                                                 \
    TYPE previous;                                              \
    ReadBaseline(&previous, sizeof(previous));                  \
    if (m_Reading)                                              \
    {                                                           \
        ReadDelta(value, previous, [&](TYPE& read) { return READ; }); \
        Append(&value, sizeof(value));                          \
        return;                                                 \
    }                                                           \
    if (value == previous)                                      \
    {                                                           \
        m_Stream.WriteBit(false);                               \
        Append(&previous, sizeof(previous));                    \
        return;                                                 \
    }                                                           \
    m_Stream.WriteBit(true);                                    \
    {                                                           \
        TYPE read = value;                                      \
        WRITE;                                                  \
    }                                                           \
    Append(&value, sizeof(value));                              \
    m_Changed = true;

void StateDeltaPacker::Serialize(char& value)
{
    // The write and read expressions must call their variable "read": the macro binds that name to
    // a lambda parameter or to a local copy. The unsigned casts keep the bit pattern, so a char of
    // -1 travels as 255 and comes back as -1.
    STATE_DELTA_EXACT(char, m_Stream.WriteUInt8((uint8_t)read), m_Stream.ReadUInt8(*(uint8_t*)&read))
}

void StateDeltaPacker::Serialize(short& value)
{
    STATE_DELTA_EXACT(short, m_Stream.WriteUInt16((uint16_t)read), m_Stream.ReadUInt16(*(uint16_t*)&read))
}

void StateDeltaPacker::Serialize(int& value)
{
    STATE_DELTA_EXACT(int, m_Stream.WriteSInt32(read), m_Stream.ReadSInt32(*(int32_t*)&read))
}

#undef STATE_DELTA_EXACT

void StateDeltaPacker::Serialize(bool& value)
{
    if (SerializeWithoutDelta(value, [&](bool& read) { return m_Stream.ReadBit(read); },
                              [&](const bool& whole) { m_Stream.WriteBit(whole); return true; }))
        return;
    // A bool always goes out as its bit; only the changed flag looks at the baseline.
    uint8_t previous;
    // Read even though the bit is sent regardless, because the baseline position must move past
    // this record for the next value to line up.
    ReadBaseline(&previous, 1);
    if (m_Reading)
    {
        bool read;
        if (m_Stream.ReadBit(read))
            value = read;
        else
        {
            // A short stream falls back to the baseline's value, as ReadDelta does for the other
            // kinds.
            m_Ok = false;
            value = previous != 0;
        }
    }
    else
    {
        m_Stream.WriteBit(value);
        if ((uint8_t)value != previous)
            m_Changed = true;
    }
    // Built by hand as 0 or 1, so the record is one byte whatever size the compiler gives a bool.
    uint8_t record = value ? 1 : 0;
    Append(&record, 1);
}

// Shared by the float, vector and quaternion calls, so each component has its own changed bit and
// its own 4-byte record.
void StateDeltaPacker::SerializeFloat(float& value, float threshold)
{
    if (SerializeWithoutDelta(value, [&](float& read) { return m_Stream.ReadFloat(read); },
                              [&](const float& whole) { m_Stream.WriteFloat(whole); return true; }))
        return;
    float previous;
    ReadBaseline(&previous, sizeof(previous));
    if (m_Reading)
    {
        ReadDelta(value, previous, [&](float& read) { return m_Stream.ReadFloat(read); });
        Append(&value, sizeof(value));
        return;
    }
    // Strictly less, in single precision; a NaN difference is never less, so it counts as a change.
    float difference = std::fabs(value - previous);
    if (difference < threshold)
    {
        // The baseline keeps the old value, so small steps add up until one goes out.
        m_Stream.WriteBit(false);
        // Records what the reader still holds. Storing the new value here would let both sides
        // drift apart without a change ever being sent.
        Append(&previous, sizeof(previous));
        return;
    }
    m_Stream.WriteBit(true);
    m_Stream.WriteFloat(value);
    Append(&value, sizeof(value));
    m_Changed = true;
}

void StateDeltaPacker::Serialize(float& value, float threshold)
{
    SerializeFloat(value, threshold);
}

void StateDeltaPacker::Serialize(Vector3f& value, float threshold)
{
    // Components are compared one by one, so a vector in which only y moved costs three changed
    // bits and one float. The order is part of the format.
    SerializeFloat(value.x, threshold);
    SerializeFloat(value.y, threshold);
    SerializeFloat(value.z, threshold);
}

void StateDeltaPacker::Serialize(Quaternionf& value, float threshold)
{
    SerializeFloat(value.x, threshold);
    SerializeFloat(value.y, threshold);
    SerializeFloat(value.z, threshold);
    SerializeFloat(value.w, threshold);
}

namespace
{
// Copies field by field at fixed offsets 0, 4 and 8, which needs no alignment of the record and no
// knowledge of the ID's own layout.
void ViewIDToRecord(const NetworkViewID& id, uint8_t* record)
{
    int32_t prefix = id.GetLevelPrefix();
    uint32_t index = id.GetIndex(), type = id.GetType();
    std::memcpy(record, &prefix, 4);
    std::memcpy(record + 4, &index, 4);
    std::memcpy(record + 8, &type, 4);
}

NetworkViewID ViewIDFromRecord(const uint8_t* record)
{
    int32_t prefix;
    uint32_t index, type;
    std::memcpy(&prefix, record, 4);
    std::memcpy(&index, record + 4, 4);
    std::memcpy(&type, record + 8, 4);
    // Only a scene ID is rebuilt with its level prefix; any other type becomes an allocated ID
    // made from the index alone.
    NetworkViewID id = type == NetworkViewID::kSceneID ? NetworkViewID::MakeSceneID(index, prefix)
                                                       : NetworkViewID::MakeAllocatedID(index);
    return id;
}
} // namespace

void StateDeltaPacker::Serialize(NetworkViewID& value)
{
    if (SerializeWithoutDelta(value, [&](NetworkViewID& read) { return read.Read(m_Stream); },
                              [&](const NetworkViewID& whole) { return whole.Write(m_Stream); }))
        return;
    uint8_t record[kViewIDRecordBytes];
    ReadBaseline(record, sizeof(record));
    NetworkViewID previous = ViewIDFromRecord(record);
    if (m_Reading)
    {
        ReadDelta(value, previous, [&](NetworkViewID& read) { return read.Read(m_Stream); });
    }
    else if (value == previous)
        m_Stream.WriteBit(false);
    else
    {
        // The bit is already in the stream when Write fails, so the message is then incomplete and
        // must be dropped, which the cleared ok flag tells the caller.
        m_Stream.WriteBit(true);
        if (value.Write(m_Stream))
            m_Changed = true;
        else
            m_Ok = false;
    }
    // Reached by all three branches: value is by now what was read, what was sent or what equals
    // the baseline. The same buffer is reused, as the old record is no longer needed.
    ViewIDToRecord(value, record);
    Append(record, sizeof(record));
}

void StateDeltaPacker::Serialize(std::string& value)
{
    if (SerializeWithoutDelta(value, [&](std::string& read) { return m_Stream.ReadCompressedString(read); },
                              [&](const std::string& whole) { m_Stream.WriteCompressedString(whole); return true; }))
        return;
    std::string previous = ReadBaselineString();
    if (m_Reading)
    {
        ReadDelta(value, previous, [&](std::string& read) { return m_Stream.ReadCompressedString(read); });
        AppendString(value);
        return;
    }
    if (value == previous)
    {
        m_Stream.WriteBit(false);
        AppendString(previous);
        return;
    }
    m_Stream.WriteBit(true);
    m_Stream.WriteCompressedString(value);
    // What the reader will hold: the text as it went out (cut at the length limit).
    NetworkBitStream sent;
    // Passing the text through a scratch stream gives exactly what the reader decodes. Recording
    // the uncut text instead would make the two baselines differ in length and content.
    sent.WriteCompressedString(value);
    std::string appended;
    sent.ReadCompressedString(appended);
    AppendString(appended);
    m_Changed = true;
}

void StateDeltaPacker::SerializeBytes(uint8_t* data, size_t length)
{
    // With a baseline this moves no bytes and leaves the ok and changed flags alone, so a caller
    // has to look at HasDelta() itself.
    if (m_HasDelta)
        return;
    if (m_Reading)
    {
        if (!m_Stream.ReadBytes(data, length))
            m_Ok = false;
    }
    else
    {
        m_Stream.WriteBytes(data, length);
        m_Changed = true;
    }
}
