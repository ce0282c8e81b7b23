/*
 * Converts between UTF-8 and UTF-16 and checks UTF-8 for well-formedness. The small predicates
 * classify bytes and surrogates, and the two pointer-based converters build on them. Those
 * converters move the caller's source and target forward one whole sequence at a time, so when
 * they stop early the pointers mark exactly what was converted. The buffer, vector and string
 * wrappers size or assume a target large enough for the worst case, then turn the final target
 * pointer into a length.
 */
#include "Runtime/Utilities/UTF8.h"

namespace
{
const uint32_t kReplacementCharacter = 0xFFFD;
const uint32_t kHighSurrogateFirst = 0xD800;
const uint32_t kHighSurrogateLast = 0xDBFF;
const uint32_t kLowSurrogateFirst = 0xDC00;
const uint32_t kLowSurrogateLast = 0xDFFF;

bool IsHighSurrogate(uint32_t unit)
{
    return unit >= kHighSurrogateFirst && unit <= kHighSurrogateLast;
}

bool IsLowSurrogate(uint32_t unit)
{
    return unit >= kLowSurrogateFirst && unit <= kLowSurrogateLast;
}

bool IsContinuationByte(uint8_t byte)
{
    return byte >= 0x80 && byte <= 0xBF;
}

// Length of the sequence that a first byte starts; 0 for bytes that start none (continuation
// bytes, the overlong leads 0xC0 and 0xC1, and 0xF5 and above, which would pass U+10FFFF).
int SequenceLength(uint8_t first)
{
    if (first < 0x80)
        return 1;
    if (first < 0xC2)
        return 0;
    if (first < 0xE0)
        return 2;
    if (first < 0xF0)
        return 3;
    if (first < 0xF5)
        return 4;
    return 0;
}

// The second byte's range after the leads whose plain range would admit overlong forms
// (0xE0, 0xF0), surrogates (0xED) or code points above U+10FFFF (0xF4).
bool IsValidSecondByte(uint8_t first, uint8_t second)
{
    // Each narrowed range cuts off one bad group. For example 0xE0 0x80 would start an overlong
    // form, 0xED 0xA0 would decode to the surrogate 0xD800, and 0xF4 0x90 would give 0x110000.
    switch (first)
    {
    case 0xE0: return second >= 0xA0 && second <= 0xBF;
    case 0xED: return second >= 0x80 && second <= 0x9F;
    case 0xF0: return second >= 0x90 && second <= 0xBF;
    case 0xF4: return second >= 0x80 && second <= 0x8F;
    default: return IsContinuationByte(second);
    }
}

// Whether the count bytes can begin a well-formed sequence; the first byte must start one.
bool IsValidPrefix(const uint8_t* bytes, int count)
{
    // Reads bytes[0] unconditionally, so count must be at least 1. Count may be smaller than the
    // sequence length, which lets the decoder test a truncated tail.
    if (SequenceLength(bytes[0]) == 0)
        return false;
    if (count >= 2 && !IsValidSecondByte(bytes[0], bytes[1]))
        return false;
    for (int i = 2; i < count; ++i)
    {
        if (!IsContinuationByte(bytes[i]))
            return false;
    }
    return true;
}

// Expects a sequence already validated, with length 1 to 4, since length indexes the mask table.
// The mask strips the length marker from the lead, then each further byte adds six bits: E2 82 AC
// gives 0x2, then 0x82, then 0x20AC.
uint32_t DecodeSequence(const uint8_t* bytes, int length)
{
    static const uint8_t kLeadMask[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t codePoint = bytes[0] & kLeadMask[length];
    for (int i = 1; i < length; ++i)
        codePoint = (codePoint << 6) | (bytes[i] & 0x3F);
    return codePoint;
}
}

bool IsValidUTF8Sequence(int length, const uint8_t* bytes)
{
    if (length < 1 || length > 4)
        return false;
    // The length must match what the lead byte announces, so a shorter prefix or extra trailing
    // bytes are refused before the other bytes are looked at.
    return SequenceLength(bytes[0]) == length && IsValidPrefix(bytes, length);
}

bool IsWellFormedUTF8(const std::string& text)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
    size_t position = 0;
    while (position < text.size())
    {
        const uint8_t lead = bytes[position];
        const int length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
        // The bounds test has to come before the sequence check, which reads length bytes from
        // position.
        if (length == 0 || position + static_cast<size_t>(length) > text.size())
            return false;
        if (length > 1 && !IsValidUTF8Sequence(length, bytes + position))
            return false;
        position += static_cast<size_t>(length);
    }
    return true;
}

UTFConversionResult DecodeUTF8ToUTF16(const uint8_t*& source, const uint8_t* sourceEnd,
                                      uint16_t*& target, uint16_t* targetEnd, bool lenient)
{
    // Well-formed UTF-8 never encodes a surrogate or a code point above U+10FFFF (the second-byte
    // rules exclude them), so decoding has nothing to replace: lenient matters only when encoding.
    (void)lenient;
    while (source < sourceEnd)
    {
        int length = SequenceLength(*source);
        if (length == 0)
            return kUTFSourceIllegal;
        // Capped at 4, the longest sequence, so the pointer difference fits an int however large
        // the source is.
        int available = sourceEnd - source < 4 ? static_cast<int>(sourceEnd - source) : 4;
        if (length > available)
        {
            // Only a start that some further bytes could complete counts as incomplete; a
            // truncated sequence that is already wrong is reported as such.
            return IsValidPrefix(source, available) ? kUTFSourceExhausted : kUTFSourceIllegal;
        }
        if (!IsValidPrefix(source, length))
            return kUTFSourceIllegal;

        uint32_t codePoint = DecodeSequence(source, length);
        if (codePoint <= 0xFFFF)
        {
            if (target >= targetEnd)
                return kUTFTargetExhausted;
            *target++ = static_cast<uint16_t>(codePoint);
        }
        else
        {
            // Room for both halves is checked before either is written, so a pair is never split
            // across two target buffers.
            if (targetEnd - target < 2)
                return kUTFTargetExhausted;
            // The remaining 20 bits are split ten and ten: U+1F600 leaves 0xF600, giving 0xD83D
            // and 0xDE00.
            codePoint -= 0x10000;
            *target++ = static_cast<uint16_t>(kHighSurrogateFirst + (codePoint >> 10));
            *target++ = static_cast<uint16_t>(kLowSurrogateFirst + (codePoint & 0x3FF));
        }
        // Source moves only after the units are written, so each early return above leaves it at
        // the start of the unconverted sequence.
        source += length;
    }
    return kUTFConversionOK;
}

UTFConversionResult EncodeUTF16ToUTF8(const uint16_t*& source, const uint16_t* sourceEnd,
                                      uint8_t*& target, uint8_t* targetEnd, bool lenient)
{
    while (source < sourceEnd)
    {
        // Source advances while the unit is read, so each failing path restores it from here.
        const uint16_t* sequenceStart = source;
        uint32_t codePoint = *source++;
        if (IsHighSurrogate(codePoint))
        {
            // The other half may arrive in the next chunk, so this is reported as exhausted even
            // when lenient.
            if (source == sourceEnd)
            {
                source = sequenceStart;
                return kUTFSourceExhausted;
            }
            if (IsLowSurrogate(*source))
            {
                // Reverses the split made when decoding: 0xD83D 0xDE00 gives 0x10000 + 0xF400 +
                // 0x200 = 0x1F600.
                codePoint = 0x10000 + ((codePoint - kHighSurrogateFirst) << 10) + (*source - kLowSurrogateFirst);
                ++source;
            }
            else if (lenient)
            {
                // Only the high surrogate is replaced. The unit after it has not been consumed and
                // is handled by the next pass.
                codePoint = kReplacementCharacter;
            }
            else
            {
                source = sequenceStart;
                return kUTFSourceIllegal;
            }
        }
        else if (IsLowSurrogate(codePoint))
        {
            if (!lenient)
            {
                source = sequenceStart;
                return kUTFSourceIllegal;
            }
            codePoint = kReplacementCharacter;
        }

        int length = codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
        if (targetEnd - target < length)
        {
            source = sequenceStart;
            return kUTFTargetExhausted;
        }
        static const uint8_t kLeadMarker[5] = {0, 0x00, 0xC0, 0xE0, 0xF0};
        // Filled from the last byte backwards, because the lowest six bits belong at the end. For
        // 0x20AC this writes AC, then 82, and leaves 0x2 to merge with the lead marker 0xE0 as E2.
        for (int i = length - 1; i > 0; --i)
        {
            target[i] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
            codePoint >>= 6;
        }
        target[0] = static_cast<uint8_t>(kLeadMarker[length] | codePoint);
        target += length;
    }
    return kUTFConversionOK;
}

bool UTF8BufferToUTF16(const char* bytes, int byteCount, uint16_t* units, int& unitCount)
{
    unitCount = 0;
    if (byteCount <= 0)
        return true;
    const uint8_t* source = reinterpret_cast<const uint8_t*>(bytes);
    uint16_t* target = units;
    // Every sequence of n bytes yields at most n units, so byteCount units always suffice.
    UTFConversionResult result = DecodeUTF8ToUTF16(source, source + byteCount, target, units + byteCount, true);
    // An incomplete tail is not an error: target then stands after the last complete sequence, and
    // the count covers just those units.
    if (result == kUTFSourceIllegal)
        return false;
    unitCount = static_cast<int>(target - units);
    return true;
}

bool UTF16VectorToUTF8String(const std::vector<uint16_t>& units, std::string& text)
{
    // Four bytes per unit is more than enough: a single unit needs at most three and a surrogate
    // pair four, so the target cannot run out.
    text.resize(units.size() * 4);
    const uint16_t* source = units.data();
    uint8_t* begin = reinterpret_cast<uint8_t*>(&text[0]);
    uint8_t* target = begin;
    UTFConversionResult result = EncodeUTF16ToUTF8(source, source + units.size(), target, begin + text.size(), true);
    if (result == kUTFSourceIllegal)
    {
        text.clear();
        return false;
    }
    // Cuts the string to the bytes written. A high surrogate at the very end is left unconverted
    // and so is dropped, still returning true.
    text.resize(static_cast<size_t>(target - begin));
    return true;
}

bool UTF8StringToUTF16Vector(const std::string& text, std::vector<uint16_t>& units)
{
    // One unit per byte is the upper bound, reached by pure ASCII; longer sequences yield fewer
    // units than bytes.
    units.resize(text.size());
    const uint8_t* source = reinterpret_cast<const uint8_t*>(text.data());
    uint16_t* target = units.data();
    UTFConversionResult result = DecodeUTF8ToUTF16(source, source + text.size(), target, target + units.size(), true);
    if (result == kUTFSourceIllegal)
    {
        units.clear();
        return false;
    }
    units.resize(static_cast<size_t>(target - units.data()));
    return true;
}
