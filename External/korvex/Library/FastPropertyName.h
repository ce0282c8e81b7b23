#pragma once

// A shader property name interned to a 32-bit ID, so that every per-draw lookup compares
// integers. The two top bits classify an ID: names of the device's built-in values carry their
// class and table index (01 vector, 10 matrix, 11 texture; the low 30 bits index the block of
// built-in values, BuiltinShaderParams.h); every other name is numbered from 0 in the order it is
// first interned. -1 is a name that was never set.
//
// Main thread only: the registry of interned names has no lock.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Runtime/Serialize/TransferFunctions/TransferMacros.h"

struct FastPropertyName
{
    QUARN_DECLARE_SERIALIZE(FastPropertyName)

    enum : uint32_t
    {
        kClassMask = 0xC0000000u,
        kIndexMask = 0x3FFFFFFFu,
        kBuiltinVectorClass = 0x40000000u,
        kBuiltinMatrixClass = 0x80000000u,
        kBuiltinTexEnvClass = 0xC0000000u,
    };

    int32_t index = -1;

    FastPropertyName() = default;
    explicit FastPropertyName(const char* name) { Init(name); }

    // The same text always gives the same ID; a null text is the empty name.
    void Init(const char* name);
    // Text read from a file: exactly `length` bytes are read, never a terminator beyond them; the
    // name ends at the first NUL byte among them.
    void Init(const char* text, size_t length);
    void Init(const std::string& name) { Init(name.data(), name.size()); }

    // The interned text; "<noninit>" for -1 and for an ID no name was given. The matrix aliases
    // give the name of the matrix they stand for.
    const char* GetName() const;

    bool IsValid() const { return index != -1; }
    bool IsBuiltin() const { return index != -1 && (static_cast<uint32_t>(index) & kClassMask) != 0; }
    bool IsBuiltinVector() const { return (static_cast<uint32_t>(index) & kClassMask) == kBuiltinVectorClass; }
    bool IsBuiltinMatrix() const { return (static_cast<uint32_t>(index) & kClassMask) == kBuiltinMatrixClass; }
    bool IsBuiltinTexEnv() const
    {
        return index != -1 && (static_cast<uint32_t>(index) & kClassMask) == kBuiltinTexEnvClass;
    }
    // The built-in table index (low 30 bits).
    int BuiltinIndex() const { return static_cast<int>(static_cast<uint32_t>(index) & kIndexMask); }

    bool operator==(const FastPropertyName& other) const { return index == other.index; }
    bool operator!=(const FastPropertyName& other) const { return index != other.index; }
    bool operator<(const FastPropertyName& other) const { return index < other.index; }
};

// Frees the registry and every interned text (engine shut-down). IDs handed out before mean
// nothing afterwards; the next name not built in is numbered from 0 again.
void CleanupPropertyNames();
