// The process-wide tables of the converting reader: type renames, field renames and converters,
// and the standard conversions between the integer types and between float and double.

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"

namespace
{
typedef std::pair<std::string, std::string> TypeNamePair;

// Pairs a converter with the width it writes, so that FindConverter can compare that width with
// the caller's destination before handing the function out.
struct ConverterEntry
{
    ConversionFunction* function;
    // Bytes the function writes to its destination; zero switches the width check off for this
    // entry.
    size_t destinationSize;
};

struct ConversionTables
{
    // stored type -> requested types that may read it as the same type
    std::multimap<std::string, std::string> typeRenames;
    // (containing type as requested, current field name) -> old field names
    std::map<TypeNamePair, std::set<std::string>> fieldRenames;
    // (stored type, requested type) -> converter
    std::map<TypeNamePair, ConverterEntry> converters;
};

// Built on first use, so nothing runs before main.
ConversionTables& GetTables()
{
    // The language guards only the construction of this static. Registrations and lookups take no
    // lock, so registration has to be finished before several threads start looking things up.
    static ConversionTables s_Tables;
    return s_Tables;
}

bool StartsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}
} // namespace

// One stored type may be readable as several requested types, so each call adds a pair instead of
// replacing the earlier ones. The relation has a direction: registering A to B does not let a
// stored B be read as A.
void SafeBinaryRead::RegisterTypeRename(const char* storedType, const char* requestedType)
{
    std::multimap<std::string, std::string>& renames = GetTables().typeRenames;
    // A multimap would keep equal pairs side by side, so the existing targets are scanned first
    // and a repeated registration changes nothing.
    auto range = renames.equal_range(storedType);
    for (auto it = range.first; it != range.second; ++it)
    {
        if (it->second == requestedType)
            return;
    }
    renames.emplace(storedType, requestedType);
}

void SafeBinaryRead::RegisterFieldRename(const char* typeName, const char* oldName, const char* newName)
{
    // Keyed by the current name because the lookup starts from the field being read. Several old
    // names gather under one key, and the set absorbs repeats.
    GetTables().fieldRenames[TypeNamePair(typeName, newName)].insert(oldName);
}

// Keeps one converter per pair of names: a later registration for the same pair replaces both the
// function and its size.
void SafeBinaryRead::RegisterConverter(const char* storedType, const char* requestedType, ConversionFunction* converter,
                                       size_t destinationSize)
{
    GetTables().converters[TypeNamePair(storedType, requestedType)] = ConverterEntry{converter, destinationSize};
}

bool SafeBinaryRead::IsAcceptedType(const std::string& storedType, const char* requestedType)
{
    if (storedType == requestedType)
        return true;
    // A reference typed by a script class accepts any stored reference.
    if (StartsWith(requestedType, "PPtr<$") && StartsWith(storedType.c_str(), "PPtr<"))
        return true;
    // Only one step is followed. With "vector_map" registered as "map" and "map" as "vector", a
    // stored "vector_map" is accepted for "map" but not for "vector"; such a chain needs its own
    // entry.
    const std::multimap<std::string, std::string>& renames = GetTables().typeRenames;
    auto range = renames.equal_range(storedType);
    for (auto it = range.first; it != range.second; ++it)
    {
        if (it->second == requestedType)
            return true;
    }
    return false;
}

// Returns null both when the pair is unknown and when the widths disagree. For example, "UInt64"
// to "SInt32" is registered with 4 bytes, so a caller passing 8 gets null, while one passing 0
// skips the check.
ConversionFunction* SafeBinaryRead::FindConverter(const std::string& storedType, const char* requestedType,
                                                  size_t destinationSize)
{
    const std::map<TypeNamePair, ConverterEntry>& converters = GetTables().converters;
    auto it = converters.find(TypeNamePair(storedType, requestedType));
    if (it == converters.end())
        return nullptr;
    // A value of another width than the converter writes would be overrun.
    if (it->second.destinationSize != 0 && destinationSize != 0 && it->second.destinationSize != destinationSize)
        return nullptr;
    return it->second.function;
}

bool SafeBinaryRead::IsOldFieldName(const char* typeName, const char* name, const std::string& storedName)
{
    const std::map<TypeNamePair, std::set<std::string>>& renames = GetTables().fieldRenames;
    // The null test has to come before the key is built, because constructing a std::string from a
    // null pointer is undefined.
    if (renames.empty() || typeName == nullptr)
        return false;
    auto it = renames.find(TypeNamePair(typeName, name));
    return it != renames.end() && it->second.count(storedName) != 0;
}

namespace
{
// The integer types: the stored value is read in its own width, sign-extended from signed types
// and zero-extended from unsigned ones (a stored bool's byte included), and the target keeps the
// low-order bytes; a bool target becomes 1 for any nonzero source.
template<class Stored, class Target>
bool ConvertInteger(void* data, SafeBinaryRead& transfer)
{
    // A bool is read as a plain byte so that a stored 2 arrives as 2 and counts as nonzero,
    // instead of being placed in a bool that can only hold 0 or 1.
    typedef typename std::conditional<std::is_same<Stored, bool>::value, uint8_t, Stored>::type StoredBits;
    StoredBits stored = 0;
    transfer.ReadStoredValue(stored);
    // Going through int64_t copies the sign into the upper bytes: a stored SInt8 of -1 becomes all
    // one bits, and its low two bytes are again -1 as an SInt16. A stored UInt8 of 255 stays 255.
    const uint64_t widened = std::is_signed<StoredBits>::value
                                 ? static_cast<uint64_t>(static_cast<int64_t>(stored))
                                 : static_cast<uint64_t>(stored);
    // The whole widened value is tested, so 256 gives true, although its lowest byte is zero.
    if constexpr (std::is_same<Target, bool>::value)
    {
        *static_cast<bool*>(data) = widened != 0;
    }
    else
    {
        // Values too large for the target wrap: 300 written to one byte becomes 44.
        const Target value = static_cast<Target>(widened);
        // The destination may be a signed type while Target is unsigned, so the bytes are copied
        // rather than assigned through a typed pointer.
        std::memcpy(data, &value, sizeof(Target));
    }
    return true;
}

bool ConvertFloatToDouble(void* data, SafeBinaryRead& transfer)
{
    float stored = 0.0f;
    transfer.ReadStoredValue(stored);
    *static_cast<double*>(data) = stored;
    return true;
}

// Rounds to float precision, so a value converted to double and back survives, but a general
// double does not.
bool ConvertDoubleToFloat(void* data, SafeBinaryRead& transfer)
{
    double stored = 0.0;
    transfer.ReadStoredValue(stored);
    *static_cast<float*>(data) = static_cast<float>(stored);
    return true;
}

// Targets are grouped by width, since signed and unsigned targets of one width receive the same
// low bytes. A bool also takes one byte but needs its own group because its value is reduced to 0
// or 1.
enum TargetGroup
{
    kTarget8,
    kTarget4,
    kTarget2,
    kTarget1,
    kTargetBool,
};

struct IntegerTypeName
{
    const char* name;
    TargetGroup group;
    size_t size;
};

// Converters are found by exact name, so "int" and "SInt32" need separate rows despite sharing a
// group. The size in each row must equal the width its group writes.
const IntegerTypeName kIntegerTypes[] = {
    {"UInt64", kTarget8, 8},      {"SInt32", kTarget4, 4}, {"UInt32", kTarget4, 4}, {"int", kTarget4, 4},
    {"unsigned int", kTarget4, 4}, {"UInt16", kTarget2, 2}, {"SInt16", kTarget2, 2}, {"UInt8", kTarget1, 1},
    {"SInt8", kTarget1, 1},       {"char", kTarget1, 1},   {"bool", kTargetBool, 1},
};

template<class Stored>
ConversionFunction* ConverterForGroup(TargetGroup group)
{
    switch (group)
    {
    case kTarget8:
        return &ConvertInteger<Stored, uint64_t>;
    case kTarget4:
        return &ConvertInteger<Stored, uint32_t>;
    case kTarget2:
        return &ConvertInteger<Stored, uint16_t>;
    case kTarget1:
        return &ConvertInteger<Stored, uint8_t>;
    case kTargetBool:
    default:
        return &ConvertInteger<Stored, bool>;
    }
}

// Registers one stored name against every row of the table, its own name included. Stored must
// match the width and signedness of the data behind that name, as it decides how many bytes are
// read and how they are extended.
template<class Stored>
void RegisterIntegerSource(const char* storedName)
{
    for (const IntegerTypeName& target : kIntegerTypes)
        SafeBinaryRead::RegisterConverter(storedName, target.name, ConverterForGroup<Stored>(target.group), target.size);
}
} // namespace

// Calling this again leaves the tables unchanged, as repeated renames are skipped and converters
// are overwritten with equal entries. It does replace a different converter registered earlier for
// one of these pairs.
void RegisterStandardTransferConversions()
{
    SafeBinaryRead::RegisterTypeRename("PPtr<TransformComponent>", "PPtr<Transform>");
    SafeBinaryRead::RegisterTypeRename("PPtr<FileTexture>", "PPtr<Texture2D>");
    SafeBinaryRead::RegisterTypeRename("PPtr<FileTexture>", "PPtr<Texture>");
    SafeBinaryRead::RegisterTypeRename("PPtr<Animation>", "PPtr<AnimationClip>");
    SafeBinaryRead::RegisterTypeRename("PPtr<GOComponent>", "PPtr<Component>");
    SafeBinaryRead::RegisterTypeRename("PPtr<Script>", "PPtr<TextAsset>");
    SafeBinaryRead::RegisterTypeRename("UniqueIdentifier", "GUID");
    SafeBinaryRead::RegisterTypeRename("Vector3f", "Vector2f");
    SafeBinaryRead::RegisterTypeRename("Vector3f", "Vector4f");
    SafeBinaryRead::RegisterTypeRename("vector_set", "set");
    SafeBinaryRead::RegisterTypeRename("vector_map", "map");
    // Lets the other containers be read as a "vector"; a stored "vector" gains no right to be read
    // as one of them.
    for (const char* container : {"map", "set", "list", "deque", "dynamic_array", "tricky_vector"})
        SafeBinaryRead::RegisterTypeRename(container, "vector");
    SafeBinaryRead::RegisterTypeRename("TypelessData", "dynamic_array");

    SafeBinaryRead::RegisterConverter("float", "double", &ConvertFloatToDouble, sizeof(double));
    SafeBinaryRead::RegisterConverter("double", "float", &ConvertDoubleToFloat, sizeof(float));

    // Eleven source names against eleven targets give 121 integer entries.
    RegisterIntegerSource<uint64_t>("UInt64");
    RegisterIntegerSource<int32_t>("SInt32");
    RegisterIntegerSource<uint32_t>("UInt32");
    RegisterIntegerSource<int32_t>("int");
    RegisterIntegerSource<uint32_t>("unsigned int");
    RegisterIntegerSource<uint16_t>("UInt16");
    RegisterIntegerSource<int16_t>("SInt16");
    RegisterIntegerSource<uint8_t>("UInt8");
    RegisterIntegerSource<int8_t>("SInt8");
    // "char" is a signed source.
    RegisterIntegerSource<int8_t>("char");
    RegisterIntegerSource<bool>("bool");
}
