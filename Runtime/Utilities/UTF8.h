#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Conversion between UTF-8 (the engine's strings) and UTF-16 (the operating-system and font
// boundaries), following the Unicode standard's definitions of both forms. The converters never
// read outside [source, sourceEnd) nor write outside [target, targetEnd).

enum UTFConversionResult
{
    kUTFConversionOK = 0,
    // The source ends inside a sequence that could still be completed; source is left at its start.
    kUTFSourceExhausted = 1,
    // The next sequence did not fit; source is left at its start.
    kUTFTargetExhausted = 2,
    // An ill-formed sequence (or, when strict, a surrogate that is not part of a pair);
    // source is left at its start.
    kUTFSourceIllegal = 3,
};

// Whether bytes[0..length) is exactly one well-formed UTF-8 sequence (length 1 to 4).
bool IsValidUTF8Sequence(int length, const uint8_t* bytes);
// Whether every character of the text is a well-formed UTF-8 sequence; the conversions pass stray
// bytes on as they are, so text that must be exact (a window title) is checked first.
bool IsWellFormedUTF8(const std::string& text);

// Converts sequence by sequence, advancing source and target past what was converted.
// Code points above U+FFFF become surrogate pairs.
UTFConversionResult DecodeUTF8ToUTF16(const uint8_t*& source, const uint8_t* sourceEnd,
                                      uint16_t*& target, uint16_t* targetEnd, bool lenient);
// A high surrogate followed by a low one is combined; a lone surrogate becomes U+FFFD when
// lenient and is illegal otherwise. A high surrogate that ends the source is "source exhausted".
UTFConversionResult EncodeUTF16ToUTF8(const uint16_t*& source, const uint16_t* sourceEnd,
                                      uint8_t*& target, uint8_t* targetEnd, bool lenient);

// Lenient decode into units, which holds at least byteCount entries. False, with unitCount 0,
// only on an ill-formed sequence; an incomplete sequence at the end is dropped.
bool UTF8BufferToUTF16(const char* bytes, int byteCount, uint16_t* units, int& unitCount);
// Lenient; false, with an empty result, only on an ill-formed sequence.
bool UTF16VectorToUTF8String(const std::vector<uint16_t>& units, std::string& text);
bool UTF8StringToUTF16Vector(const std::string& text, std::vector<uint16_t>& units);
