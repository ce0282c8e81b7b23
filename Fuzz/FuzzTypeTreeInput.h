#pragma once

// The input of FuzzTypeTree, shared with the test that writes its seed corpus:
//   byte 0: the serialized-file format version, 2 + (byte % 7)
//   byte 1: bit 0 big-endian, bit 1 references in file form
//   then a type tree in that version's binary form, then the object data it describes.
// The data is read against the tree into a FuzzRecord, a struct with a field of every kind.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraitsMath.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"

namespace fuzztypetree
{
struct FuzzReference
{
    int32_t instanceID = 0;
    static const char* GetTypeString() { return "PPtr<Object>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferReferenceData(instanceID);
    }
};

struct FuzzElement
{
    static const char* GetTypeString() { return "FuzzElement"; }
    int16_t small = 0;
    std::string label;
    std::vector<float> weights;
    FuzzReference target;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(small, "small");
        transfer.AlignStream();
        transfer.Transfer(label, "label");
        transfer.Transfer(weights, "weights");
        transfer.Transfer(target, "target");
    }
};

struct FuzzRecord
{
    static const char* GetTypeString() { return "FuzzRecord"; }
    bool flag = false;
    uint8_t byte = 0;
    int32_t number = 0;
    uint64_t wide = 0;
    double precise = 0.0;
    std::string name;
    std::vector<int32_t> numbers;
    std::vector<std::string> names;
    std::vector<FuzzElement> elements;
    std::map<std::string, int32_t> table;
    Vector3f position;
    FuzzReference reference;
    std::vector<uint8_t> blob;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetFieldVersion(2);
        transfer.Transfer(flag, "flag");
        transfer.Transfer(byte, "byte");
        transfer.AlignStream();
        transfer.Transfer(number, "number");
        transfer.Transfer(wide, "wide");
        transfer.Transfer(precise, "precise");
        transfer.Transfer(name, "name");
        transfer.Transfer(numbers, "numbers");
        transfer.Transfer(names, "names");
        transfer.Transfer(elements, "elements");
        transfer.Transfer(table, "table");
        transfer.Transfer(position, "position");
        transfer.Transfer(reference, "reference");
        int32_t size = static_cast<int32_t>(blob.size());
        transfer.TransferTypeless(size, "blob");
        if (transfer.IsReading())
            blob.resize(static_cast<size_t>(size));
        transfer.TransferTypelessData(size, blob.data());
    }
};

inline std::vector<uint8_t> MakeInput(int formatVersion, bool swapped, bool fileForm, const std::vector<uint8_t>& tree,
                                      const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> input;
    input.push_back(static_cast<uint8_t>(formatVersion - 2));
    input.push_back(static_cast<uint8_t>((swapped ? 1 : 0) | (fileForm ? 2 : 0)));
    input.insert(input.end(), tree.begin(), tree.end());
    input.insert(input.end(), data.begin(), data.end());
    return input;
}
} // namespace fuzztypetree
