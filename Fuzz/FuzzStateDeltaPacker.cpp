// Reads a fuzzed state stream against a fuzzed baseline with every kind of value, with and without
// delta. Input: a count of values, one kind byte each, a UInt16 baseline length, the baseline, then
// the stream. Whatever was read is written back against the same baseline and read once more: the
// writer's and the reader's new baselines must be byte for byte equal.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "External/NetworkPeer/NetworkBitStream.h"
#include "Runtime/Network/StateDeltaPacker.h"

namespace
{
void PackerFuzzCheck(bool condition)
{
    if (!condition)
        std::abort();
}

struct PackerFuzzValues
{
    std::vector<uint8_t> kinds;
    std::vector<bool> bools;
    std::vector<char> chars;
    std::vector<short> shorts;
    std::vector<int> ints;
    std::vector<float> floats;
    std::vector<Vector3f> vectors;
    std::vector<Quaternionf> rotations;
    std::vector<NetworkViewID> views;
    std::vector<std::string> strings;

    explicit PackerFuzzValues(const std::vector<uint8_t>& valueKinds) : kinds(valueKinds)
    {
        size_t n = kinds.size();
        bools.resize(n);
        chars.resize(n);
        shorts.resize(n);
        ints.resize(n);
        floats.resize(n);
        vectors.resize(n);
        rotations.resize(n);
        views.resize(n);
        strings.resize(n);
    }

    void Serialize(StateDeltaPacker& packer)
    {
        for (size_t i = 0; i < kinds.size(); ++i)
        {
            switch (kinds[i] % 9)
            {
            case 0: { bool b = bools[i]; packer.Serialize(b); bools[i] = b; break; }
            case 1: packer.Serialize(chars[i]); break;
            case 2: packer.Serialize(shorts[i]); break;
            case 3: packer.Serialize(ints[i]); break;
            case 4: packer.Serialize(floats[i], (kinds[i] & 0x80) ? 0.0f : 0.01f); break;
            case 5: packer.Serialize(vectors[i], 0.00001f); break;
            case 6: packer.Serialize(rotations[i], 0.0001f); break;
            case 7: packer.Serialize(views[i]); break;
            default: packer.Serialize(strings[i]); break;
            }
        }
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    size_t count = data[0] % 33;
    if (size < 1 + count + 2)
        return 0;
    std::vector<uint8_t> kinds(data + 1, data + 1 + count);
    size_t offset = 1 + count;
    size_t baselineLength = (size_t)data[offset] | ((size_t)data[offset + 1] << 8);
    offset += 2;
    if (baselineLength > size - offset)
        baselineLength = size - offset;
    std::vector<uint8_t> baseline(data + offset, data + offset + baselineLength);
    offset += baselineLength;

    // Without delta.
    {
        NetworkBitStream stream(data + offset, size - offset);
        StateDeltaPacker plain(stream, true);
        PackerFuzzValues values(kinds);
        values.Serialize(plain);
        uint8_t bytes[16];
        plain.SerializeBytes(bytes, sizeof(bytes));
    }

    NetworkBitStream stream(data + offset, size - offset);
    StateDeltaPacker reader(stream, true, baseline.data(), baseline.size());
    PackerFuzzValues values(kinds);
    values.Serialize(reader);

    NetworkBitStream written;
    StateDeltaPacker writer(written, false, baseline.data(), baseline.size());
    values.Serialize(writer);
    if (!writer.IsOk())
        return 0; // a view ID without a compact form: the message would not be sent
    NetworkBitStream incoming(written.GetData(), written.GetNumberOfBytesUsed());
    StateDeltaPacker again(incoming, true, baseline.data(), baseline.size());
    PackerFuzzValues received(kinds);
    received.Serialize(again);
    PackerFuzzCheck(again.IsOk());
    PackerFuzzCheck(again.GetNewState() == writer.GetNewState());
    return 0;
}
