/*
 * Checks the UTF-8 and UTF-16 conversions at three levels: the validity check for a single
 * sequence, the pointer-based converters, and the buffer, vector and string wrappers. Decode and
 * Encode run a pointer-based converter on exactly sized copies and turn the moved pointers into an
 * outcome holding the result code, the amount of source consumed and the output written. The tests
 * compare all three, because a converter that stops early must leave its source pointer at the
 * start of the character it could not convert. The wrappers are checked for how they turn such
 * early stops into a success flag and trimmed output.
 */
#include "Runtime/Utilities/UTF8.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
typedef std::vector<uint8_t> Bytes;
typedef std::vector<uint16_t> Units;

// Copies into a heap block of exactly the given size, so a read or write one element past the
// end is caught by the address sanitizer (a vector may keep spare capacity).
template<class T>
std::unique_ptr<T[]> ExactCopy(const std::vector<T>& values)
{
    // An empty input still gives a valid pointer from new T[0], so start and end are equal and
    // nothing may be read.
    std::unique_ptr<T[]> copy(new T[values.size()]);
    std::copy(values.begin(), values.end(), copy.get());
    return copy;
}

// What a decode call left behind: sourceConsumed counts bytes, and written holds the units up to
// where the output pointer stopped, also when the call ended with an error.
struct DecodeOutcome
{
    UTFConversionResult result;
    size_t sourceConsumed;
    Units written;
};

// The converter advances both in and out, so their distance from the start of each block tells how
// far it got. With a capacity of 0 one unit is still allocated, but the end passed equals the
// start, so the converter sees a full target.
DecodeOutcome Decode(const Bytes& input, size_t targetCapacity, bool lenient)
{
    std::unique_ptr<uint8_t[]> source = ExactCopy(input);
    std::unique_ptr<uint16_t[]> target(new uint16_t[targetCapacity == 0 ? 1 : targetCapacity]);
    const uint8_t* in = source.get();
    uint16_t* out = target.get();
    UTFConversionResult result = DecodeUTF8ToUTF16(in, source.get() + input.size(), out, target.get() + targetCapacity,
                                                   lenient);
    return DecodeOutcome{result, static_cast<size_t>(in - source.get()), Units(target.get(), out)};
}

struct EncodeOutcome
{
    UTFConversionResult result;
    size_t sourceConsumed;
    Bytes written;
};

// The mirror of Decode: here the source is counted in 16-bit units and the target capacity in
// bytes.
EncodeOutcome Encode(const Units& input, size_t targetCapacity, bool lenient)
{
    std::unique_ptr<uint16_t[]> source = ExactCopy(input);
    std::unique_ptr<uint8_t[]> target(new uint8_t[targetCapacity == 0 ? 1 : targetCapacity]);
    const uint16_t* in = source.get();
    uint8_t* out = target.get();
    UTFConversionResult result = EncodeUTF16ToUTF8(in, source.get() + input.size(), out, target.get() + targetCapacity,
                                                   lenient);
    return EncodeOutcome{result, static_cast<size_t>(in - source.get()), Bytes(target.get(), out)};
}

// The same text in both forms.
struct Pair
{
    const char* name;
    Bytes utf8;
    Units utf16;
};

// Built on the first call and shared afterwards. The rows sit on the edges where the encoded
// length changes and on both sides of the surrogate range. The emoji U+1F600 shows the pair
// arithmetic: less 0x10000 it is 0xF600, whose top bits 0x3D give 0xD83D and whose low ten bits
// 0x200 give 0xDE00.
const std::vector<Pair>& WellFormedPairs()
{
    static const std::vector<Pair> pairs = {
        {"empty", {}, {}},
        {"ascii", {'A', 'b', 0x00, 0x7F}, {'A', 'b', 0x0000, 0x007F}},
        {"two-byte bounds", {0xC2, 0x80, 0xDF, 0xBF}, {0x0080, 0x07FF}},
        {"e acute", {0xC3, 0xA9}, {0x00E9}},
        {"three-byte bounds", {0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF}, {0x0800, 0xFFFF}},
        {"around the surrogates", {0xED, 0x9F, 0xBF, 0xEE, 0x80, 0x80}, {0xD7FF, 0xE000}},
        {"euro", {0xE2, 0x82, 0xAC}, {0x20AC}},
        {"first supplementary", {0xF0, 0x90, 0x80, 0x80}, {0xD800, 0xDC00}},
        {"last code point", {0xF4, 0x8F, 0xBF, 0xBF}, {0xDBFF, 0xDFFF}},
        {"emoji between letters", {'a', 0xF0, 0x9F, 0x98, 0x80, 'b'}, {'a', 0xD83D, 0xDE00, 'b'}},
    };
    return pairs;
}
}

// The length passed in is that of the whole sequence, so a valid character followed by another
// byte is refused just like one that is cut short.
TEST(UTF8Test, IsValidUTF8SequenceAppliesEveryWellFormednessRule)
{
    struct Case
    {
        const char* rule;
        Bytes bytes;
        bool expected;
    };
    // The second-byte limits follow from the value the bytes would encode. E0 9F BF would be
    // U+07FF, which fits in two bytes; F0 8F BF BF would be U+FFFF, which fits in three; ED A0 80
    // would be the surrogate U+D800; and F4 90 80 80 would be U+110000.
    const Case cases[] = {
        {"ascii", {0x41}, true},
        {"nul", {0x00}, true},
        {"last one-byte", {0x7F}, true},
        {"lone continuation byte", {0x80}, false},
        {"lone last continuation byte", {0xBF}, false},
        {"overlong lead C0", {0xC0, 0x80}, false},
        {"overlong lead C1", {0xC1, 0xBF}, false},
        {"first two-byte", {0xC2, 0x80}, true},
        {"last two-byte", {0xDF, 0xBF}, true},
        {"continuation below 0x80", {0xC2, 0x7F}, false},
        {"continuation above 0xBF", {0xC2, 0xC0}, false},
        {"E0 needs a second byte of at least A0", {0xE0, 0x9F, 0xBF}, false},
        {"E0 A0 is the first three-byte", {0xE0, 0xA0, 0x80}, true},
        {"E1 takes any continuation", {0xE1, 0x80, 0x80}, true},
        {"ED below A0 is fine", {0xED, 0x9F, 0xBF}, true},
        {"ED A0 would be a surrogate", {0xED, 0xA0, 0x80}, false},
        {"ED BF would be a surrogate", {0xED, 0xBF, 0xBF}, false},
        {"third byte not a continuation", {0xE1, 0x80, 0x7F}, false},
        {"F0 needs a second byte of at least 90", {0xF0, 0x8F, 0xBF, 0xBF}, false},
        {"F0 90 is the first four-byte", {0xF0, 0x90, 0x80, 0x80}, true},
        {"F4 8F is the last four-byte", {0xF4, 0x8F, 0xBF, 0xBF}, true},
        {"F4 90 would pass U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, false},
        {"lead F5", {0xF5, 0x80, 0x80, 0x80}, false},
        {"lead FF", {0xFF}, false},
        {"fourth byte not a continuation", {0xF1, 0x80, 0x80, 0xC0}, false},
        {"two sequences are not one", {0x41, 0x42}, false},
        {"lead of two bytes alone", {0xC2}, false},
        {"lead of four bytes with three", {0xF0, 0x90, 0x80}, false},
        {"five bytes", {0xF8, 0x88, 0x80, 0x80, 0x80}, false},
    };
    for (const Case& c : cases)
    {
        // In the exact copy, a check that trusts the lead byte and reads on, as with C2 alone,
        // leaves the block and is caught by the address sanitizer.
        std::unique_ptr<uint8_t[]> bytes = ExactCopy(c.bytes);
        EXPECT_EQ(IsValidUTF8Sequence(static_cast<int>(c.bytes.size()), bytes.get()), c.expected) << c.rule;
    }
    // A length of zero must be refused even though the pointer leads to a valid character.
    EXPECT_FALSE(IsValidUTF8Sequence(0, reinterpret_cast<const uint8_t*>("A")));
}

TEST(UTF8Test, WellFormedTextConvertsBothWaysInStrictMode)
{
    for (const Pair& pair : WellFormedPairs())
    {
        // The target has exactly the size of the expected output, so a converter that demands
        // spare room before writing would fail here with a full target.
        DecodeOutcome decoded = Decode(pair.utf8, pair.utf16.size(), false);
        EXPECT_EQ(decoded.result, kUTFConversionOK) << pair.name;
        EXPECT_EQ(decoded.sourceConsumed, pair.utf8.size()) << pair.name;
        EXPECT_EQ(decoded.written, pair.utf16) << pair.name;

        EncodeOutcome encoded = Encode(pair.utf16, pair.utf8.size(), false);
        EXPECT_EQ(encoded.result, kUTFConversionOK) << pair.name;
        EXPECT_EQ(encoded.sourceConsumed, pair.utf16.size()) << pair.name;
        EXPECT_EQ(encoded.written, pair.utf8) << pair.name;
    }
}

// Converts all 1,112,064 code points outside the surrogate range as one text, so a mistake at any
// length boundary shows up either in the byte count or in the comparison at the end.
TEST(UTF8Test, EveryCodePointSurvivesTheRoundTrip)
{
    Units all;
    size_t expectedBytes = 0;
    for (uint32_t codePoint = 0; codePoint <= 0x10FFFF; ++codePoint)
    {
        // Surrogates are not characters and have no UTF-8 form, so a lone one would come back as
        // something else.
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF)
            continue;
        if (codePoint > 0xFFFF)
        {
            // For 0x10FFFF the offset is 0xFFFFF: its upper ten bits give 0xDBFF and its lower ten
            // give 0xDFFF.
            all.push_back(static_cast<uint16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
            all.push_back(static_cast<uint16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
        }
        else
        {
            all.push_back(static_cast<uint16_t>(codePoint));
        }
        // One byte for 128 code points, two for 1,920, three for 61,440 and four for 1,048,576,
        // which makes 4,382,592 bytes in all.
        expectedBytes += codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
    }
    std::string text;
    // A failure ends the test here, since the checks below depend on the text.
    ASSERT_TRUE(UTF16VectorToUTF8String(all, text));
    EXPECT_EQ(text.size(), expectedBytes);
    Units back;
    ASSERT_TRUE(UTF8StringToUTF16Vector(text, back));
    EXPECT_TRUE(back == all);
}

// A caller that reads in pieces depends on this: the unfinished bytes stay unconsumed, so they can
// be put in front of the next piece and decoded again.
TEST(UTF8Test, SequenceCutShortAtTheEndIsSourceExhaustedAtItsStart)
{
    const Bytes sequences[] = {
        {0xC3, 0xA9},
        {0xE2, 0x82, 0xAC},
        {0xF0, 0x9F, 0x98, 0x80},
        {0xF4, 0x8F, 0xBF, 0xBF},
    };
    for (const Bytes& sequence : sequences)
    {
        // Each proper prefix is tried: F0 9F 98 80 is cut after one, two and three bytes.
        for (size_t cut = 1; cut < sequence.size(); ++cut)
        {
            Bytes input = {'o', 'k'};
            input.insert(input.end(), sequence.begin(), sequence.begin() + cut);
            for (bool lenient : {false, true})
            {
                // Eight units are more than enough, so the stop can only come from the source.
                DecodeOutcome outcome = Decode(input, 8, lenient);
                EXPECT_EQ(outcome.result, kUTFSourceExhausted) << "cut after " << cut << " of " << sequence.size();
                EXPECT_EQ(outcome.sourceConsumed, 2u);
                EXPECT_EQ(outcome.written, (Units{'o', 'k'}));
            }
        }
    }
}

// The lenient flag makes no difference when decoding: ill-formed bytes are not replaced, and the
// two letters in front stay written and consumed.
TEST(UTF8Test, IllFormedSequencesStopDecodingAtTheirStartInBothModes)
{
    struct Case
    {
        const char* rule;
        Bytes tail;
    };
    // Each follows "ab"; a truncated tail that no further bytes could make well formed is
    // ill-formed, not merely incomplete.
    const Case cases[] = {
        {"lone continuation byte", {0x80, 'c'}},
        {"overlong two-byte", {0xC0, 0xAF, 'c'}},
        {"overlong three-byte", {0xE0, 0x80, 0xAF}},
        {"encoded surrogate", {0xED, 0xA0, 0x80}},
        {"encoded surrogate cut short", {0xED, 0xA0}},
        {"overlong four-byte", {0xF0, 0x80, 0x80, 0xAF}},
        {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}},
        {"lead F5 alone at the end", {0xF5}},
        {"lead FF alone at the end", {0xFF}},
        {"overlong start cut short", {0xE0, 0x80}},
        {"missing continuation", {0xE2, 0x82, 'c'}},
        {"truncated then ascii at the end", {0xC3, 'c'}},
    };
    for (const Case& c : cases)
    {
        Bytes input = {'a', 'b'};
        input.insert(input.end(), c.tail.begin(), c.tail.end());
        for (bool lenient : {false, true})
        {
            DecodeOutcome outcome = Decode(input, 8, lenient);
            EXPECT_EQ(outcome.result, kUTFSourceIllegal) << c.rule << (lenient ? " (lenient)" : "");
            EXPECT_EQ(outcome.sourceConsumed, 2u) << c.rule;
            EXPECT_EQ(outcome.written, (Units{'a', 'b'})) << c.rule;
        }
    }
}

TEST(UTF8Test, DecodeTargetFullLeavesTheSourceAtTheSequenceThatDidNotFit)
{
    // "A", the euro sign (one unit) and an emoji (a surrogate pair).
    const Bytes input = {'A', 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80};
    struct Case
    {
        size_t capacity;
        UTFConversionResult result;
        size_t consumed;
        Units written;
    };
    // With capacity 3, one unit is left after the euro sign but the emoji needs two. Nothing of
    // the pair is written, and the source stays at 1 + 3 = 4 bytes, just as with capacity 2.
    const Case cases[] = {
        {0, kUTFTargetExhausted, 0, {}},
        {1, kUTFTargetExhausted, 1, {'A'}},
        {2, kUTFTargetExhausted, 4, {'A', 0x20AC}},
        {3, kUTFTargetExhausted, 4, {'A', 0x20AC}},
        {4, kUTFConversionOK, 8, {'A', 0x20AC, 0xD83D, 0xDE00}},
    };
    for (const Case& c : cases)
    {
        DecodeOutcome outcome = Decode(input, c.capacity, false);
        EXPECT_EQ(outcome.result, c.result) << "capacity " << c.capacity;
        EXPECT_EQ(outcome.sourceConsumed, c.consumed) << "capacity " << c.capacity;
        EXPECT_EQ(outcome.written, c.written) << "capacity " << c.capacity;
    }
}

TEST(UTF8Test, EncodeTargetFullLeavesTheSourceAtTheUnitsThatDidNotFit)
{
    const Units input = {'A', 0x00E9, 0x20AC, 0xD83D, 0xDE00};
    struct Case
    {
        size_t capacity;
        UTFConversionResult result;
        size_t consumed;
        Bytes written;
    };
    // The characters take 1, 2, 3 and 4 bytes, ten in all. With capacity 5, "A" and the accented
    // letter use three, and the two left are too few for the euro sign, so two units are consumed
    // and three bytes written.
    const Case cases[] = {
        {0, kUTFTargetExhausted, 0, {}},
        {2, kUTFTargetExhausted, 1, {'A'}},
        {5, kUTFTargetExhausted, 2, {'A', 0xC3, 0xA9}},
        // The pair is left whole: the source stops at its high surrogate.
        {9, kUTFTargetExhausted, 3, {'A', 0xC3, 0xA9, 0xE2, 0x82, 0xAC}},
        {10, kUTFConversionOK, 5, {'A', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}},
    };
    for (const Case& c : cases)
    {
        EncodeOutcome outcome = Encode(input, c.capacity, false);
        EXPECT_EQ(outcome.result, c.result) << "capacity " << c.capacity;
        EXPECT_EQ(outcome.sourceConsumed, c.consumed) << "capacity " << c.capacity;
        EXPECT_EQ(outcome.written, c.written) << "capacity " << c.capacity;
    }
}

TEST(UTF8Test, LoneSurrogatesAreIllegalWhenStrictAndReplacedWhenLenient)
{
    const Bytes replacement = {0xEF, 0xBF, 0xBD};
    struct Case
    {
        const char* name;
        Units input;
        // The number of units before the first lone surrogate, where a strict conversion has to
        // stop.
        size_t strictConsumed;
        Bytes lenientOutput;
    };
    // Each lone surrogate becomes its own U+FFFD, the bytes EF BF BD. In the last row only the
    // first high surrogate is replaced; the second pairs with the low one and gives U+10000.
    const Case cases[] = {
        {"high then letter", {'a', 0xD800, 'b'}, 1, {'a', 0xEF, 0xBF, 0xBD, 'b'}},
        {"lone low", {'a', 0xDC00, 'b'}, 1, {'a', 0xEF, 0xBF, 0xBD, 'b'}},
        {"reversed pair", {0xDC00, 0xD800, 'b'}, 0, {0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD, 'b'}},
        {"two highs then low", {0xD800, 0xD800, 0xDC00}, 0, {0xEF, 0xBF, 0xBD, 0xF0, 0x90, 0x80, 0x80}},
    };
    for (const Case& c : cases)
    {
        EncodeOutcome strict = Encode(c.input, 32, false);
        EXPECT_EQ(strict.result, kUTFSourceIllegal) << c.name;
        EXPECT_EQ(strict.sourceConsumed, c.strictConsumed) << c.name;

        EncodeOutcome lenient = Encode(c.input, 32, true);
        EXPECT_EQ(lenient.result, kUTFConversionOK) << c.name;
        EXPECT_EQ(lenient.sourceConsumed, c.input.size()) << c.name;
        EXPECT_EQ(lenient.written, c.lenientOutput) << c.name;
    }
}

// A high surrogate at the end may still get its partner from the next piece, so even lenient mode
// leaves it unconsumed instead of replacing it, unlike one followed by another unit.
TEST(UTF8Test, HighSurrogateEndingTheSourceIsSourceExhaustedInBothModes)
{
    for (bool lenient : {false, true})
    {
        EncodeOutcome outcome = Encode(Units{'a', 0xD83D}, 16, lenient);
        EXPECT_EQ(outcome.result, kUTFSourceExhausted);
        EXPECT_EQ(outcome.sourceConsumed, 1u);
        EXPECT_EQ(outcome.written, (Bytes{'a'}));
    }
}

// The wrapper treats an incomplete end as success and drops it, while ill-formed input fails and
// reports no units, not even the letters decoded before the error.
TEST(UTF8Test, BufferDecodeFillsAnExactSizeBufferAndReportsOnlyIllFormedInput)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool ok;
        Units units;
    };
    const Case cases[] = {
        {"ascii fills the buffer exactly", "abc", true, {'a', 'b', 'c'}},
        {"mixed", "\xC3\xA9\xF0\x9F\x98\x80", true, {0xE9, 0xD83D, 0xDE00}},
        {"incomplete end is dropped", "ab\xE2\x82", true, {'a', 'b'}},
        {"ill-formed", "ab\xC0\xAF", false, {}},
        {"empty", "", true, {}},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<char[]> bytes(new char[c.bytes.size()]);
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.get());
        // One unit per byte is enough for any input: sequences of one to three bytes give one
        // unit, and four bytes give two.
        std::unique_ptr<uint16_t[]> units(new uint16_t[c.bytes.size()]);
        // Starts at an impossible count because the call has to set it on failure too: the
        // ill-formed row expects 0, and the check below builds its range from it.
        int unitCount = -1;
        EXPECT_EQ(UTF8BufferToUTF16(bytes.get(), static_cast<int>(c.bytes.size()), units.get(), unitCount), c.ok)
            << c.name;
        EXPECT_EQ(Units(units.get(), units.get() + unitCount), c.units) << c.name;
    }
}

TEST(UTF8Test, VectorAndStringConversionsAreLenientAndTrimmed)
{
    std::string text = "stale";
    EXPECT_TRUE(UTF16VectorToUTF8String(Units{'x', 0xDC00, 0x20AC}, text));
    EXPECT_EQ(text, "x\xEF\xBF\xBD\xE2\x82\xAC");

    // The whole input is given, so a high surrogate at its end has no partner to wait for.
    EXPECT_TRUE(UTF16VectorToUTF8String(Units{'x', 0xD800}, text));
    // The trailing high surrogate is dropped without a U+FFFD, unlike the lone low surrogate in
    // the first conversion.
    EXPECT_EQ(text, "x");

    EXPECT_TRUE(UTF16VectorToUTF8String(Units{}, text));
    EXPECT_EQ(text, "");

    // Old contents must be replaced, not appended to.
    Units units = {1, 2, 3};
    EXPECT_TRUE(UTF8StringToUTF16Vector("x\xE2\x82\xAC\xF0\x9F\x98\x80", units));
    EXPECT_EQ(units, (Units{'x', 0x20AC, 0xD83D, 0xDE00}));

    EXPECT_FALSE(UTF8StringToUTF16Vector("x\xED\xA0\x80", units));
    // A failed conversion leaves the vector empty, without the "x" in front of the error and
    // without the four units from the previous call.
    EXPECT_TRUE(units.empty());

    EXPECT_TRUE(UTF8StringToUTF16Vector("", units));
    EXPECT_TRUE(units.empty());
}
