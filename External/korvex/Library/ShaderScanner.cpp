/*
 * Splits shader text into tokens, one per NextToken call, where the scanner state decides what a
 * word means. Begin makes a private copy of the text, NextToken walks a cursor through it, and End
 * frees it; the text of names, strings and numbers points into that copy, so it must be used or
 * copied before End or the next Begin. Words are hashed in lower case and looked up in one shared
 * table that holds a meaning per state, and a meaning may also switch the state for the tokens
 * that follow. The line counter moves with the cursor, because errors are reported at its current
 * value. A failure in a comment or directive ends the input for good.
 */
#include "External/korvex/Library/ShaderScanner.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/Shaders/Errors/ShaderErrors.h"

namespace
{
// ---------------------------------------------------------------------------------------------
// Character classes: one table entry per byte, with the byte folded to lower case, so every
// scanning loop costs one look-up per byte.

enum CharacterFlags : uint8_t
{
    // "#" counts as a letter so that "#line", "#warning" and "#error" are read as ordinary words
    // and found in the word table.
    kCharIdentifierStart = 1 << 0, // letters, "_", "#"
    kCharIdentifierBody = 1 << 1, // letters, digits, "_", "#"
    kCharDigit = 1 << 2,
    kCharBlank = 1 << 3, // space, tab
    kCharLineBreak = 1 << 4, // CR, LF
    kCharMaskBit = 1 << 5, // "0", R, G, B, A in either case
};

// Bytes above 127 get no flags and fold to themselves, so outside strings, comments and directive
// messages each one comes out as a token of its own.
struct CharacterClass
{
    uint8_t flags;
    uint8_t folded; // ASCII letters in lower case, every other byte as it is
};

struct CharacterTable
{
    CharacterClass entries[256];

    // The `entries()` initialiser is needed: before C++20 a constexpr constructor has to
    // initialise every member. The flags start from zero for each byte, so a byte in no class, NUL
    // included, stops every loop that runs while a flag is set.
    constexpr CharacterTable() : entries()
    {
        for (int c = 0; c < 256; ++c)
        {
            uint8_t flags = 0;
            const bool upper = c >= 'A' && c <= 'Z';
            const bool lower = c >= 'a' && c <= 'z';
            const bool digit = c >= '0' && c <= '9';
            if (upper || lower || c == '_' || c == '#')
                flags |= kCharIdentifierStart | kCharIdentifierBody;
            if (digit)
                flags |= kCharDigit | kCharIdentifierBody;
            if (c == ' ' || c == '\t')
                flags |= kCharBlank;
            if (c == '\r' || c == '\n')
                flags |= kCharLineBreak;
            // The mask test uses the folded byte, so "R" and "r" both get the flag from one
            // comparison.
            const int folded = upper ? c - 'A' + 'a' : c;
            if (folded == '0' || folded == 'r' || folded == 'g' || folded == 'b' || folded == 'a')
                flags |= kCharMaskBit;
            entries[c].flags = flags;
            entries[c].folded = static_cast<uint8_t>(folded);
        }
    }
};

// Made by the compiler: no start-up work, no guard on each use.
constexpr CharacterTable kCharacters;

const CharacterTable& Characters()
{
    return kCharacters;
}

// The cast matters where char is signed: byte 0xEF would otherwise be a negative index, in front
// of the table.
inline const CharacterClass& ClassOf(const CharacterTable& table, char c)
{
    return table.entries[static_cast<unsigned char>(c)];
}

// The start value and prime of 32-bit FNV-1a. They may change, as hashes are made and compared
// only within one run, but the table and ScanWord must both use them.
const uint32_t kHashOffset = 2166136261u;
const uint32_t kHashPrime = 16777619u;

// Takes the folded byte, so "ZWrite" and "zwrite" hash alike. WordTable::Add and ScanWord both
// build their hashes from this step; if one fed it differently, no keyword would be found. The
// multiplication wraps around, which is well defined for unsigned values.
inline uint32_t HashStep(uint32_t hash, uint8_t folded)
{
    return (hash ^ folded) * kHashPrime;
}

// ---------------------------------------------------------------------------------------------
// Words: every keyword and state word, with what it means in each scanner state. A word with no
// meaning in the current state is an identifier there.

typedef ShaderScanner::State State;
// Negative so that it can't be mistaken for a state, since states are used as array indexes from 0
// up. It is stored in an int8_t.
const int kKeepState = -1;

// Internal kinds for the directives; never returned.
enum DirectiveKind
{
    // Negative, so they stay apart from single-byte tokens (0 to 255), from 0, which means "no
    // meaning", and from kSkippedToken at -1. ScanWord handles them before it fills in a token.
    kDirectiveLine = -2,
    kDirectiveWarning = -3,
    kDirectiveError = -4,
};

// What one word yields in one state: the token kind, the value handed on as intValue, and the
// state to enter afterwards.
struct WordMeaning
{
    int16_t token = 0; // 0: no meaning in this state
    int8_t nextState = kKeepState;
    int32_t value = 0;
};

// The longest keywords, such as "OneMinusConstantColor", have 21 letters. Add writes a word into
// `folded` without a bound check, so this must be raised before a longer word goes into the
// tables. Find uses it to turn away long identifiers at once.
const size_t kMaxWordLength = 24;

// One entry per spelling, shared by all states: "Color" has a single entry whose meanings differ
// between the initial, fog and bind states.
struct WordEntry
{
    // Holds no terminating NUL; only the first `length` bytes are set and compared.
    char folded[kMaxWordLength];
    uint8_t length = 0;
    uint32_t hash = 0;
    WordMeaning meanings[ShaderScanner::kStateCount];
};

// One row of the tables below. `text` needs to live only as long as the Add call, which copies the
// folded letters; the constructor relies on that when it passes temporary strings.
struct WordDefinition
{
    const char* text;
    int token;
    int value;
    int nextState;
};

// The keywords of the initial state, with the state each switches to. The tex-gen and bind
// states know them too (less "SetTexture", the dimension words and, in bind, "Color").
const WordDefinition kInitialWords[] = {
    {"Properties", kTokenProperties, 0, kKeepState},
    {"Float", kTokenFloat, 0, kKeepState},
    {"Range", kTokenRange, 0, kKeepState},
    {"Vector", kTokenVector, 0, kKeepState},
    {"Bind", kTokenBind, 0, ShaderScanner::kStateBind},
    {"BindChannels", kTokenBindChannels, 0, kKeepState},
    {"Tags", kTokenTags, 0, kKeepState},
    {"LOD", kTokenLOD, 0, kKeepState},
    {"Shader", kTokenShader, 0, kKeepState},
    {"SubShader", kTokenSubShader, 0, kKeepState},
    {"Category", kTokenCategory, 0, kKeepState},
    {"Fallback", kTokenFallback, 0, kKeepState},
    {"Dependency", kTokenDependency, 0, kKeepState},
    {"SeparateSpecular", kTokenSeparateSpecular, 0, kKeepState},
    {"Offset", kTokenOffset, 0, kKeepState},
    {"Name", kTokenName, 0, kKeepState},
    {"ZWrite", kTokenZWrite, 0, kKeepState},
    {"ZTest", kTokenZTest, 0, ShaderScanner::kStateComparison},
    {"AlphaTest", kTokenAlphaTest, 0, ShaderScanner::kStateComparison},
    {"Fog", kTokenFog, 0, ShaderScanner::kStateFog},
    {"ColorMask", kTokenColorMask, 0, ShaderScanner::kStateColorMask},
    {"AlphaToMask", kTokenAlphaToMask, 0, kKeepState},
    {"Cull", kTokenCull, 0, kKeepState},
    {"Material", kTokenMaterial, 0, kKeepState},
    {"Ambient", kTokenAmbient, 0, kKeepState},
    {"Diffuse", kTokenDiffuse, 0, kKeepState},
    {"Specular", kTokenSpecular, 0, kKeepState},
    {"Emission", kTokenEmission, 0, kKeepState},
    {"Shininess", kTokenShininess, 0, kKeepState},
    {"Matrix", kTokenMatrix, 0, kKeepState},
    {"Blend", kTokenBlend, 0, kKeepState},
    {"ColorMaterial", kTokenColorMaterial, 0, ShaderScanner::kStateColorMaterial},
    {"Color", kTokenColor, 0, kKeepState},
    {"Lighting", kTokenLighting, 0, kKeepState},
    {"Pass", kTokenPass, 0, kKeepState},
    {"GrabPass", kTokenGrabPass, 0, kKeepState},
    {"UsePass", kTokenUsePass, 0, kKeepState},
    {"SetTexture", kTokenSetTexture, 0, ShaderScanner::kStateTexture},
    {"Program", kTokenProgram, 0, kKeepState},
    {"SubProgram", kTokenSubProgram, 0, kKeepState},
    {"Keywords", kTokenKeywords, 0, kKeepState},
    {"ConstBuffer", kTokenConstBuffer, 0, kKeepState},
    {"BindCB", kTokenBindCB, 0, kKeepState},
    {"On", kTokenOn, 1, kKeepState},
    {"True", kTokenOn, 1, kKeepState},
    {"Off", kTokenOff, 0, kKeepState},
    {"False", kTokenOff, 0, kKeepState},
    {"Front", kTokenCullMode, 1, kKeepState},
    {"Back", kTokenCullMode, 2, kKeepState},
    {"Zero", kTokenBlendFactor, 0, kKeepState},
    {"One", kTokenBlendFactor, 1, kKeepState},
    {"DstColor", kTokenBlendFactor, 2, kKeepState},
    {"SrcColor", kTokenBlendFactor, 3, kKeepState},
    {"OneMinusDstColor", kTokenBlendFactor, 4, kKeepState},
    {"SrcAlpha", kTokenBlendFactor, 5, kKeepState},
    {"OneMinusSrcColor", kTokenBlendFactor, 6, kKeepState},
    {"DstAlpha", kTokenBlendFactor, 7, kKeepState},
    {"OneMinusDstAlpha", kTokenBlendFactor, 8, kKeepState},
    {"SrcAlphaSaturate", kTokenBlendFactor, 9, kKeepState},
    {"OneMinusSrcAlpha", kTokenBlendFactor, 10, kKeepState},
    {"ConstantColor", kTokenBlendFactor, 11, kKeepState},
    {"OneMinusConstantColor", kTokenBlendFactor, 12, kKeepState},
    {"ConstantAlpha", kTokenBlendFactor, 13, kKeepState},
    {"OneMinusConstantAlpha", kTokenBlendFactor, 14, kKeepState},
};

// "2D" and "3D" start with a digit and are read beside the numbers; these are the rest.
const WordDefinition kTexDimWords[] = {
    {"Rect", kTokenTexDim, 2, ShaderScanner::kStateTexture},
    {"Cube", kTokenTexDim, 4, ShaderScanner::kStateTexture},
    {"Any", kTokenTexDim, 5, ShaderScanner::kStateTexture},
};

// Each comparison word returns to the initial state, so one word is read per "ZTest" or
// "AlphaTest". "True" means the same as "LEqual" (4), while "False" and "Off" give kTokenOff
// instead of a function.
const WordDefinition kComparisonWords[] = {
    {"Never", kTokenCompareFunction, 1, ShaderScanner::kStateInitial},
    {"Less", kTokenCompareFunction, 2, ShaderScanner::kStateInitial},
    {"Equal", kTokenCompareFunction, 3, ShaderScanner::kStateInitial},
    {"LEqual", kTokenCompareFunction, 4, ShaderScanner::kStateInitial},
    {"True", kTokenCompareFunction, 4, ShaderScanner::kStateInitial},
    {"Greater", kTokenCompareFunction, 5, ShaderScanner::kStateInitial},
    {"NotEqual", kTokenCompareFunction, 6, ShaderScanner::kStateInitial},
    {"GEqual", kTokenCompareFunction, 7, ShaderScanner::kStateInitial},
    {"Always", kTokenCompareFunction, 8, ShaderScanner::kStateInitial},
    {"False", kTokenOff, 0, ShaderScanner::kStateInitial},
    {"Off", kTokenOff, 0, ShaderScanner::kStateInitial},
};

// Only the words that switch the mask off are listed; runs such as "RGB" are recognised in
// NextToken before any word look-up.
const WordDefinition kColorMaskWords[] = {
    {"Off", kTokenOff, 0, ShaderScanner::kStateInitial},
    {"False", kTokenOff, 0, ShaderScanner::kStateInitial},
};

// Mostly keeps its state, which lasts until NextToken meets a "}". Some words differ from the
// initial state: "One" is a combiner word here instead of a blend factor, and "Bind" doesn't lead
// into the bind state. The source values 0 to 3 leave bit 4 free for the "Alpha" suffix that
// ScanWord adds.
const WordDefinition kTextureWords[] = {
    {"ConstantColor", kTokenConstantColor, 0, kKeepState},
    {"Combine", kTokenCombine, 0, kKeepState},
    {"Previous", kTokenCombineSource, 0, kKeepState},
    {"Texture", kTokenCombineSource, 1, kKeepState},
    {"Constant", kTokenCombineSource, 2, kKeepState},
    {"Primary", kTokenCombineSource, 3, kKeepState},
    {"One", kTokenCombineOne, 0, kKeepState},
    {"Quad", kTokenQuad, 0, kKeepState},
    {"Double", kTokenDouble, 0, kKeepState},
    {"Lerp", kTokenLerp, 0, kKeepState},
    {"Dot3", kTokenDot3, 0, kKeepState},
    {"Dot3RGBA", kTokenDot3RGBA, 0, kKeepState},
    {"LightmapMode", kTokenLightmapMode, 0, kKeepState},
    {"Matrix", kTokenMatrix, 0, kKeepState},
    {"TexGen", kTokenTexGen, 0, ShaderScanner::kStateTexGen},
    {"SetTexture", kTokenSetTexture, 0, kKeepState},
    {"Bind", kTokenBind, 0, kKeepState},
};

// No word leaves this state; the closing "}" does. "Off" is fog mode 0 here and not kTokenOff, and
// "Global" carries -1, so the value has to be read as signed.
const WordDefinition kFogWords[] = {
    {"Color", kTokenColor, 0, kKeepState},
    {"Mode", kTokenMode, 0, kKeepState},
    {"Density", kTokenDensity, 0, kKeepState},
    {"Range", kTokenRange, 0, kKeepState},
    {"Off", kTokenFogMode, 0, kKeepState},
    {"Linear", kTokenFogMode, 1, kKeepState},
    {"Exp", kTokenFogMode, 2, kKeepState},
    {"Exp2", kTokenFogMode, 3, kKeepState},
    {"Global", kTokenFogMode, -1, kKeepState},
};

// A mode word goes back to the texture state, not the initial one, because the tex-gen state was
// entered from inside a texture block.
const WordDefinition kTexGenWords[] = {
    {"SphereMap", kTokenTexGenMode, 1, ShaderScanner::kStateTexture},
    {"ObjectLinear", kTokenTexGenMode, 2, ShaderScanner::kStateTexture},
    {"EyeLinear", kTokenTexGenMode, 3, ShaderScanner::kStateTexture},
    {"CubeReflect", kTokenTexGenMode, 4, ShaderScanner::kStateTexture},
    {"CubeNormal", kTokenTexGenMode, 5, ShaderScanner::kStateTexture},
};

const WordDefinition kDirectiveWords[] = {
    {"#line", kDirectiveLine, 0, kKeepState},
    {"#warning", kDirectiveWarning, 0, kKeepState},
    {"#error", kDirectiveError, 0, kKeepState},
};

// Open addressing over the word hash; sized well above the word count so probes stay short.
const uint32_t kWordSlots = 1024;

// Maps a folded word and a state to a meaning. It is filled by the constructor alone, so the
// pointers that Find returns into `m_Entries` stay valid as long as the table does.
class WordTable
{
public:
    WordTable()
    {
        // The slot count must be a power of two, because the hash is masked with `kWordSlots - 1`,
        // and must stay above the number of words: an empty slot (-1) is what ends each probe.
        m_Slots.assign(kWordSlots, -1);
        for (const WordDefinition& word : kInitialWords)
        {
            Add(word, ShaderScanner::kStateInitial);
            if (word.token != kTokenSetTexture)
                Add(word, ShaderScanner::kStateTexGen);
            if (word.token != kTokenSetTexture && word.token != kTokenColor)
                Add(word, ShaderScanner::kStateBind);
        }
        for (const WordDefinition& word : kTexDimWords)
        {
            Add(word, ShaderScanner::kStateInitial);
            Add(word, ShaderScanner::kStateTexture);
        }
        AddAll(kComparisonWords, ShaderScanner::kStateComparison);
        AddAll(kColorMaskWords, ShaderScanner::kStateColorMask);
        AddAll(kTextureWords, ShaderScanner::kStateTexture);
        AddAll(kFogWords, ShaderScanner::kStateFog);
        AddAll(kTexGenWords, ShaderScanner::kStateTexGen);

        // Channel words exist only in the bind state and return to the initial one, so a "Bind"
        // ends with its channel. "Color" and "Color0" share value 2, and plain "TexCoord" has a
        // value (4) apart from "TexCoord0" (5).
        static const char* const kChannelWords[] = {"Vertex", "Color", "Color0", "Normal", "TexCoord"};
        static const int kChannelValues[] = {1, 2, 2, 3, 4};
        for (int i = 0; i < 5; ++i)
            Add({kChannelWords[i], kTokenChannel, kChannelValues[i], ShaderScanner::kStateInitial},
                ShaderScanner::kStateBind);
        // Numbered channels continue the values without a gap: "TexCoord0" to "TexCoord7" take 5
        // to 12, so "TexCoord3" is 8.
        for (int unit = 0; unit < 8; ++unit)
        {
            const std::string name = "TexCoord" + std::to_string(unit);
            Add({name.c_str(), kTokenChannel, 5 + unit, ShaderScanner::kStateInitial}, ShaderScanner::kStateBind);
        }
        // "Attr0" to "Attr15" take 13 to 28, so "Attr4" is 17. Adding texture units above would
        // make the two ranges overlap unless this base moves as well.
        for (int attribute = 0; attribute < 16; ++attribute)
        {
            const std::string name = "Attr" + std::to_string(attribute);
            Add({name.c_str(), kTokenChannel, 13 + attribute, ShaderScanner::kStateInitial},
                ShaderScanner::kStateBind);
        }

        // Every state but colour material reads the directives.
        for (const WordDefinition& word : kDirectiveWords)
        {
            for (int state = 0; state < ShaderScanner::kStateCount; ++state)
            {
                // Left out there because NextToken hands that state to ScanColorMaterial, which
                // never consults the table.
                if (state != ShaderScanner::kStateColorMaterial)
                    Add(word, static_cast<State>(state));
            }
        }
    }

    // The meaning of the word [text, text + length) (hash of its folded bytes) in `state`, or
    // null when it is no word there.
    const WordMeaning* Find(const char* text, size_t length, uint32_t hash, State state) const
    {
        if (length > kMaxWordLength)
            return nullptr;
        const CharacterTable& characters = Characters();
        // Linear probing, wrapping at the end of the table. Words are never removed, so the first
        // empty slot proves that the word is absent.
        for (uint32_t slot = hash & (kWordSlots - 1);; slot = (slot + 1) & (kWordSlots - 1))
        {
            const int index = m_Slots[slot];
            if (index < 0)
                return nullptr;
            const WordEntry& entry = m_Entries[index];
            if (entry.hash != hash || entry.length != length)
                continue;
            // Equal hash and length don't prove equal words, so the letters are compared too. The
            // text is folded as it goes, while the entry was folded when it was added.
            size_t i = 0;
            while (i < length && ClassOf(characters, text[i]).folded == static_cast<uint8_t>(entry.folded[i]))
                ++i;
            if (i != length)
                continue;
            // A known word may still mean nothing here: "Density" is found in the initial state
            // but has token 0 there, so the caller treats it as an identifier.
            const WordMeaning& meaning = entry.meanings[state];
            return meaning.token != 0 ? &meaning : nullptr;
        }
    }

private:
    template <size_t N> void AddAll(const WordDefinition (&words)[N], State state)
    {
        for (const WordDefinition& word : words)
            Add(word, state);
    }

    // Adds a meaning for one state. The first use of a spelling makes an entry; later uses, for
    // other states, fill in that same entry. Adding the same word and state twice keeps the later
    // meaning.
    void Add(const WordDefinition& word, State state)
    {
        const CharacterTable& characters = Characters();
        WordEntry entry;
        entry.length = static_cast<uint8_t>(std::strlen(word.text));
        entry.hash = kHashOffset;
        for (size_t i = 0; i < entry.length; ++i)
        {
            entry.folded[i] = static_cast<char>(ClassOf(characters, word.text[i]).folded);
            entry.hash = HashStep(entry.hash, ClassOf(characters, word.text[i]).folded);
        }
        uint32_t slot = entry.hash & (kWordSlots - 1);
        for (;; slot = (slot + 1) & (kWordSlots - 1))
        {
            const int index = m_Slots[slot];
            if (index < 0)
                break;
            WordEntry& existing = m_Entries[index];
            if (existing.hash == entry.hash && existing.length == entry.length &&
                std::memcmp(existing.folded, entry.folded, entry.length) == 0)
            {
                Set(existing.meanings[state], word);
                return;
            }
        }
        Set(entry.meanings[state], word);
        // The size before push_back is the index the new entry is about to get, so these two lines
        // must stay in this order.
        m_Slots[slot] = static_cast<int>(m_Entries.size());
        m_Entries.push_back(entry);
    }

    static void Set(WordMeaning& meaning, const WordDefinition& word)
    {
        meaning.token = static_cast<int16_t>(word.token);
        meaning.value = word.value;
        meaning.nextState = static_cast<int8_t>(word.nextState);
    }

    std::vector<WordEntry> m_Entries;
    // Index into `m_Entries` for each slot, or -1 when empty.
    std::vector<int> m_Slots;
};

const WordTable& Words()
{
    // Built on the first look-up and shared by all scanners from then on.
    static const WordTable table;
    return table;
}

// Case-insensitive comparison of `length` bytes at `text` with the lower-case `word`.
bool MatchesFolded(const char* text, const char* word, size_t length)
{
    const CharacterTable& characters = Characters();
    // Needs `length` readable bytes, so callers check how much text is left first. It doesn't look
    // at what follows, so it also matches the front of a longer word.
    for (size_t i = 0; i < length; ++i)
    {
        if (ClassOf(characters, text[i]).folded != static_cast<uint8_t>(word[i]))
            return false;
    }
    return true;
}

// The length of the number at `text` (0 when none): an optional "-", digits with an optional "."
// and digits, or "." and digits. The two NUL bytes behind the copy stop every look-ahead.
size_t NumberLength(const CharacterTable& characters, const char* text)
{
    const char* p = text;
    if (*p == '-')
        ++p;
    if (ClassOf(characters, *p).flags & kCharDigit)
    {
        while (ClassOf(characters, *p).flags & kCharDigit)
            ++p;
        // A dot needs no digits after it: "1." is a number of length 2. A second dot ends the
        // number, so "1.2.3" is read as "1.2" and then ".3".
        if (*p == '.')
        {
            ++p;
            while (ClassOf(characters, *p).flags & kCharDigit)
                ++p;
        }
        return static_cast<size_t>(p - text);
    }
    if (*p == '.' && (ClassOf(characters, p[1]).flags & kCharDigit))
    {
        ++p;
        while (ClassOf(characters, *p).flags & kCharDigit)
            ++p;
        return static_cast<size_t>(p - text);
    }
    // A lone "-" or "." ends up here, and NextToken then returns it as a single-byte token.
    return 0;
}

// Shared by all scanners; null means malloc. End releases the buffer with std::free, so whatever
// is set here must return memory that free accepts.
ShaderScanner::BufferAllocator s_BufferAllocator = nullptr;

// Tells NextToken that ScanWord consumed a directive and that scanning should go on. It never
// reaches the caller.
const int kSkippedToken = -1;
} // namespace

void ShaderScanner::SetBufferAllocator(BufferAllocator allocator)
{
    s_BufferAllocator = allocator;
}

bool ShaderScanner::Begin(const char* text, size_t length)
{
    // Frees the copy of an earlier text, which makes the text of its tokens invalid.
    End();
    m_Line = 1;
    m_State = kStateInitial;
    // Room for the text and its two NUL bytes; a length that leaves none is as good as no memory.
    void* memory = nullptr;
    // Without this test a length of the largest size_t minus 1 would wrap to a request for 0
    // bytes, and the copy below would run past it.
    if (length <= std::numeric_limits<size_t>::max() - 2)
        memory = s_BufferAllocator != nullptr ? s_BufferAllocator(length + 2) : std::malloc(length + 2);
    if (memory == nullptr)
    {
        ReportParseError("out of memory");
        return false;
    }
    m_Buffer = static_cast<char*>(memory);
    // With length 0 `text` may be null, and memcpy must not be given a null pointer even for 0
    // bytes.
    if (length != 0)
        std::memcpy(m_Buffer, text, length);
    // NUL has no class flags, so loops that run while a flag is set stop here without testing for
    // the end. Loops that run until some byte appears, as in comments, have to compare with
    // `m_End` themselves.
    m_Buffer[length] = '\0';
    m_Buffer[length + 1] = '\0';
    m_Cursor = m_Buffer;
    m_End = m_Buffer + length;
    // Editors save text with a UTF-8 byte-order mark in front; it is not part of the shader (each
    // of its bytes would be a token of its own and fail the parse). Only at the very start.
    if (length >= 3 && std::memcmp(m_Buffer, "\xEF\xBB\xBF", 3) == 0)
        m_Cursor += 3;
    m_Ended = false;
    return true;
}

// May be called repeatedly, as free accepts null and all pointers are cleared. Setting `m_Ended`
// keeps NextToken away from the released buffer.
void ShaderScanner::End()
{
    std::free(m_Buffer);
    m_Buffer = nullptr;
    m_Cursor = nullptr;
    m_End = nullptr;
    m_Ended = true;
}

// Uses the line the cursor has reached, not the line where the failing construct began: an
// unclosed comment is reported at the last line of the text.
void ShaderScanner::ReportParseError(const char* message)
{
    m_Errors.AddError(std::string("Parse error: ") + message, m_Line, false);
}

// The end is permanent: after this NextToken returns the default token until the next Begin.
ShaderToken ShaderScanner::EndInput()
{
    m_Ended = true;
    return ShaderToken();
}

// The cursor must stand on a CR or LF. A mixed pair counts as one line in either order, while two
// equal characters, such as LF LF, count as two.
void ShaderScanner::SkipLineBreak()
{
    // The NUL bytes behind the copy make the look-ahead safe at the end.
    const char first = *m_Cursor++;
    if ((first == '\r' && *m_Cursor == '\n') || (first == '\n' && *m_Cursor == '\r'))
        ++m_Cursor;
    // Saturates: "#line 2147483647" may stand before a line break.
    if (m_Line < std::numeric_limits<int32_t>::max())
        ++m_Line;
}

// Tries the token forms in a fixed order, and the order settles ties: mask runs come before words
// and numbers, and "2D" before the number 2. Blanks, line breaks, comments and directives loop
// round; everything else returns. A form that starts but doesn't complete, such as an unclosed
// quote, falls through to the single-byte token at the end.
ShaderToken ShaderScanner::NextToken()
{
    if (m_Ended)
        return ShaderToken();
    const CharacterTable& characters = Characters();
    for (;;)
    {
        // Has to come before the blank and comment handling, because in this state those bytes are
        // passed over by ScanColorMaterial itself.
        if (m_State == kStateColorMaterial)
            return ScanColorMaterial();
        // A NUL byte inside the text ends the input too, even when more bytes follow.
        if (AtEnd() || *m_Cursor == '\0')
            return EndInput();

        const char* start = m_Cursor;
        const char c = *start;
        const CharacterClass& cls = ClassOf(characters, c);

        if (cls.flags & kCharBlank)
        {
            while (ClassOf(characters, *m_Cursor).flags & kCharBlank)
                ++m_Cursor;
            continue;
        }
        if (cls.flags & kCharLineBreak)
        {
            SkipLineBreak();
            continue;
        }

        // Colour mask: "0", R, G, B, A runs beat numbers and identifiers of the same length.
        if (m_State == kStateColorMask && (cls.flags & kCharMaskBit))
        {
            // Each letter sets its bit and "0" sets none, so "RGB" gives 8 | 4 | 2 = 14, "0" gives
            // 0, and repeated letters change nothing.
            const char* p = start;
            int bits = 0;
            while (ClassOf(characters, *p).flags & kCharMaskBit)
            {
                switch (ClassOf(characters, *p).folded)
                {
                case 'a': bits |= 1; break;
                case 'b': bits |= 2; break;
                case 'g': bits |= 4; break;
                case 'r': bits |= 8; break;
                default: break;
                }
                ++p;
            }
            const size_t maskLength = static_cast<size_t>(p - start);
            // The longest match wins, so the run is measured against the word or number that
            // starts at the same place. "Red" has a run of 1 against a word of 3 and becomes an
            // identifier; "0.5" has a run of 1 against 3 and becomes a number.
            size_t rivalLength;
            if (cls.flags & kCharDigit)
                rivalLength = NumberLength(characters, start);
            else
            {
                const char* q = start;
                while (ClassOf(characters, *q).flags & kCharIdentifierBody)
                    ++q;
                rivalLength = static_cast<size_t>(q - start);
            }
            // The tie must go to the mask: "RGB" is 3 long both as a run and as a word.
            if (maskLength >= rivalLength)
            {
                m_Cursor = p;
                m_State = kStateInitial;
                ShaderToken token;
                token.kind = kTokenColorMaskBits;
                token.intValue = bits;
                return token;
            }
        }

        if (cls.flags & kCharIdentifierStart)
        {
            // The state is read inside ScanWord, before the word's own switch takes effect, so a
            // word changes the meaning only of what follows it.
            ShaderToken token = ScanWord(start);
            if (token.kind == kSkippedToken)
                continue;
            return token;
        }

        if ((cls.flags & kCharDigit) || c == '-' || c == '.')
        {
            // "2D" and "3D" beat the one-digit number they start with.
            if ((c == '2' || c == '3') && ClassOf(characters, start[1]).folded == 'd' &&
                (m_State == kStateInitial || m_State == kStateTexture))
            {
                // Only the "d" is checked, so "2Dx" gives a dimension token and then the word "x".
                // In states other than these two, "2D" is the number 2 followed by the word "D".
                m_Cursor = start + 2;
                // Lets texture words be known in the block after a texture property. In `2D) =
                // "white" {}` the texture state lasts from "2D" to the "}", which restores the
                // initial state.
                m_State = kStateTexture;
                ShaderToken token;
                token.kind = kTokenTexDim;
                token.intValue = c - '0';
                return token;
            }
            const size_t length = NumberLength(characters, start);
            if (length != 0)
            {
                m_Cursor = start + length;
                ShaderToken token;
                token.kind = kTokenNumber;
                token.floatValue = ParseShaderFloat(start, length);
                token.text = start;
                token.textLength = length;
                return token;
            }
        }

        // Matches only a name tightly enclosed in brackets: "[_Color]" gives the text "_Color"
        // without the brackets. With a blank inside, as in "[ _Color ]", the "[" comes out as a
        // single byte and the rest is scanned separately.
        if (c == '[' && (ClassOf(characters, start[1]).flags & kCharIdentifierStart))
        {
            const char* p = start + 1;
            while (ClassOf(characters, *p).flags & kCharIdentifierBody)
                ++p;
            if (*p == ']' && p < m_End)
            {
                m_Cursor = p + 1;
                ShaderToken token;
                token.kind = kTokenBracketName;
                token.text = start + 1;
                token.textLength = static_cast<size_t>(p - start - 1);
                return token;
            }
        }

        if (c == '"')
        {
            // The search is limited to the text and knows no escapes: the next quote ends the
            // string, even on a later line. Without one the opening quote becomes a single-byte
            // token.
            const size_t remaining = static_cast<size_t>(m_End - start - 1);
            const char* closing = static_cast<const char*>(std::memchr(start + 1, '"', remaining));
            if (closing != nullptr)
            {
                // Strings may span lines, so their line feeds are counted here; a CR LF pair adds
                // one. The counter then stands at the line of the closing quote.
                for (const char* p = start + 1; p < closing; ++p)
                {
                    if (*p == '\n' && m_Line < std::numeric_limits<int32_t>::max())
                        ++m_Line;
                }
                m_Cursor = closing + 1;
                ShaderToken token;
                token.kind = kTokenString;
                token.text = start + 1;
                token.textLength = static_cast<size_t>(closing - start - 1);
                return token;
            }
        }

        if (c == '/' && start[1] == '/')
        {
            m_Cursor = start + 2;
            // Stops on the line break without consuming it, so that the main loop counts it. The
            // end test is needed since NUL is not a line break.
            while (m_Cursor < m_End && !(ClassOf(characters, *m_Cursor).flags & kCharLineBreak))
                ++m_Cursor;
            continue;
        }
        if (c == '/' && start[1] == '*')
        {
            m_Cursor = start + 2;
            if (!SkipBlockComment())
                return EndInput();
            continue;
        }

        // Any other byte is a token of its own.
        m_Cursor = start + 1;
        // Texture and fog words hold only inside their block. The token is still returned, so the
        // grammar sees the brace.
        if (c == '}' && (m_State == kStateTexture || m_State == kStateFog))
            m_State = kStateInitial;
        ShaderToken token;
        // The cast keeps bytes above 127 positive. With a signed char, 0xFF would become -1, the
        // value of kSkippedToken.
        token.kind = static_cast<unsigned char>(c);
        return token;
    }
}

// Measures and hashes the word in one pass, then asks the table for its meaning in the current
// state. It returns an identifier, a keyword token, kSkippedToken after a directive, or kTokenEnd
// when a directive fails.
ShaderToken ShaderScanner::ScanWord(const char* start)
{
    const CharacterTable& characters = Characters();
    const char* p = start;
    uint32_t hash = kHashOffset;
    for (;;)
    {
        const CharacterClass& cls = ClassOf(characters, *p);
        if (!(cls.flags & kCharIdentifierBody))
            break;
        hash = HashStep(hash, cls.folded);
        ++p;
    }
    size_t length = static_cast<size_t>(p - start);
    m_Cursor = p;

    const WordMeaning* meaning = Words().Find(start, length, hash, m_State);
    // An unknown word leaves the state alone, so the state still waits for one of its own words
    // afterwards.
    if (meaning == nullptr)
    {
        ShaderToken token;
        token.kind = kTokenIdentifier;
        token.text = start;
        token.textLength = length;
        return token;
    }

    ShaderToken token;
    switch (meaning->token)
    {
    case kDirectiveLine:
        // The directive readers have already reported the error when they return false. `m_Ended`
        // is set as well, so later calls don't resume in the middle of the directive.
        token.kind = ReadLineDirective() ? kSkippedToken : kTokenEnd;
        if (token.kind == kTokenEnd)
            m_Ended = true;
        return token;
    case kDirectiveWarning:
    case kDirectiveError:
        token.kind = ReadMessageDirective(meaning->token == kDirectiveError) ? kSkippedToken : kTokenEnd;
        if (token.kind == kTokenEnd)
            m_Ended = true;
        return token;
    default:
        break;
    }

    token.kind = meaning->token;
    token.intValue = meaning->value;
    // "Previous Alpha" and its kind, with exactly one space, are one combiner source.
    if (token.kind == kTokenCombineSource && m_End - p >= 6 && p[0] == ' ' && MatchesFolded(p + 1, "alpha", 5))
    {
        // Adds 4 to the source value: "Previous Alpha" is 0 | 4 = 4 and "Texture Alpha" is 1 | 4 =
        // 5. The 6 bytes skipped are the space and the five letters.
        token.intValue |= 4;
        m_Cursor = p + 6;
    }
    if (meaning->nextState != kKeepState)
        m_State = static_cast<State>(meaning->nextState);
    return token;
}

ShaderToken ShaderScanner::ScanColorMaterial()
{
    // Only the two modes are words here: every other byte, blanks included, is passed over.
    for (;;)
    {
        if (AtEnd() || *m_Cursor == '\0')
            return EndInput();
        const char c = *m_Cursor;
        // Line breaks can't be passed over like other bytes, or the line numbers of later errors
        // would be too low.
        if (c == '\r' || c == '\n')
        {
            SkipLineBreak();
            continue;
        }
        // Both modes are compared only when enough text is left for them. No word boundary is
        // required: a mode is taken at the first place its letters occur, and the rest of the word
        // is scanned in the initial state.
        const size_t remaining = static_cast<size_t>(m_End - m_Cursor);
        int mode = 0;
        size_t length = 0;
        if (remaining >= 17 && MatchesFolded(m_Cursor, "ambientanddiffuse", 17))
        {
            mode = 2;
            length = 17;
        }
        else if (remaining >= 8 && MatchesFolded(m_Cursor, "emission", 8))
        {
            mode = 1;
            length = 8;
        }
        if (mode != 0)
        {
            m_Cursor += length;
            m_State = kStateInitial;
            ShaderToken token;
            token.kind = kTokenColorMaterialMode;
            token.intValue = mode;
            return token;
        }
        ++m_Cursor;
    }
}

bool ShaderScanner::SkipBlockComment()
{
    int depth = 1;
    // Tests the end pointer instead of looking for NUL, so a NUL byte inside a comment is passed
    // over like any other.
    while (m_Cursor < m_End)
    {
        const char c = *m_Cursor;
        if (c == '/' && m_Cursor[1] == '*' && m_Cursor + 1 < m_End)
        {
            ++depth;
            m_Cursor += 2;
        }
        else if (c == '*' && m_Cursor[1] == '/' && m_Cursor + 1 < m_End)
        {
            m_Cursor += 2;
            if (--depth == 0)
                return true;
        }
        else if (c == '\r' || c == '\n')
            SkipLineBreak();
        else
            ++m_Cursor;
    }
    ReportParseError("Block comment not closed (EOF in comment)");
    return false;
}

// Reads the digits after "#line" and sets the counter from them. Blanks are skipped even between
// digits, so "1 2" is 12, and no digits at all gives 0. False means the text ended before some
// other character closed the directive.
bool ShaderScanner::ReadLineDirective()
{
    const int kMaxLineDigits = 255;
    const int64_t kMaxLine = std::numeric_limits<int32_t>::max();
    int digits = 0;
    int64_t value = 0;
    for (;;)
    {
        if (AtEnd())
        {
            ReportParseError("EOF in #LINE directive");
            return false;
        }
        const char c = *m_Cursor;
        if (c == ' ' || c == '\t')
        {
            ++m_Cursor;
            continue;
        }
        if (c >= '0' && c <= '9' && digits < kMaxLineDigits)
        {
            // A line number beyond the counter's range stays at its largest value.
            value = value * 10 + (c - '0');
            // Clamping after each digit also keeps the arithmetic in range: the next step is at
            // most 2147483647 * 10 + 9, which fits in 64 bits.
            if (value > kMaxLine)
                value = kMaxLine;
            ++digits;
            ++m_Cursor;
            continue;
        }
        // The character that ends the directive is consumed. When it starts a CR LF (or LF CR)
        // pair the whole pair goes, so the next line has the given number whatever the line
        // endings of the text.
        ++m_Cursor;
        if ((c == '\r' && *m_Cursor == '\n') || (c == '\n' && *m_Cursor == '\r'))
            ++m_Cursor;
        m_Line = static_cast<int32_t>(value);
        return true;
    }
}

// Adds the rest of the line to the error list as it stands, without the "Parse error: " prefix. It
// fails when the message is empty or when the text ends before a line break.
bool ShaderScanner::ReadMessageDirective(bool isError)
{
    const char* const notTerminated = isError ? "#error not terminated" : "#warning not terminated";
    while (!AtEnd() && (*m_Cursor == ' ' || *m_Cursor == '\t'))
        ++m_Cursor;
    if (AtEnd() || *m_Cursor == '\r' || *m_Cursor == '\n')
    {
        ReportParseError(notTerminated);
        return false;
    }
    const char* start = m_Cursor;
    while (!AtEnd() && *m_Cursor != '\r' && *m_Cursor != '\n')
        ++m_Cursor;
    if (AtEnd())
    {
        ReportParseError(notTerminated);
        return false;
    }
    // The line break stays: it is counted like any other.
    m_Errors.AddError(std::string(start, static_cast<size_t>(m_Cursor - start)), m_Line, !isError);
    // True for "#error" as well: the message is recorded and scanning goes on, so problems further
    // down are still reported.
    return true;
}

// Reads the digits by hand, so the result doesn't depend on the decimal point of the C locale, as
// strtof would. It needs no terminating NUL, stops at the first character that doesn't fit, and
// returns 0 when there are no digits. Exponents are not read: "1e5" gives 1.
float ParseShaderFloat(const char* text, size_t length)
{
    size_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == '-' || text[i] == '+'))
    {
        negative = text[i] == '-';
        ++i;
    }
    long double value = 0.0L;
    while (i < length && text[i] >= '0' && text[i] <= '9')
        value = value * 10.0L + (text[i++] - '0');
    if (i < length && text[i] == '.')
    {
        ++i;
        // Each further digit weighs a tenth of the one before: "2.25" is 2 + 2 * 0.1 + 5 * 0.01.
        // The sum is kept in long double so that rounding to float comes last.
        long double scale = 0.1L;
        while (i < length && text[i] >= '0' && text[i] <= '9')
        {
            value += (text[i++] - '0') * scale;
            scale *= 0.1L;
        }
    }
    if (negative)
        value = -value;
    // Converting a value beyond the float range is undefined; it is infinite here.
    if (value > static_cast<long double>(FLT_MAX))
        return std::numeric_limits<float>::infinity();
    if (value < -static_cast<long double>(FLT_MAX))
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}
