// Runs both UTF converters over arbitrary bytes: the bytes as UTF-8, and the same bytes as
// UTF-16 units. Each runs strict and lenient, into exact-size and deliberately small targets
// (every buffer is its own heap block, so the sanitizer sees any access past an end), and the
// converters' promises are checked: positions stay inside their ranges, a target-full result
// stops at a sequence that really did not fit, and well-formed text survives the round trip.
#include "Runtime/Utilities/UTF8.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
void Check(bool condition)
{
    if (!condition)
        std::abort();
}

template<class T>
std::unique_ptr<T[]> HeapCopy(const T* values, size_t count)
{
    std::unique_ptr<T[]> copy(new T[count]);
    if (count != 0)
        std::memcpy(copy.get(), values, count * sizeof(T));
    return copy;
}

// Decodes into a target of the given capacity; returns the result and checks the positions.
UTFConversionResult DecodeInto(const uint8_t* data, size_t size, size_t capacity, bool lenient,
                               std::vector<uint16_t>& out, size_t& consumed)
{
    std::unique_ptr<uint8_t[]> source = HeapCopy(data, size);
    std::unique_ptr<uint16_t[]> target(new uint16_t[capacity]);
    const uint8_t* in = source.get();
    uint16_t* written = target.get();
    UTFConversionResult result = DecodeUTF8ToUTF16(in, source.get() + size, written, target.get() + capacity, lenient);
    Check(in >= source.get() && in <= source.get() + size);
    Check(written >= target.get() && written <= target.get() + capacity);
    Check((result == kUTFConversionOK) == (in == source.get() + size));
    if (result != kUTFConversionOK)
        Check(in < source.get() + size);
    out.assign(target.get(), written);
    consumed = static_cast<size_t>(in - source.get());
    return result;
}

UTFConversionResult EncodeInto(const uint16_t* units, size_t count, size_t capacity, bool lenient, std::string& out,
                               size_t& consumed)
{
    std::unique_ptr<uint16_t[]> source = HeapCopy(units, count);
    std::unique_ptr<uint8_t[]> target(new uint8_t[capacity]);
    const uint16_t* in = source.get();
    uint8_t* written = target.get();
    UTFConversionResult result = EncodeUTF16ToUTF8(in, source.get() + count, written, target.get() + capacity, lenient);
    Check(in >= source.get() && in <= source.get() + count);
    Check(written >= target.get() && written <= target.get() + capacity);
    Check((result == kUTFConversionOK) == (in == source.get() + count));
    out.assign(reinterpret_cast<const char*>(target.get()), static_cast<size_t>(written - target.get()));
    consumed = static_cast<size_t>(in - source.get());
    return result;
}

void FuzzDecode(const uint8_t* data, size_t size)
{
    for (bool lenient : {false, true})
    {
        // One unit per byte always suffices, so the exact-size target is never full.
        std::vector<uint16_t> full;
        size_t fullConsumed = 0;
        UTFConversionResult fullResult = DecodeInto(data, size, size, lenient, full, fullConsumed);
        Check(fullResult != kUTFTargetExhausted);

        // A small target stops on a sequence boundary with the same prefix as the full run.
        size_t small = size / 3;
        std::vector<uint16_t> part;
        size_t partConsumed = 0;
        UTFConversionResult partResult = DecodeInto(data, size, small, lenient, part, partConsumed);
        Check(part.size() <= full.size());
        Check(std::equal(part.begin(), part.end(), full.begin()));
        Check(partConsumed <= fullConsumed);
        if (partResult == kUTFTargetExhausted)
        {
            // What stopped it needs more room than was left.
            std::vector<uint16_t> next;
            size_t nextConsumed = 0;
            DecodeInto(data + partConsumed, size - partConsumed, 2, lenient, next, nextConsumed);
            Check(!next.empty());
            size_t needed = (next[0] >= 0xD800 && next[0] <= 0xDBFF) ? 2 : 1;
            Check(needed > small - part.size());
        }
        else
        {
            Check(partResult == fullResult && partConsumed == fullConsumed && part.size() == full.size());
        }

        // Whatever decoded is well-formed UTF-16 and comes back byte for byte.
        std::string back;
        size_t backConsumed = 0;
        UTFConversionResult backResult = EncodeInto(full.data(), full.size(), full.size() * 3, false, back, backConsumed);
        Check(backResult == kUTFConversionOK);
        Check(back.size() == fullConsumed && (fullConsumed == 0 || std::memcmp(back.data(), data, fullConsumed) == 0));
    }

    // Well-formed UTF-8 never needs the lenient replacement, so both modes agree.
    std::vector<uint16_t> strict, lenient;
    size_t strictConsumed = 0, lenientConsumed = 0;
    Check(DecodeInto(data, size, size, false, strict, strictConsumed) ==
          DecodeInto(data, size, size, true, lenient, lenientConsumed));
    Check(strict == lenient && strictConsumed == lenientConsumed);

    // A prefix is one well-formed sequence exactly when it decodes whole into one code point.
    for (size_t length = 1; length <= 4 && length <= size; ++length)
    {
        std::unique_ptr<uint8_t[]> prefix = HeapCopy(data, length);
        bool valid = IsValidUTF8Sequence(static_cast<int>(length), prefix.get());
        std::vector<uint16_t> decoded;
        size_t consumed = 0;
        UTFConversionResult result = DecodeInto(data, length, 2, false, decoded, consumed);
        bool oneCodePoint = result == kUTFConversionOK &&
                            (decoded.size() == 1 || (decoded.size() == 2 && decoded[0] >= 0xD800 && decoded[0] <= 0xDBFF));
        Check(valid == oneCodePoint);
    }

    std::vector<uint16_t> units;
    bool ok = UTF8StringToUTF16Vector(std::string(reinterpret_cast<const char*>(data), size), units);
    Check(ok || units.empty());
    std::unique_ptr<uint16_t[]> buffer(new uint16_t[size == 0 ? 1 : size]);
    int unitCount = -1;
    bool bufferOk = UTF8BufferToUTF16(reinterpret_cast<const char*>(data), static_cast<int>(size), buffer.get(), unitCount);
    Check(bufferOk == ok && static_cast<size_t>(unitCount) == units.size());
}

void FuzzEncode(const uint8_t* data, size_t size)
{
    std::vector<uint16_t> units(size / 2);
    if (!units.empty())
        std::memcpy(units.data(), data, units.size() * 2);

    for (bool lenient : {false, true})
    {
        std::string full;
        size_t fullConsumed = 0;
        UTFConversionResult fullResult = EncodeInto(units.data(), units.size(), units.size() * 3, lenient, full, fullConsumed);
        Check(fullResult != kUTFTargetExhausted);
        if (lenient)
            Check(fullResult != kUTFSourceIllegal);

        std::string part;
        size_t partConsumed = 0;
        size_t small = units.size();
        UTFConversionResult partResult = EncodeInto(units.data(), units.size(), small, lenient, part, partConsumed);
        Check(part.size() <= full.size() && full.compare(0, part.size(), part) == 0);
        if (partResult != kUTFTargetExhausted)
            Check(partResult == fullResult && partConsumed == fullConsumed);

        // The bytes written are well-formed UTF-8 that decodes to the code points consumed.
        std::vector<uint16_t> back;
        size_t backConsumed = 0;
        UTFConversionResult backResult =
            DecodeInto(reinterpret_cast<const uint8_t*>(full.data()), full.size(), full.size(), false, back, backConsumed);
        Check(backResult == kUTFConversionOK);
        if (!lenient)
            Check(back.size() == fullConsumed && std::equal(back.begin(), back.end(), units.begin()));
    }

    std::string text;
    Check(UTF16VectorToUTF8String(units, text));
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzDecode(data, size);
    FuzzEncode(data, size);
    return 0;
}
