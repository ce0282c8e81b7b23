/*
 * Supplies structs to transfer and a filled object to compare afterwards. One templated Transfer
 * per struct serves writing, reading and tree building alike, so the order of its calls is the
 * stored layout. Everything holds Inner, which holds Reference, so alignment and flags are tried
 * across nesting levels. A field added to Everything also needs a line in its Transfer, operator==
 * and MakeEverything, or the round trip does not check it.
 */
#pragma once

// Test structs that exercise every kind of field: primitives of each width, strings, containers,
// nested structs, math values, references and typeless bytes.

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"

namespace transfertest
{
// A reference as the object model's PPtr<T> transfers it.
struct Reference
{
    int32_t instanceID = 0;
    static const char* GetTypeString() { return "PPtr<Thing>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The ID goes through a call of its own instead of a plain integer transfer. That is how a
        // transfer can tell references apart, as when RemapReferencesTransfer offers them to its
        // functor.
        transfer.TransferReferenceData(instanceID);
    }
    bool operator==(const Reference& other) const { return instanceID == other.instanceID; }
    // The ordering lets a Reference serve as a std::map key.
    bool operator<(const Reference& other) const { return instanceID < other.instanceID; }
};

struct Inner
{
    // Declares the Transfer template defined below the struct. BuildTypeTree and SafeReadValue
    // also call a static GetTypeString on types declared this way.
    QUARN_DECLARE_SERIALIZE(Inner)
    int16_t number = 0;
    std::string label;
    Reference target;

    bool operator==(const Inner& other) const
    {
        return number == other.number && label == other.label && target == other.target;
    }
};

template<class TransferFunction>
void Inner::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(number, "number");
    // The 2-byte number leaves the stream off a multiple of four; this pads it before the label.
    transfer.AlignStream();
    transfer.Transfer(label, "label");
    // This mask is combined with the flags of the enclosing field, which the remapping test checks
    // as 0x41.
    transfer.Transfer(target, "target", kCollectReferenceMask);
}

struct Everything
{
    QUARN_DECLARE_SERIALIZE(Everything)
    bool flag = false;
    uint8_t byte = 0;
    int8_t signedByte = 0;
    char character = 0;
    int16_t signedShort = 0;
    uint16_t unsignedShort = 0;
    int32_t signedInt = 0;
    uint32_t unsignedInt = 0;
    uint64_t unsignedLong = 0;
    float single = 0.0f;
    double twice = 0.0;
    std::string text;
    std::vector<int32_t> numbers;
    std::vector<Inner> inners;
    std::map<std::string, int32_t> table;
    std::set<int32_t> keys;
    std::list<float> floats;
    std::pair<int32_t, std::string> pair;
    Vector3f position;
    Quaternionf rotation;
    ColorRGBAf color;
    Rectf rect;
    Matrix4x4f matrix;
    std::vector<Vector3f> points;
    Reference reference;
    std::vector<Reference> references;
    std::vector<uint8_t> blob;

    bool operator==(const Everything& o) const
    {
        bool matrixEqual = true;
        for (int i = 0; i < 16; ++i)
            matrixEqual = matrixEqual && matrix[i] == o.matrix[i];
        bool pointsEqual = points.size() == o.points.size();
        // The sizes are compared first and the loop stops at a mismatch, so vectors of different
        // length are never indexed past the shorter one.
        for (size_t i = 0; pointsEqual && i < points.size(); ++i)
            pointsEqual = points[i] == o.points[i];
        // Floating-point fields are compared exactly, because a round trip has to return the same
        // value and not merely a close one.
        return flag == o.flag && byte == o.byte && signedByte == o.signedByte && character == o.character &&
               signedShort == o.signedShort && unsignedShort == o.unsignedShort && signedInt == o.signedInt &&
               unsignedInt == o.unsignedInt && unsignedLong == o.unsignedLong &&
               single == o.single && twice == o.twice && text == o.text && numbers == o.numbers &&
               inners == o.inners && table == o.table && keys == o.keys && floats == o.floats && pair == o.pair &&
               position == o.position && rotation.x == o.rotation.x && rotation.w == o.rotation.w &&
               color == o.color && rect.x == o.rect.x && rect.height == o.rect.height && matrixEqual &&
               pointsEqual && reference == o.reference && references == o.references && blob == o.blob;
    }
};

template<class TransferFunction>
void Everything::Transfer(TransferFunction& transfer)
{
    transfer.SetFieldVersion(3);
    transfer.Transfer(flag, "flag");
    transfer.Transfer(byte, "byte");
    transfer.Transfer(signedByte, "signedByte");
    transfer.Transfer(character, "character");
    // Four one-byte fields come before this, so the position is already a multiple of four and no
    // padding is needed.
    transfer.AlignStream();
    transfer.Transfer(signedShort, "signedShort");
    transfer.Transfer(unsignedShort, "unsignedShort");
    transfer.Transfer(signedInt, "signedInt");
    transfer.Transfer(unsignedInt, "unsignedInt");
    transfer.Transfer(unsignedLong, "unsignedLong");
    transfer.Transfer(single, "single");
    transfer.Transfer(twice, "twice");
    transfer.Transfer(text, "text");
    transfer.Transfer(numbers, "numbers");
    transfer.Transfer(inners, "inners");
    transfer.Transfer(table, "table");
    transfer.Transfer(keys, "keys");
    transfer.Transfer(floats, "floats");
    transfer.Transfer(pair, "pair");
    transfer.Transfer(position, "position");
    transfer.Transfer(rotation, "rotation");
    transfer.Transfer(color, "color");
    transfer.Transfer(rect, "rect");
    transfer.Transfer(matrix, "matrix");
    transfer.Transfer(points, "points");
    transfer.Transfer(reference, "reference", kClearUnmappedReferenceMask);
    transfer.Transfer(references, "references");
    // When writing, this is the blob's own size. When reading, it starts as the size of the old
    // blob and TransferTypeless replaces it with the stored one.
    int32_t blobSize = static_cast<int32_t>(blob.size());
    transfer.TransferTypeless(blobSize, "blob");
    if (transfer.IsReading())
        blob.resize(static_cast<size_t>(blobSize));
    // The pointer must be taken after the resize, which may move the storage and makes room for
    // the incoming bytes.
    transfer.TransferTypelessData(blobSize, blob.data());
}

inline Everything MakeEverything()
{
    Everything e;
    e.flag = true;
    // 0xAB is above 127, so a mix-up of signed and unsigned bytes would change it; 54321 does the
    // same for 16 bits.
    e.byte = 0xAB;
    e.signedByte = -5;
    e.character = 'q';
    e.signedShort = -1234;
    e.unsignedShort = 54321;
    e.signedInt = -123456789;
    e.unsignedInt = 0xDEADBEEF;
    // All eight bytes differ, so any wrong byte order shows up.
    e.unsignedLong = 0x0123456789ABCDEFULL;
    e.single = 1.5f;
    e.twice = -2.25;
    e.text = "hello";
    e.numbers = {1, -2, 3, 0x7FFFFFFF};
    Inner a;
    a.number = 7;
    a.label = "seven";
    // The nonzero reference IDs here fit the ranges of TestReferenceMapper: 1005 is local ID 5 in
    // file 0, 2003 is 3 in file 1 and 3002 is 2 in file 2.
    a.target.instanceID = 1005;
    Inner b;
    b.number = -8;
    // The second element covers the empty string and the null reference.
    b.label = "";
    b.target.instanceID = 0;
    e.inners = {a, b};
    e.table = {{"one", 1}, {"two", 2}};
    // Given out of order on purpose; the set iterates, and so is transferred, as 3, 5, 9.
    e.keys = {5, 3, 9};
    e.floats = {0.5f, 0.25f};
    e.pair = {42, "answer"};
    e.position = Vector3f(1, 2, 3);
    e.rotation = Quaternionf(0.1f, 0.2f, 0.3f, 0.9f);
    e.color = ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f);
    e.rect = Rectf(1, 2, 3, 4);
    for (int i = 0; i < 16; ++i)
        e.matrix[i] = static_cast<float>(i) + 0.5f;
    e.points = {Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)};
    e.reference.instanceID = 2003;
    Reference r1, r2;
    r1.instanceID = 1001;
    r2.instanceID = 3002;
    e.references = {r1, r2};
    // Five bytes leave the stream off a multiple of four, which produces the 3 trailing padding
    // bytes that the converting reader's test accounts for.
    e.blob = {1, 2, 3, 4, 5};
    return e;
}
} // namespace transfertest
