/*
 * Specialises SerializeTraits for the math value types, so a visitor can walk them component by
 * component or, where the traits allow it, handle them as a block of bytes. The float-only types
 * inherit their constants from one shared base and add a type name and a Transfer that visits
 * named components. That visiting order has to match the member order in memory, or the two routes
 * would produce different bytes. The matrix declares its own constants and offers only the
 * component route.
 */
#pragma once

// Transfers of the math value types. Vectors, quaternions, colours and rectangles are runs of
// floats whose memory image is their serialized form; a matrix is stored row by row ("e00",
// "e01", ... "e33") over column-major storage, so it is transferred element by element.

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"

// Marks the nodes of the vector, quaternion and colour types in type trees.
const uint32_t kMathValueNodeMetaFlags = 0x2000;

template<class T, size_t kFloatCount, uint32_t kNodeFlags>
struct SerializeTraitsForFloats
{
    // Rejects a type with padding or extra members: a Vector3f must be 3 * 4 = 12 bytes, and one
    // padded to 16 would not compile.
    static_assert(sizeof(T) == kFloatCount * sizeof(float), "the memory image must be the floats alone");
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsMemoryImage = true;
    // Swapping works per float. Reversing a whole 12-byte vector at once would also reverse the
    // order of its components.
    static constexpr size_t kSwapUnitSize = sizeof(float);
    static constexpr bool kMayHoldReferences = false;
    // The size is fixed, so the minimum is exact: 120 remaining bytes can hold at most ten
    // Vector3f values.
    static constexpr size_t kMinimumSerializedSize = sizeof(T);
    static constexpr uint32_t kNodeMetaFlags = kNodeFlags;
};

// Passes 0 for the node flags, unlike the other vector types, so its nodes do not carry
// kMathValueNodeMetaFlags.
template<>
struct SerializeTraits<Vector2f> : SerializeTraitsForFloats<Vector2f, 2, 0>
{
    static const char* GetTypeString() { return "Vector2f"; }
    template<class TransferFunction>
    static void Transfer(Vector2f& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.x, "x");
        transfer.Transfer(data.y, "y");
    }
};

template<>
struct SerializeTraits<Vector3f> : SerializeTraitsForFloats<Vector3f, 3, kMathValueNodeMetaFlags>
{
    static const char* GetTypeString() { return "Vector3f"; }
    template<class TransferFunction>
    static void Transfer(Vector3f& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.x, "x");
        transfer.Transfer(data.y, "y");
        transfer.Transfer(data.z, "z");
    }
};

template<>
struct SerializeTraits<Vector4f> : SerializeTraitsForFloats<Vector4f, 4, kMathValueNodeMetaFlags>
{
    static const char* GetTypeString() { return "Vector4f"; }
    template<class TransferFunction>
    static void Transfer(Vector4f& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.x, "x");
        transfer.Transfer(data.y, "y");
        transfer.Transfer(data.z, "z");
        transfer.Transfer(data.w, "w");
    }
};

template<>
struct SerializeTraits<Quaternionf> : SerializeTraitsForFloats<Quaternionf, 4, kMathValueNodeMetaFlags>
{
    static const char* GetTypeString() { return "Quaternionf"; }
    template<class TransferFunction>
    static void Transfer(Quaternionf& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.x, "x");
        transfer.Transfer(data.y, "y");
        transfer.Transfer(data.z, "z");
        transfer.Transfer(data.w, "w");
    }
};

template<>
struct SerializeTraits<ColorRGBAf> : SerializeTraitsForFloats<ColorRGBAf, 4, kMathValueNodeMetaFlags>
{
    // The name in type trees differs from the C++ class name. Types are matched by this string, so
    // changing it would stop stored colours from matching.
    static const char* GetTypeString() { return "ColorRGBA"; }
    template<class TransferFunction>
    static void Transfer(ColorRGBAf& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.r, "r", 0x1);
        transfer.Transfer(data.g, "g", 0x1);
        transfer.Transfer(data.b, "b", 0x1);
        transfer.Transfer(data.a, "a", 0x1);
    }
};

template<>
struct SerializeTraits<Rectf> : SerializeTraitsForFloats<Rectf, 4, 0>
{
    static const char* GetTypeString() { return "Rectf"; }
    template<class TransferFunction>
    static void Transfer(Rectf& data, TransferFunction& transfer)
    {
        // The version is set before the first field is visited; the other types here set none.
        transfer.SetFieldVersion(2);
        transfer.Transfer(data.x, "x");
        transfer.Transfer(data.y, "y");
        transfer.Transfer(data.width, "width");
        transfer.Transfer(data.height, "height");
    }
};

template<>
struct SerializeTraits<Matrix4x4f>
{
    static const char* GetTypeString() { return "Matrix4x4f"; }
    template<class TransferFunction>
    static void Transfer(Matrix4x4f& data, TransferFunction& transfer)
    {
        // The first digit is the row and the second the column, so the index is row * 4 + column:
        // row 1, column 2 gives 6, which is "e12".
        static const char* const kNames[16] = {"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13",
                                               "e20", "e21", "e22", "e23", "e30", "e31", "e32", "e33"};
        // Rows form the outer loop, so "e01" follows "e00" in the stream, whereas column-major
        // memory has "e10" there. Swapping the loops would change the stored order.
        for (int row = 0; row < 4; ++row)
        {
            for (int column = 0; column < 4; ++column)
                transfer.Transfer(data.Get(row, column), kNames[row * 4 + column]);
        }
    }
    static constexpr bool kIsBasicType = false;
    // Must stay false: copying the memory as one block would write the matrix transposed.
    static constexpr bool kIsMemoryImage = false;
    static constexpr size_t kSwapUnitSize = 0;
    static constexpr bool kMayHoldReferences = false;
    // Sixteen floats of 4 bytes each.
    static constexpr size_t kMinimumSerializedSize = 64;
    static constexpr uint32_t kNodeMetaFlags = 0;
};
