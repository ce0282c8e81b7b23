#pragma once

// How a type is transferred: its type name in type trees and how its members are visited.
//
// A class or struct that serializes declares `static const char* GetTypeString()` and
// `template<class TransferFunction> void Transfer(TransferFunction& transfer)` (QUARN_DECLARE_SERIALIZE
// does both); the primary template below forwards to them. The basic types, strings and the
// standard containers are specialised here, the math types in SerializeTraitsMath.h.
//
// What the visitors call back: TransferBasicData (one primitive), TransferSTLStyleArray (a
// sequence with a count), TransferAssociativeContainer (set and map: cleared and refilled on
// reading), TransferReferenceData (the instance ID of a reference) and AlignStream.

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

template<class T>
struct SerializeTraits
{
    static const char* GetTypeString() { return T::GetTypeString(); }
    template<class TransferFunction>
    static void Transfer(T& data, TransferFunction& transfer)
    {
        data.Transfer(transfer);
    }
    // A primitive of the table of basic types.
    static constexpr bool kIsBasicType = false;
    // The memory image of the value is its little-endian serialized form, so arrays of it are
    // copied as one span; a byte-swapped read then reverses every kSwapUnitSize bytes.
    static constexpr bool kIsMemoryImage = false;
    static constexpr size_t kSwapUnitSize = 0;
    // False only where no reference can be inside, so reference walks skip the value.
    static constexpr bool kMayHoldReferences = true;
    // The fewest bytes one value can occupy in the stream; bounds the element count that a count
    // read from the data may claim before anything is allocated.
    static constexpr size_t kMinimumSerializedSize = 1;
    // Meta flags the type-tree builder adds to every node of this type.
    static constexpr uint32_t kNodeMetaFlags = 0;
};

template<class T>
struct SerializeTraitsForBasicType
{
    template<class TransferFunction>
    static void Transfer(T& data, TransferFunction& transfer)
    {
        transfer.TransferBasicData(data);
    }
    static constexpr bool kIsBasicType = true;
    static constexpr bool kIsMemoryImage = true;
    static constexpr size_t kSwapUnitSize = sizeof(T);
    static constexpr bool kMayHoldReferences = false;
    static constexpr size_t kMinimumSerializedSize = sizeof(T);
    static constexpr uint32_t kNodeMetaFlags = 0;
};

#define QUARN_BASIC_SERIALIZE_TRAITS(cType, typeName)                      \
    template<>                                                             \
    struct SerializeTraits<cType> : SerializeTraitsForBasicType<cType>     \
    {                                                                      \
        static const char* GetTypeString() { return typeName; }            \
    };

QUARN_BASIC_SERIALIZE_TRAITS(char, "char")
QUARN_BASIC_SERIALIZE_TRAITS(int8_t, "SInt8")
QUARN_BASIC_SERIALIZE_TRAITS(uint8_t, "UInt8")
QUARN_BASIC_SERIALIZE_TRAITS(int16_t, "SInt16")
QUARN_BASIC_SERIALIZE_TRAITS(uint16_t, "UInt16")
QUARN_BASIC_SERIALIZE_TRAITS(int32_t, "SInt32")
QUARN_BASIC_SERIALIZE_TRAITS(uint32_t, "UInt32")
QUARN_BASIC_SERIALIZE_TRAITS(uint64_t, "UInt64")
QUARN_BASIC_SERIALIZE_TRAITS(float, "float")
QUARN_BASIC_SERIALIZE_TRAITS(double, "double")

#undef QUARN_BASIC_SERIALIZE_TRAITS

// One byte, 0 or 1. Not a memory image: a read stores nonzero bytes as true, so data can never
// put another value into a bool.
template<>
struct SerializeTraits<bool> : SerializeTraitsForBasicType<bool>
{
    static const char* GetTypeString() { return "bool"; }
    static constexpr bool kIsMemoryImage = false;
};

// A string is an array of char with its own alignment: the stream is padded to 4 bytes inside the
// string's node, so its "Array" child carries the align-after flag.
template<class CharTraits, class Allocator>
struct SerializeTraits<std::basic_string<char, CharTraits, Allocator>>
{
    typedef std::basic_string<char, CharTraits, Allocator> StringType;
    static const char* GetTypeString() { return "string"; }
    template<class TransferFunction>
    static void Transfer(StringType& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data);
        transfer.AlignStream();
    }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsMemoryImage = false;
    static constexpr size_t kSwapUnitSize = 0;
    static constexpr bool kMayHoldReferences = false;
    static constexpr size_t kMinimumSerializedSize = 4;
    static constexpr uint32_t kNodeMetaFlags = 0;
};

template<class Container, class Element>
struct SerializeTraitsForContainer
{
    template<class TransferFunction>
    static void Transfer(Container& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data);
    }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsMemoryImage = false;
    static constexpr size_t kSwapUnitSize = 0;
    static constexpr bool kMayHoldReferences = SerializeTraits<Element>::kMayHoldReferences;
    static constexpr size_t kMinimumSerializedSize = 4;
    static constexpr uint32_t kNodeMetaFlags = 0;
};

template<class T, class Allocator>
struct SerializeTraits<std::vector<T, Allocator>> : SerializeTraitsForContainer<std::vector<T, Allocator>, T>
{
    static_assert(!std::is_same<T, bool>::value, "std::vector<bool> has no element storage; use UInt8 elements");
    static const char* GetTypeString() { return "vector"; }
};

template<class T, class Allocator>
struct SerializeTraits<std::list<T, Allocator>> : SerializeTraitsForContainer<std::list<T, Allocator>, T>
{
    static const char* GetTypeString() { return "list"; }
};

template<class Container, class Element>
struct SerializeTraitsForAssociativeContainer : SerializeTraitsForContainer<Container, Element>
{
    template<class TransferFunction>
    static void Transfer(Container& data, TransferFunction& transfer)
    {
        transfer.TransferAssociativeContainer(data);
    }
};

template<class T, class Compare, class Allocator>
struct SerializeTraits<std::set<T, Compare, Allocator>>
    : SerializeTraitsForAssociativeContainer<std::set<T, Compare, Allocator>, T>
{
    static const char* GetTypeString() { return "set"; }
};

template<class Key, class Value, class Compare, class Allocator>
struct SerializeTraits<std::map<Key, Value, Compare, Allocator>>
    : SerializeTraitsForAssociativeContainer<std::map<Key, Value, Compare, Allocator>, std::pair<Key, Value>>
{
    static const char* GetTypeString() { return "map"; }
};

// Stored as a "map"; reading keeps entries with equal keys.
template<class Key, class Value, class Compare, class Allocator>
struct SerializeTraits<std::multimap<Key, Value, Compare, Allocator>>
    : SerializeTraitsForAssociativeContainer<std::multimap<Key, Value, Compare, Allocator>, std::pair<Key, Value>>
{
    static const char* GetTypeString() { return "map"; }
};

template<class First, class Second>
struct SerializeTraits<std::pair<First, Second>>
{
    static const char* GetTypeString() { return "pair"; }
    template<class TransferFunction>
    static void Transfer(std::pair<First, Second>& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.first, "first");
        transfer.Transfer(data.second, "second");
    }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsMemoryImage = false;
    static constexpr size_t kSwapUnitSize = 0;
    static constexpr bool kMayHoldReferences =
        SerializeTraits<First>::kMayHoldReferences || SerializeTraits<Second>::kMayHoldReferences;
    static constexpr size_t kMinimumSerializedSize =
        SerializeTraits<First>::kMinimumSerializedSize + SerializeTraits<Second>::kMinimumSerializedSize;
    static constexpr uint32_t kNodeMetaFlags = 0;
};

// The element type a reader builds before inserting it: maps hold pairs with a const key.
template<class Container>
struct NonConstContainerValueType
{
    typedef typename Container::value_type Type;
};
template<class Key, class Value, class Compare, class Allocator>
struct NonConstContainerValueType<std::map<Key, Value, Compare, Allocator>>
{
    typedef std::pair<Key, Value> Type;
};
template<class Key, class Value, class Compare, class Allocator>
struct NonConstContainerValueType<std::multimap<Key, Value, Compare, Allocator>>
{
    typedef std::pair<Key, Value> Type;
};

// Vectors and strings keep their elements in one span.
template<class Container>
struct IsContiguousContainer
{
    static constexpr bool kValue = false;
};
template<class T, class Allocator>
struct IsContiguousContainer<std::vector<T, Allocator>>
{
    static constexpr bool kValue = true;
};
template<class CharTraits, class Allocator>
struct IsContiguousContainer<std::basic_string<char, CharTraits, Allocator>>
{
    static constexpr bool kValue = true;
};

// A reference held as a bare instance ID (TaggedObjectPtr and other holders that are not PPtr<T>):
// transferred under a node of the given type name ("PPtr<Component>"), exactly like a PPtr<T>.
struct ReferenceTransferProxy
{
    int32_t* instanceID;
    template<class Visitor>
    void Transfer(Visitor& transfer)
    {
        transfer.TransferReferenceData(*instanceID);
    }
    static const char* GetTypeString() { return "PPtr<Object>"; }
};

template<class TransferFunction>
void TransferPPtr(TransferFunction& transfer, int32_t& instanceID, const char* name, const char* typeName,
                  uint32_t metaFlags = 0)
{
    ReferenceTransferProxy proxy{&instanceID};
    transfer.TransferWithTypeString(proxy, name, typeName, metaFlags);
}
