#pragma once

// The layout of a FuzzInputEvents input, shared by the target and the test that writes its seeds.
// Byte 0 chooses the back-end (bit 0: 0 raw input, 1 DirectInput). Then records of 13 bytes
// until the input ends (a shorter tail is ignored): a kind byte (taken modulo kKindCount) and a
// 12-byte payload, numbers little-endian:
//   kWindow       event id (1)
//   kKey          down (1), repeat (1), scancode (2), key symbol (4, signed), modifiers (2)
//   kText         up to 12 bytes of text (ends at the first 0), any bytes
//   kEditing      the same, as text being composed
//   kButton       down (1), button (1), clicks (1), x (2, signed), y (2, signed), buttons held
//                 (1), modifiers (2)
//   kWheel        x (2, signed), y (2, signed), precise y (4, float bits), flipped (1)
//   kMotion       x (2, signed), y (2, signed), relative x (2, signed), relative y (2, signed),
//                 buttons held (1), modifiers (2)
//   kJoystickSet  what (1: 0 axis, 1 hat, 2 button), index (1), value (2, signed): the virtual
//                 joystick's state, read by the back-end's next update
//   kJoystickEvent what (1: 0 axis, 1 hat, 2 button), device (4, signed instance id; -1 the
//                 virtual joystick), index (1; the virtual joystick's taken modulo its count),
//                 value (2, signed): a joystick event of SDL's own
//   kMessage      message (4), wParam (4), lParam (4): a window message as it is, past the table
//   kUpdate       discard (1): the back-end's frame update
//   kActive       active (1): focus gained or lost

#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzzinputevents
{
enum Kind : uint8_t
{
    kWindow,
    kKey,
    kText,
    kEditing,
    kButton,
    kWheel,
    kMotion,
    kJoystickSet,
    kJoystickEvent,
    kMessage,
    kUpdate,
    kActive,
    kKindCount
};

const size_t kPayloadBytes = 12;
const size_t kRecordBytes = 1 + kPayloadBytes;

struct Record
{
    Kind kind = kWindow;
    uint8_t payload[kPayloadBytes] = {};
};

struct Input
{
    bool directInput = false;
    std::vector<Record> records;
};

// Reads little-endian numbers from a record's payload.
class PayloadReader
{
public:
    explicit PayloadReader(const Record& record) : m_Payload(record.payload) {}
    template<class T>
    T Read()
    {
        uint64_t value = 0;
        for (size_t i = 0; i < sizeof(T) && m_Offset + i < kPayloadBytes; ++i)
            value |= static_cast<uint64_t>(m_Payload[m_Offset + i]) << (8 * i);
        m_Offset += sizeof(T);
        T result;
        std::memcpy(&result, &value, sizeof(T)); // little-endian host
        return result;
    }

private:
    const uint8_t* m_Payload;
    size_t m_Offset = 0;
};

// Builds a record's payload, the writer's side of PayloadReader.
class RecordWriter
{
public:
    explicit RecordWriter(Kind kind) { m_Record.kind = kind; }
    template<class T>
    RecordWriter& Write(T value)
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof(T));
        for (size_t i = 0; i < sizeof(T) && m_Offset < kPayloadBytes; ++i, ++m_Offset)
            m_Record.payload[m_Offset] = static_cast<uint8_t>(bits >> (8 * i));
        return *this;
    }
    RecordWriter& WriteText(const char* text)
    {
        for (size_t i = 0; text[i] != '\0' && m_Offset < kPayloadBytes; ++i, ++m_Offset)
            m_Record.payload[m_Offset] = static_cast<uint8_t>(text[i]);
        return *this;
    }
    const Record& Get() const { return m_Record; }

private:
    Record m_Record;
    size_t m_Offset = 0;
};

inline bool ParseInput(const uint8_t* data, size_t size, Input& input)
{
    if (size < 1)
        return false;
    input.directInput = (data[0] & 1) != 0;
    input.records.clear();
    for (size_t offset = 1; offset + kRecordBytes <= size; offset += kRecordBytes)
    {
        Record record;
        record.kind = static_cast<Kind>(data[offset] % kKindCount);
        std::memcpy(record.payload, data + offset + 1, kPayloadBytes);
        input.records.push_back(record);
    }
    return true;
}

inline std::vector<uint8_t> WriteInput(const Input& input)
{
    std::vector<uint8_t> bytes(1, input.directInput ? 1 : 0);
    for (const Record& record : input.records)
    {
        bytes.push_back(static_cast<uint8_t>(record.kind));
        bytes.insert(bytes.end(), record.payload, record.payload + kPayloadBytes);
    }
    return bytes;
}
} // namespace fuzzinputevents
