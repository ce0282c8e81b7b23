#pragma once

// Serializes state values in both directions with one call per value: writing puts the variable
// into the message, reading fills the variable from it. With a baseline (the state last sent or
// received) every value but a bool travels behind one "changed" bit and only when it changed,
// and the new state is built as the values pass, for the next message's baseline.
//
// The baseline holds native-order records (bool and char 1 byte, short 2, int and float 4, a view
// ID 12, a string its SInt32 length then its bytes); a record past its end reads as zeros.
// Whatever the stream holds, a failed read only clears ok.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Network/NetworkViewID.h"

class NetworkBitStream;

class StateDeltaPacker
{
public:
    // Without delta: every value goes out in full.
    StateDeltaPacker(NetworkBitStream& stream, bool reading);
    // With delta against the baseline (which may be empty: then it compares against zeros).
    StateDeltaPacker(NetworkBitStream& stream, bool reading, const uint8_t* baseline, size_t baselineSize);

    void Serialize(bool& value);
    void Serialize(char& value);
    void Serialize(short& value);
    void Serialize(int& value);
    void Serialize(float& value, float threshold);
    void Serialize(Vector3f& value, float threshold);
    void Serialize(Quaternionf& value, float threshold);
    // An ID without a compact form is not written; ok is cleared so the message is not sent.
    void Serialize(NetworkViewID& value);
    void Serialize(std::string& value);
    // Only without delta: the bytes at the current bit position.
    void SerializeBytes(uint8_t* data, size_t length);

    bool IsReading() const { return m_Reading; }
    bool IsWriting() const { return !m_Reading; }
    bool HasChanged() const { return m_Changed; }
    bool IsOk() const { return m_Ok; }
    bool HasDelta() const { return m_HasDelta; }
    const std::vector<uint8_t>& GetNewState() const { return m_NewState; }
    NetworkBitStream& GetStream() { return m_Stream; }

private:
    // Without a baseline every value goes out whole and counts as changed; a short stream leaves
    // the value and clears ok. Answers whether it handled the value (no baseline).
    template <typename T, typename ReadWhole, typename WriteWhole>
    bool SerializeWithoutDelta(T& value, ReadWhole readWhole, WriteWhole writeWhole)
    {
        if (m_HasDelta)
            return false;
        if (m_Reading)
        {
            T read;
            if (readWhole(read))
                value = read;
            else
                m_Ok = false;
        }
        else if (writeWhole(value))
            m_Changed = true;
        else
            m_Ok = false;
        return true;
    }

    // The changed bit, then the new value only when it is set; a short stream keeps the baseline's
    // value and clears ok.
    template <typename T, typename ReadNew>
    void ReadDelta(T& value, const T& previous, ReadNew readNew)
    {
        bool changed = false;
        T read;
        if (!m_Stream.ReadBit(changed))
        {
            m_Ok = false;
            value = previous;
        }
        else if (!changed)
            value = previous;
        else if (readNew(read))
            value = read;
        else
        {
            m_Ok = false;
            value = previous;
        }
    }

    void ReadBaseline(void* record, size_t size);
    std::string ReadBaselineString();
    void Append(const void* record, size_t size);
    void AppendString(const std::string& value);
    void SerializeFloat(float& value, float threshold);

    NetworkBitStream& m_Stream;
    bool m_Reading;
    bool m_HasDelta;
    const uint8_t* m_Baseline = nullptr;
    size_t m_BaselineSize = 0;
    size_t m_BaselinePosition = 0;
    std::vector<uint8_t> m_NewState;
    bool m_Changed = false;
    bool m_Ok = true;
};
