/*
 * Turns the text of one shader into a ParsedShader tree by recursive descent with one token of
 * lookahead. ParseShader sets up the tree, the scanner and a state stack holding one default
 * block, then runs ShaderGrammar over them. State commands change the top block of that stack,
 * nested blocks work on a copy of it, and a pass takes a full copy when it closes. Programs travel
 * beside the stack, in m_ProgramSlots, until the pass around them collects them. A rule that fails
 * returns false after m_Result has been set, so callers just pass the false up, and ParseShader
 * then drops the whole tree.
 */
#include "External/korvex/Library/ShaderParser.h"

#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <utility>

#include "External/korvex/Library/ShaderKeywords.h"
#include "External/korvex/Library/ShaderScanner.h"
#include "External/korvex/Library/ShaderTags.h"
#include "External/korvex/Library/ShaderTextVocabulary.h"
#include "Runtime/GfxDevice/VertexChannels.h"
#include "Runtime/Shaders/Errors/ShaderErrors.h"

namespace
{
// One string for the whole process, built on first use. ParseShaderRule overwrites it for each
// shader it reads, and the two public functions at the end read and set it.
std::string& CurrentShaderName()
{
    static std::string name;
    return name;
}

// Copies by length, so the token's text needs no terminating zero. A null text has to come with
// length 0, because the empty literal that stands in for it has no characters to copy.
std::string TokenText(const ShaderToken& token)
{
    return std::string(token.text != nullptr ? token.text : "", token.textLength);
}

// Changes only the bytes a to z, independent of the locale: "Base-2" becomes "BASE-2", and bytes
// of multi-byte characters pass through untouched.
std::string UpperAscii(std::string text)
{
    for (char& c : text)
    {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Numbers of the text used as counts, registers or levels: truncated toward zero, and held to
// the int range (a float beyond it does not convert).
int TruncateToInt(float value)
{
    // NaN compares false with both bounds below and would otherwise reach the cast, where its
    // conversion is undefined.
    if (std::isnan(value))
        return 0;
    // As a float this constant rounds up to 2147483648, the first value too large for int. The
    // largest float below it, 2147483520, still converts, so >= draws the line exactly.
    if (value >= 2147483647.0f)
        return std::numeric_limits<int>::max();
    // This bound is exactly representable as a float, and the value itself gives the same answer
    // here as the cast would.
    if (value <= -2147483648.0f)
        return std::numeric_limits<int>::min();
    // The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int>(value);
}

// Which labelled sub-programs a renderer kind keeps: the label must contain its platform word.
// Kinds 4 (null) and 7 keep every one; 5 and kinds not listed keep none.
bool SubProgramLabelMatches(const std::string& label, int rendererType)
{
    const char* platform = nullptr;
    switch (rendererType)
    {
    case 0: platform = "opengl"; break;
    case 1: platform = "d3d9"; break;
    case 2: platform = "d3d11"; break;
    case 3: platform = "ps3"; break;
    case 6: platform = "xbox360"; break;
    case 8: platform = "gles"; break;
    case 4:
    case 7: return true;
    default: return false;
    }
    // The word may stand anywhere in the label, and the comparison is case-sensitive: for kind 2,
    // "d3d11 " matches and "D3D11" does not.
    return label.find(platform) != std::string::npos;
}

// Tells the three-source forms by the high nibble alone, since their low nibble holds source b.
// 0xA3 masks to 0xA0 and counts; 0x83, a lerp, masks to 0x80 and does not.
bool IsThreeSourceOperation(uint32_t operation)
{
    const uint32_t form = operation & 0xF0u;
    return form == kCombineOpMultiplyAdd || form == kCombineOpMultiplyAddSigned || form == kCombineOpMultiplySubtract;
}

// The alpha combiner reads the alpha of every source it names: a, b, and in the three-source
// forms also c (whose b sits in the operation byte).
uint32_t ForceAlphaSources(uint32_t combiner)
{
    // Sets bit 2 in both source nibbles. A plain "texture" word 0x01010000 becomes 0x01050004, the
    // same value as kDefaultAlphaCombiner.
    combiner |= (kCombineSourceAlpha << kCombineFirstSourceShift) | kCombineSourceAlpha;
    const uint32_t operation = (combiner >> kCombineOperationShift) & 0xFFu;
    // With three sources the low byte holds c, so b needs its own alpha bit inside the operation
    // byte: 0x0101A302 becomes 0x0105A706.
    if (IsThreeSourceOperation(operation))
        combiner |= kCombineSourceAlpha << kCombineOperationShift;
    return combiner;
}

// A recursive-descent reading of the shader grammar. Its recursion has a fixed depth except for
// Category blocks, which nest without bound; those are kept on an explicit stack, so deep text
// costs heap, not machine stack. Every "{" counts towards kMaxShaderParseDepth.
class ShaderGrammar
{
public:
    // ParseShader treats both non-zero results alike and returns null; the difference shows in the
    // message reported to the scanner.
    enum Result
    {
        kAccepted = 0,
        kSyntaxError = 1,
        kStackExhausted = 2,
    };

    // Keeps references to its arguments, which must outlive the grammar. The state stack has to
    // hold at least one block already, because Top and PushState read its last element.
    ShaderGrammar(ShaderScanner& scanner, ShaderErrors& errors, int rendererType, ParsedShader& root,
                  std::deque<ParsedState>& states)
        : m_Scanner(scanner), m_Errors(errors), m_RendererType(rendererType), m_Root(root), m_States(states)
    {
    }

    // Reads the first token before any rule runs, since every rule expects its first token to be
    // in m_Token already. The boolean of ParseShaderRule can be ignored because m_Result holds the
    // outcome.
    int Run()
    {
        Advance();
        ParseShaderRule();
        ClearProgramSlots();
        return m_Result;
    }

private:
    // ---- tokens --------------------------------------------------------------------------
    void Advance() { m_Token = m_Scanner.NextToken(); }
    // A punctuation character is its own token kind, so Is, Expect and Take accept '{' or ',' just
    // as they accept a kToken name.
    bool Is(int kind) const { return m_Token.kind == kind; }

    // Reports only the first failure and keeps its result code, however many rules unwind through
    // here. It returns false in every case so that a rule can end with "return Fail()".
    bool Fail()
    {
        if (m_Result == kAccepted)
        {
            m_Scanner.ReportParseError("syntax error");
            m_Result = kSyntaxError;
        }
        return false;
    }

    // Consumes the token only when it matches; on a mismatch the offending token stays in m_Token.
    bool Expect(int kind)
    {
        if (m_Token.kind != kind)
            return Fail();
        Advance();
        return true;
    }

    bool Take(int kind, ShaderToken& out)
    {
        if (m_Token.kind != kind)
            return Fail();
        // The token is copied out first because Advance overwrites m_Token with the next one.
        out = m_Token;
        Advance();
        return true;
    }

    bool TakeText(int kind, std::string& out)
    {
        ShaderToken token;
        if (!Take(kind, token))
            return false;
        // Take has already read the following token by now, so this relies on the scanner keeping
        // a token's text readable after the next one is scanned.
        out = TokenText(token);
        return true;
    }

    bool TakeNumber(float& out)
    {
        ShaderToken token;
        if (!Take(kTokenNumber, token))
            return false;
        out = token.floatValue;
        return true;
    }

    // For words that stand for a number, such as a compare function or a blend factor, the token
    // carries that number in intValue. On failure `out` keeps its old value.
    bool TakeValue(int kind, int& out)
    {
        ShaderToken token;
        if (!Take(kind, token))
            return false;
        out = token.intValue;
        return true;
    }

    // ---- blocks and the state stack ------------------------------------------------------
    bool OpenBlock()
    {
        if (!Expect('{'))
            return false;
        // The new brace is not counted yet, so exactly kMaxShaderParseDepth blocks may be open at
        // once and the next "{" fails.
        if (m_Depth >= kMaxShaderParseDepth)
        {
            m_Scanner.ReportParseError("memory exhausted");
            // Set directly rather than through Fail, which would record a syntax error instead.
            // Later calls to Fail leave this code in place.
            m_Result = kStackExhausted;
            return false;
        }
        ++m_Depth;
        return true;
    }

    // Only balances the brace count. A rule that pushed a state block must pop it itself, and may
    // read the block between the two steps.
    bool CloseBlock()
    {
        if (!Expect('}'))
            return false;
        --m_Depth;
        return true;
    }

    // The stack is a deque, so pushing a block leaves references to the blocks below it valid. A
    // reference to the top block dies with PopState.
    ParsedState& Top() { return m_States.back(); }
    // Copies the whole block, including name, tags and channels, so a nested block starts with
    // everything set around it so far.
    void PushState() { m_States.push_back(m_States.back()); }
    void PopState() { m_States.pop_back(); }

    // Drops programs that no pass has collected. It runs when a pass opens, after a pass closes
    // and at the end of Run, so a Program command outside a pass never ends up in one.
    void ClearProgramSlots()
    {
        for (std::unique_ptr<ParsedProgram>& slot : m_ProgramSlots)
            slot.reset();
    }

    // ---- shader and items ----------------------------------------------------------------
    bool ParseShaderRule()
    {
        if (!Expect(kTokenShader))
            return false;
        std::string name;
        if (!TakeText(kTokenString, name))
            return false;
        m_Root.name = name;
        // Set as soon as the name is read, so it is available while the rest is parsed; it stays
        // set even if the parse fails later.
        CurrentShaderName() = name;
        if (!OpenBlock())
            return false;
        // Properties are optional but have to come first: ParseItems has no case for them and
        // would fail on the word.
        if (Is(kTokenProperties) && !ParseProperties())
            return false;
        // ParseItems also consumes the shader's own closing brace, which is why none is expected
        // here.
        if (!ParseItems())
            return false;
        // Nothing may follow the closing brace, so a second shader in the same text is a syntax
        // error.
        if (!Is(kTokenEnd))
            return Fail();
        return true;
    }

    // item* "}" of the shader, with Category blocks opened and closed in place.
    bool ParseItems()
    {
        // This count replaces recursion. In "Category { Category { ... } }" it rises to 2, and the
        // two braces bring it back to 0; the next "}" then belongs to the shader.
        int openCategories = 0;
        for (;;)
        {
            switch (m_Token.kind)
            {
            case kTokenCategory:
                Advance();
                if (!OpenBlock())
                    return false;
                // The copy lets the category's commands reach the subshaders inside it while the
                // outer block keeps its values.
                PushState();
                ++openCategories;
                // State commands are taken only here, right after the opening brace. Once a
                // subshader or another item has been read, a state command in the category reaches
                // the default case and fails.
                while (IsStateCommandStart())
                {
                    if (!ParseStateCommand())
                        return false;
                }
                break;
            case kTokenSubShader:
                if (!ParseSubShader())
                    return false;
                break;
            case kTokenFallback:
                if (!ParseFallback())
                    return false;
                break;
            case kTokenDependency:
                if (!ParseDependency())
                    return false;
                break;
            case '}':
                if (!CloseBlock())
                    return false;
                if (openCategories == 0)
                    return true;
                // Brings back the block outside the category, so items that follow do not see its
                // settings.
                PopState();
                --openCategories;
                break;
            default:
                return Fail();
            }
        }
    }

    bool ParseFallback()
    {
        Advance();
        if (Is(kTokenOff))
        {
            Advance();
            m_Root.fallbackOff = true;
            return true;
        }
        std::string name;
        if (!TakeText(kTokenString, name))
            return false;
        // The number after the name is part of the grammar but has no effect: it is read, checked
        // to be a number and dropped.
        if (Is(','))
        {
            Advance();
            float ignored;
            if (!TakeNumber(ignored))
                return false;
        }
        // Each named fallback replaces the one before it, so the last in the text counts.
        m_Root.fallbackName = name;
        return true;
    }

    bool ParseDependency()
    {
        Advance();
        std::string dependencyName, shaderName;
        if (!TakeText(kTokenString, dependencyName) || !Expect('=') || !TakeText(kTokenString, shaderName))
            return false;
        // Pairs are appended in text order, and a repeated dependency name gives a second entry
        // rather than replacing the first.
        m_Root.dependencies.emplace_back(dependencyName, shaderName);
        return true;
    }

    // ---- properties ----------------------------------------------------------------------
    bool ParseProperties()
    {
        Advance();
        if (!OpenBlock())
            return false;
        // Collected locally and moved into the tree only once the closing brace has been seen. An
        // empty block is accepted and adds nothing.
        std::vector<ParsedProperty> properties;
        while (Is(kTokenIdentifier))
        {
            properties.emplace_back();
            if (!ParseProperty(properties.back()))
                return false;
        }
        if (!CloseBlock())
            return false;
        for (ParsedProperty& property : properties)
            m_Root.properties.push_back(std::move(property));
        return true;
    }

    // Reads "(x, y, z)" or "(x, y, z, w)". A missing fourth number becomes 1, so "(1, 0.5, 0)"
    // gives 1, 0.5, 0, 1. Only plain numbers are allowed, no property references.
    bool ParseVectorDefault(float (&values)[4])
    {
        if (!Expect('(') || !TakeNumber(values[0]) || !Expect(',') || !TakeNumber(values[1]) || !Expect(',') ||
            !TakeNumber(values[2]))
            return false;
        values[3] = 1.0f;
        if (Is(','))
        {
            Advance();
            if (!TakeNumber(values[3]))
                return false;
        }
        return Expect(')');
    }

    bool ParseProperty(ParsedProperty& property)
    {
        // ParseProperties has already checked that this token is an identifier, so it is used
        // without another test.
        property.name = TokenText(m_Token);
        Advance();
        if (!Expect('(') || !TakeText(kTokenString, property.description) || !Expect(','))
            return false;
        switch (m_Token.kind)
        {
        case kTokenColor:
        case kTokenVector:
            // The type is decided before Advance, while the type word is still the current token.
            property.type = Is(kTokenColor) ? kParsedPropertyColor : kParsedPropertyVector;
            Advance();
            return Expect(')') && Expect('=') && ParseVectorDefault(property.values);
        case kTokenFloat:
            Advance();
            if (!Expect(')') || !Expect('='))
                return false;
            // A property declared as a float but given a parenthesised default is stored as a
            // vector, so the default decides the type.
            if (Is('('))
            {
                property.type = kParsedPropertyVector;
                return ParseVectorDefault(property.values);
            }
            property.type = kParsedPropertyFloat;
            return TakeNumber(property.values[0]);
        case kTokenRange:
            Advance();
            property.type = kParsedPropertyRange;
            // The first ")" closes the range and the second closes the property's own parenthesis.
            // The default comes last in the text but goes first in the array: "Range(0, 1)) = 0.5"
            // is stored as 0.5, 0, 1, as written and without clamping.
            return Expect('(') && TakeNumber(property.values[1]) && Expect(',') && TakeNumber(property.values[2]) &&
                   Expect(')') && Expect(')') && Expect('=') && TakeNumber(property.values[0]);
        case kTokenTexDim:
        {
            // Saved before the token is consumed, because the options parsed below write to the
            // same field of the texture.
            const int dimension = m_Token.intValue;
            property.type = kParsedPropertyTexture;
            Advance();
            if (!Expect(')') || !Expect('=') || !TakeText(kTokenString, property.texture.defaultName))
                return false;
            if (Is('{'))
            {
                if (!OpenBlock() || !ParseTextureOptions(property.texture) || !CloseBlock())
                    return false;
            }
            // The property's own dimension wins over one given among the options.
            property.texture.dimension = dimension;
            return true;
        }
        default:
            return Fail();
        }
    }

    // Takes options in any order, a later one replacing an earlier one of its kind. It stops
    // without an error at the first token it does not know; the caller's CloseBlock then fails
    // unless that token is "}".
    bool ParseTextureOptions(ParsedTextureProperty& texture)
    {
        for (;;)
        {
            switch (m_Token.kind)
            {
            case kTokenTexDim:
                texture.dimension = m_Token.intValue;
                Advance();
                break;
            case kTokenTexGen:
                Advance();
                if (!TakeValue(kTokenTexGenMode, texture.texGenMode))
                    return false;
                break;
            case kTokenMatrix:
                Advance();
                if (!TakeText(kTokenBracketName, texture.matrixName))
                    return false;
                break;
            // Accepted so that texts containing it still parse, but nothing of it is stored.
            case kTokenLightmapMode:
                Advance();
                break;
            default:
                return true;
            }
        }
    }

    // ---- subshaders and passes -----------------------------------------------------------
    bool ParseSubShader()
    {
        Advance();
        if (!OpenBlock())
            return false;
        // Passes copy this block when they open, so a command between two passes affects the later
        // one and leaves the earlier one as it was.
        PushState();
        std::unique_ptr<ParsedSubShader> subShader(new ParsedSubShader());
        // The loop body runs at least once, so a subshader without a pass is an error. So are
        // state commands after the last pass, because ParsePass has to follow them.
        do
        {
            while (IsStateCommandStart())
            {
                if (!ParseStateCommand())
                    return false;
            }
            if (!ParsePass(*subShader))
                return false;
        } while (!Is('}'));
        if (!CloseBlock())
            return false;
        // Read before PopState removes the block. It began as a copy of the enclosing one, so tags
        // and LOD set in a Category apply here too.
        subShader->tags = Top().tags;
        subShader->lod = Top().lod;
        PopState();
        m_Root.subShaders.push_back(std::move(subShader));
        return true;
    }

    bool ParsePass(ParsedSubShader& subShader)
    {
        switch (m_Token.kind)
        {
        case kTokenPass:
        {
            Advance();
            if (!OpenBlock())
                return false;
            PushState();
            // Discards programs declared between the subshader's opening and this pass, which
            // would otherwise be collected below.
            ClearProgramSlots();
            while (IsStateCommandStart())
            {
                if (!ParseStateCommand())
                    return false;
            }
            std::vector<ParsedTextureStage> stages;
            // Texture stages come after all state commands. A state command behind the first
            // SetTexture ends this loop and fails at CloseBlock.
            while (Is(kTokenSetTexture))
            {
                stages.emplace_back();
                if (!ParseTextureStage(stages.back()))
                    return false;
            }
            if (!CloseBlock())
                return false;
            std::unique_ptr<ParsedPass> pass(new ParsedPass());
            // The copy already contains everything inherited from the blocks around the pass, so a
            // reader of the tree need not look at the parents. It must be taken before PopState.
            pass->state = Top();
            pass->textureStages = std::move(stages);
            // Moving hands ownership to the pass and leaves the slots null. Slots without a
            // program stay null in the pass.
            for (int slot = 0; slot < kParsedProgramSlotCount; ++slot)
                pass->programs[slot] = std::move(m_ProgramSlots[slot]);
            ClearProgramSlots();
            PopState();
            subShader.passes.push_back(std::move(pass));
            return true;
        }
        case kTokenGrabPass:
        {
            Advance();
            if (!OpenBlock())
                return false;
            // A grab pass pushes no state block: its name and tags come from its own braces alone,
            // and nothing is inherited.
            std::unique_ptr<ParsedGrabPass> pass(new ParsedGrabPass());
            for (;;)
            {
                if (Is(kTokenTags))
                {
                    Advance();
                    if (!ParseTagBlock(pass->tags))
                        return false;
                }
                else if (Is(kTokenName))
                {
                    Advance();
                    std::string name;
                    if (!TakeText(kTokenString, name))
                        return false;
                    pass->name = UpperAscii(name);
                }
                else
                    break;
            }
            if (!CloseBlock())
                return false;
            subShader.passes.push_back(std::move(pass));
            return true;
        }
        case kTokenUsePass:
        {
            Advance();
            // No braces follow a UsePass, only the name, which is stored as written without being
            // looked up here.
            std::unique_ptr<ParsedUsePass> pass(new ParsedUsePass());
            if (!TakeText(kTokenString, pass->name))
                return false;
            subShader.passes.push_back(std::move(pass));
            return true;
        }
        default:
            return Fail();
        }
    }

    // "{" tag* "}" after "Tags": within the block a later key replaces an earlier one; merged
    // into `target` only where the key is not there yet, so what was inherited or set first wins.
    bool ParseTagBlock(ParsedTagMap& target)
    {
        // Shared by state blocks and grab passes, which differ only in the map they pass as
        // target.
        if (!OpenBlock())
            return false;
        ParsedTagMap tags;
        while (Is(kTokenIdentifier) || Is(kTokenString))
        {
            // The value must be of the same kind as the key: both quoted or both bare. A quoted
            // key with a bare value is a syntax error.
            const int kind = m_Token.kind;
            std::string key, value;
            if (!TakeText(kind, key) || !Expect('=') || !TakeText(kind, value))
                return false;
            // Looked up in a statement of its own, so the key goes before the value whatever order
            // the assignment below is evaluated in.
            const int keyID = GetShaderTagID(key);
            tags[keyID] = GetShaderTagID(value);
        }
        if (!CloseBlock())
            return false;
        // map::insert leaves an existing entry alone, which is what makes the earlier value win.
        for (const auto& tag : tags)
            target.insert(tag);
        return true;
    }

    // ---- state commands ------------------------------------------------------------------
    bool IsStateCommandStart() const
    {
        // Must list the same tokens as the switch in ParseStateCommand. One listed only here would
        // fail there as a syntax error; one listed only there would not be reached.
        switch (m_Token.kind)
        {
        case kTokenLOD:
        case kTokenName:
        case kTokenTags:
        case kTokenBindChannels:
        case kTokenMaterial:
        case kTokenFog:
        case kTokenColor:
        case kTokenLighting:
        case kTokenSeparateSpecular:
        case kTokenZWrite:
        case kTokenAlphaToMask:
        case kTokenZTest:
        case kTokenAlphaTest:
        case kTokenCull:
        case kTokenColorMask:
        case kTokenColorMaterial:
        case kTokenBlend:
        case kTokenOffset:
        case kTokenProgram:
            return true;
        default:
            return false;
        }
    }

    bool ParseOnOff(bool& out)
    {
        if (Is(kTokenOn) || Is(kTokenOff))
        {
            // Reads the current token, so it has to come before Advance.
            out = Is(kTokenOn);
            Advance();
            return true;
        }
        return Fail();
    }

    bool ParseFloatValue(ParsedFloat& out)
    {
        if (Is(kTokenNumber))
        {
            // Replaces the whole value, not just the number. An inherited property reference would
            // otherwise stay valid and outrank it, as with the fog values, which start out as
            // references.
            out = ParsedFloat(m_Token.floatValue);
            Advance();
            return true;
        }
        if (Is(kTokenBracketName))
        {
            // Reset first so that a number inherited from an outer block does not stay beside the
            // reference; the value is then 0.
            out = ParsedFloat();
            out.property.Init(TokenText(m_Token));
            Advance();
            return true;
        }
        return Fail();
    }

    bool ParseColorValue(ParsedVector& out)
    {
        if (Is(kTokenBracketName))
        {
            // Clears the components inherited from an outer block, so the vector holds the
            // property name and zeros.
            out = ParsedVector();
            out.text = TokenText(m_Token);
            out.property.Init(out.text);
            Advance();
            return true;
        }
        // Built separately and assigned whole at the end, which also clears an inherited name and
        // property. Each component may be a number or a reference: "(1, [_G], 0)" gives 1, a
        // reference to _G, 0 and 1.
        ParsedVector value;
        if (!Expect('(') || !ParseFloatValue(value.components[0]) || !Expect(',') ||
            !ParseFloatValue(value.components[1]) || !Expect(',') || !ParseFloatValue(value.components[2]))
            return false;
        value.components[3] = ParsedFloat(1.0f);
        if (Is(','))
        {
            Advance();
            if (!ParseFloatValue(value.components[3]))
                return false;
        }
        if (!Expect(')'))
            return false;
        out = value;
        return true;
    }

    bool ParseStateCommand()
    {
        // Kept because Advance replaces m_Token; after it, each case starts at the command's first
        // argument.
        const int command = m_Token.kind;
        Advance();
        // The innermost open block. Material and Fog push a further block while this reference
        // exists, which is valid because the stack is a deque.
        ParsedState& state = Top();
        switch (command)
        {
        case kTokenLOD:
        {
            float lod;
            if (!TakeNumber(lod))
                return false;
            state.lod = TruncateToInt(lod);
            return true;
        }
        case kTokenName:
        {
            std::string name;
            if (!TakeText(kTokenString, name))
                return false;
            // Names are stored in capitals, so names that differ only in the case of ASCII letters
            // become equal.
            state.name = UpperAscii(name);
            return true;
        }
        case kTokenTags:
            return ParseTagBlock(state.tags);
        case kTokenBindChannels:
            return ParseBindChannels(state.channels);
        case kTokenMaterial:
            return ParseMaterialBlock();
        case kTokenFog:
            return ParseFogBlock();
        case kTokenColor:
            return ParseColorValue(state.color);
        case kTokenLighting:
            return ParseOnOff(state.lighting);
        case kTokenSeparateSpecular:
            return ParseOnOff(state.separateSpecular);
        case kTokenZWrite:
            return ParseOnOff(state.zWrite);
        case kTokenAlphaToMask:
            return ParseOnOff(state.alphaToMask);
        case kTokenZTest:
            // Off has its own token kind rather than a compare function value, so it is tested
            // first. AlphaTest, Cull and ColorMask below do the same, each storing 0.
            if (Is(kTokenOff))
            {
                Advance();
                state.zTest = 0;
                return true;
            }
            return TakeValue(kTokenCompareFunction, state.zTest);
        case kTokenAlphaTest:
            if (Is(kTokenOff))
            {
                Advance();
                state.alphaTest = 0;
                return true;
            }
            // The reference value is required after the function. The Off branch above leaves
            // alphaRef as it was.
            return TakeValue(kTokenCompareFunction, state.alphaTest) && ParseFloatValue(state.alphaRef);
        case kTokenCull:
            if (Is(kTokenOff))
            {
                Advance();
                state.cull = 0;
                return true;
            }
            return TakeValue(kTokenCullMode, state.cull);
        case kTokenColorMask:
            if (Is(kTokenOff))
            {
                Advance();
                state.colorMask = 0;
                return true;
            }
            return TakeValue(kTokenColorMaskBits, state.colorMask);
        case kTokenColorMaterial:
            return TakeValue(kTokenColorMaterialMode, state.colorMaterial);
        case kTokenBlend:
            return ParseBlend(state);
        case kTokenOffset:
            return TakeNumber(state.offsetFactor) && Expect(',') && TakeNumber(state.offsetUnits);
        case kTokenProgram:
            return ParseProgram();
        default:
            return Fail();
        }
    }

    bool ParseBlend(ParsedState& state)
    {
        if (Is(kTokenOff))
        {
            Advance();
            // Source times one plus destination times zero replaces the destination, so this is
            // blending switched off. The alpha factors are reset as well, otherwise an inherited
            // pair would stay in force.
            state.srcBlend = state.srcBlendAlpha = kParsedBlendOne;
            state.dstBlend = state.dstBlendAlpha = kParsedBlendZero;
            return true;
        }
        int source, destination;
        if (!TakeValue(kTokenBlendFactor, source) || !TakeValue(kTokenBlendFactor, destination))
            return false;
        // Alpha follows the colour factors unless a second pair is given. With the values of
        // ParsedBlendFactor, SrcAlpha and OneMinusSrcAlpha alone store 5, 10, 5, 10; adding ", One
        // Zero" stores 5, 10, 1, 0.
        int sourceAlpha = source, destinationAlpha = destination;
        if (Is(','))
        {
            Advance();
            if (!TakeValue(kTokenBlendFactor, sourceAlpha) || !TakeValue(kTokenBlendFactor, destinationAlpha))
                return false;
        }
        state.srcBlend = source;
        state.dstBlend = destination;
        state.srcBlendAlpha = sourceAlpha;
        state.dstBlendAlpha = destinationAlpha;
        return true;
    }

    // "BindChannels" "{" ("Bind" STRING "," CHANNEL)+ "}": bindings a pass's mesh can feed are
    // merged over what the block binds; the others are reported and dropped.
    bool ParseBindChannels(ChannelBindings& target)
    {
        if (!OpenBlock())
            return false;
        // New bindings are gathered apart from the inherited ones, so Bind's answer for each pair
        // depends on this block alone.
        ChannelBindings bindings;
        // At least one Bind is required; an empty block is a syntax error.
        do
        {
            std::string sourceName;
            int targetChannel;
            if (!Expect(kTokenBind) || !TakeText(kTokenString, sourceName) || !Expect(',') ||
                !TakeValue(kTokenChannel, targetChannel))
                return false;
            // Upper-casing makes the channel name case-insensitive here. ParseSubProgram passes
            // its names on as written.
            const int source = ParseVertexChannelName(UpperAscii(sourceName).c_str());
            // The order matters: Bind runs only for a pair that passed the check. A refused pair
            // adds a message, but parsing continues and the shader can still succeed.
            if (!IsValidChannelBinding(source, targetChannel) || !bindings.Bind(source, targetChannel))
            {
                m_Errors.AddError("Invalid channel binding (" + std::to_string(source) + " to " +
                                      std::to_string(targetChannel) + ")",
                                  0, false);
            }
        } while (Is(kTokenBind));
        if (!CloseBlock())
            return false;
        // Copies only the targets this block bound, so a target it does not mention keeps its
        // inherited source.
        for (int channelTarget = 1; channelTarget < kDrawTargetCount; ++channelTarget)
        {
            const int source = bindings.GetSourceForTarget(channelTarget);
            if (source >= 0)
                target.Bind(source, channelTarget);
        }
        return true;
    }

    // Decides which mesh channel may feed which target. A generic attribute target takes every
    // source that is not negative; the other targets take only the sources paired with them in the
    // switch.
    static bool IsValidChannelBinding(int source, int target)
    {
        if (source < 0)
            return false;
        if (target >= kDrawTargetAttribute0 && target < kDrawTargetAttribute0 + kDrawTargetAttributes)
            return true;
        // Covers the unnumbered texture coordinate target and the numbered units as one range, so
        // it depends on the numeric order of these enumerators.
        const bool texCoordTarget =
            target >= kDrawTargetTexCoord && target < kDrawTargetTexCoord0 + kDrawTargetTexCoordUnits;
        switch (source)
        {
        case kVertexChannelVertex: return target == kDrawTargetVertex;
        case kVertexChannelNormal: return target == kDrawTargetNormal;
        case kVertexChannelColor: return target == kDrawTargetColor;
        case kVertexChannelTexCoord0:
        case kVertexChannelTexCoord1:
        case kVertexChannelTangent: return texCoordTarget;
        default: return false;
        }
    }

    bool ParseMaterialBlock()
    {
        if (!OpenBlock())
            return false;
        // Commands work on a copy, which is folded back into the enclosing block at the closing
        // brace.
        PushState();
        for (;;)
        {
            ParsedState& block = Top();
            bool parsed;
            switch (m_Token.kind)
            {
            case kTokenAmbient: Advance(); parsed = ParseColorValue(block.ambient); break;
            case kTokenDiffuse: Advance(); parsed = ParseColorValue(block.diffuse); break;
            case kTokenSpecular: Advance(); parsed = ParseColorValue(block.specular); break;
            case kTokenEmission: Advance(); parsed = ParseColorValue(block.emission); break;
            case kTokenShininess: Advance(); parsed = ParseFloatValue(block.shininess); break;
            // Every token that is not a material command has to be the closing brace; CloseBlock
            // fails on the rest.
            default:
                if (!CloseBlock())
                    return false;
                {
                    // The values must outlive the block, so they are moved out before PopState
                    // destroys it. Unlike a Category, Material is itself a command of the outer
                    // block: its five fields are copied there, or the block would have no effect.
                    ParsedState inner = std::move(Top());
                    PopState();
                    ParsedState& outer = Top();
                    outer.ambient = inner.ambient;
                    outer.diffuse = inner.diffuse;
                    outer.specular = inner.specular;
                    outer.emission = inner.emission;
                    outer.shininess = inner.shininess;
                }
                return true;
            }
            if (!parsed)
                return false;
        }
    }

    bool ParseFogBlock()
    {
        if (!OpenBlock())
            return false;
        PushState();
        for (;;)
        {
            ParsedState& block = Top();
            bool parsed;
            switch (m_Token.kind)
            {
            case kTokenColor: Advance(); parsed = ParseColorValue(block.fogColor); break;
            case kTokenMode: Advance(); parsed = TakeValue(kTokenFogMode, block.fogMode); break;
            case kTokenDensity: Advance(); parsed = ParseFloatValue(block.fogDensity); break;
            // Start comes first, then end: "Range 10, 50" sets fogStart to 10 and fogEnd to 50,
            // replacing the built-in references. The fog mode is not touched by it.
            case kTokenRange:
                Advance();
                parsed = ParseFloatValue(block.fogStart) && Expect(',') && ParseFloatValue(block.fogEnd);
                break;
            default:
                if (!CloseBlock())
                    return false;
                {
                    // Works as in ParseMaterialBlock: move out, pop, then copy the five fog fields
                    // to the enclosing block. Fields the text did not mention hold the values
                    // copied in at the start, so writing them back changes nothing.
                    ParsedState inner = std::move(Top());
                    PopState();
                    ParsedState& outer = Top();
                    outer.fogColor = inner.fogColor;
                    outer.fogMode = inner.fogMode;
                    outer.fogDensity = inner.fogDensity;
                    outer.fogStart = inner.fogStart;
                    outer.fogEnd = inner.fogEnd;
                }
                return true;
            }
            if (!parsed)
                return false;
        }
    }

    // ---- texture stages ------------------------------------------------------------------
    bool ParseTextureStage(ParsedTextureStage& stage)
    {
        Advance();
        std::string textureName;
        if (!TakeText(kTokenBracketName, textureName))
            return false;
        stage.texture.Init(textureName);
        // The braces are optional. Without them the stage keeps its default combiners and has no
        // matrix and no constant colour.
        if (!Is('{'))
            return true;
        if (!OpenBlock())
            return false;
        // Settings may come in any order and may repeat, the later one replacing the earlier.
        for (;;)
        {
            if (Is(kTokenConstantColor))
            {
                Advance();
                if (!ParseColorValue(stage.constantColor))
                    return false;
                // The flag separates a colour given in the text from the untouched default.
                stage.hasConstantColor = true;
            }
            else if (Is(kTokenCombine))
            {
                Advance();
                uint32_t color;
                if (!ParseCombiner(color))
                    return false;
                // Without a comma the alpha word is the colour word unchanged; only a separate
                // alpha combiner goes through ForceAlphaSources. "texture * primary, texture"
                // gives 0x01010103 for colour and 0x01050004 for alpha.
                uint32_t alpha = color;
                if (Is(','))
                {
                    Advance();
                    if (!ParseCombiner(alpha))
                        return false;
                    alpha = ForceAlphaSources(alpha);
                }
                stage.colorCombiner = color;
                stage.alphaCombiner = alpha;
            }
            else if (Is(kTokenMatrix))
            {
                Advance();
                std::string matrixName;
                if (!TakeText(kTokenBracketName, matrixName))
                    return false;
                stage.matrix.Init(matrixName);
            }
            else
                break;
        }
        return CloseBlock();
    }

    // Yields one source nibble. The token's value has to fit in bits 0-2: bit 3 is added here for
    // "one - source", and higher bits would spill into neighbouring fields in ParseCombiner. One
    // minus texture alpha is 5 | 8 = 13.
    bool ParseCombineSource(uint32_t& out)
    {
        if (Is(kTokenCombineSource))
        {
            out = static_cast<uint32_t>(m_Token.intValue);
            Advance();
            return true;
        }
        if (Is(kTokenCombineOne))
        {
            Advance();
            int source;
            if (!Expect('-') || !TakeValue(kTokenCombineSource, source))
                return false;
            out = static_cast<uint32_t>(source) | kCombineSourceOneMinus;
            return true;
        }
        return Fail();
    }

    bool ParseCombiner(uint32_t& out)
    {
        // These defaults describe a lone source: the operation is replace and the second source is
        // 0.
        uint32_t first, operation = kCombineOpReplace, second = 0;
        if (!ParseCombineSource(first))
            return false;
        switch (m_Token.kind)
        {
        case '*':
            Advance();
            if (!ParseCombineSource(second))
                return false;
            operation = kCombineOpModulate;
            if (Is('+') || Is('-'))
            {
                // Three sources: b moves into the operation byte, c takes its place.
                uint32_t form = kCombineOpMultiplySubtract;
                // Three spellings lead here: "+" is multiply-add, "+-" its signed form, and "-"
                // alone the subtraction preset above.
                if (Is('+'))
                {
                    Advance();
                    form = kCombineOpMultiplyAdd;
                    if (Is('-'))
                        form = kCombineOpMultiplyAddSigned;
                }
                // Consumes the minus of either "+-" or "-"; after a plain "+" the current token is
                // already the third source.
                if (Is('-'))
                    Advance();
                uint32_t third;
                if (!ParseCombineSource(third))
                    return false;
                // For "texture * primary + constant", b is 3 and c is 2: the operation byte
                // becomes 0xA0 | 3 = 0xA3, the low byte 2, and the whole word 0x0101A302.
                operation = form | second;
                second = third;
            }
            break;
        case '+':
            Advance();
            operation = kCombineOpAdd;
            // "+-" is add-signed, recognised by the minus directly after the plus.
            if (Is('-'))
            {
                Advance();
                operation = kCombineOpAddSigned;
            }
            if (!ParseCombineSource(second))
                return false;
            break;
        case '-':
            Advance();
            operation = kCombineOpSubtract;
            if (!ParseCombineSource(second))
                return false;
            break;
        case kTokenDot3:
        case kTokenDot3RGBA:
            operation = Is(kTokenDot3) ? kCombineOpDot3 : kCombineOpDot3RGBA;
            Advance();
            if (!ParseCombineSource(second))
                return false;
            break;
        case kTokenLerp:
        {
            Advance();
            int lerpSource;
            if (!Expect('(') || !TakeValue(kTokenCombineSource, lerpSource) || !Expect(')'))
                return false;
            // The source in parentheses goes into the low nibble of the operation byte. It is read
            // with TakeValue, so the "one -" form is not accepted there. "texture lerp(primary)
            // previous" gives 0x01018300.
            operation = kCombineOpLerp | static_cast<uint32_t>(lerpSource);
            if (!ParseCombineSource(second))
                return false;
            break;
        }
        default:
            break;
        }
        // The scale byte holds the factor itself, 1, 2 or 4, so it is 1 and not 0 when the text
        // gives none.
        uint32_t scale = 1;
        if (Is(kTokenDouble) || Is(kTokenQuad))
        {
            scale = Is(kTokenDouble) ? 2 : 4;
            Advance();
        }
        // The fields do not overlap as long as each source is one nibble. "texture * previous"
        // with the double word gives 0x02010100.
        out = (scale << kCombineScaleShift) | (first << kCombineFirstSourceShift) |
              (operation << kCombineOperationShift) | second;
        return true;
    }

    // ---- programs ------------------------------------------------------------------------
    bool ParseProgram()
    {
        std::string type;
        if (!TakeText(kTokenString, type) || !OpenBlock())
            return false;
        std::unique_ptr<ParsedProgram> program(new ParsedProgram());
        // An empty program block is valid and yields an empty list, as does one whose sub-programs
        // are all for other platforms.
        while (Is(kTokenSubProgram))
        {
            if (!ParseSubProgram(*program))
                return false;
        }
        // Its messages carry the line of the block's closing brace.
        const int line = m_Scanner.GetLine();
        if (!CloseBlock())
            return false;
        int slot = 0;
        if (type == "vp")
            slot = kParsedProgramVertex;
        else if (type == "fp")
            slot = kParsedProgramFragment;
        if (slot == 0)
        {
            // A type other than "vp" or "fp" is not fatal: the block has been parsed in full, a
            // message is added, and the program is dropped when this method returns.
            m_Errors.AddError("Shader program had errors", line, false);
            return true;
        }
        // A second program of the same type is reported but still replaces the first, so the last
        // one in the text is what the pass receives.
        if (m_ProgramSlots[slot] != nullptr)
            m_Errors.AddError("Shader program of type '" + type + "' already exists", line, false);
        m_ProgramSlots[slot] = std::move(program);
        return true;
    }

    bool ParseSubProgram(ParsedProgram& program)
    {
        Advance();
        // A sub-program without a label is kept for every renderer kind.
        bool kept = true;
        if (Is(kTokenString))
        {
            // Only decides whether the result is stored. The body is still parsed either way, so a
            // syntax error in another platform's variant fails the whole shader.
            kept = SubProgramLabelMatches(TokenText(m_Token), m_RendererType);
            Advance();
        }
        if (!OpenBlock())
            return false;
        ParsedSubProgram subProgram;
        // Points into subProgram.constBuffers, whose elements can move when it grows, so it is set
        // again after each buffer is added. While it is null, parameters go to the sub-program's
        // own lists.
        ParsedConstBuffer* constBuffer = nullptr; // the most recent one takes the parameters
        for (;;)
        {
            // A later string replaces an earlier one, so the last is the program text.
            if (Is(kTokenString))
            {
                subProgram.text = TokenText(m_Token);
                Advance();
            }
            else if (Is(kTokenBind))
            {
                Advance();
                std::string sourceName;
                int target;
                if (!TakeText(kTokenString, sourceName) || !TakeValue(kTokenChannel, target))
                    return false;
                // A compiled program says what it reads; nothing is checked.
                subProgram.channels.Bind(ParseVertexChannelName(sourceName.c_str()), target);
            }
            else if (Is(kTokenFloat) || Is(kTokenVector) || Is(kTokenMatrix))
            {
                const int kind = m_Token.kind;
                Advance();
                ParsedParameter parameter;
                float index;
                if (!TakeNumber(index) || !TakeText(kTokenBracketName, parameter.name))
                    return false;
                parameter.index = TruncateToInt(index);
                if (kind == kTokenMatrix)
                {
                    // The row count is optional and defaults to 4; a number after the name
                    // replaces it.
                    parameter.count = 4;
                    if (Is(kTokenNumber))
                    {
                        parameter.count = TruncateToInt(m_Token.floatValue);
                        Advance();
                    }
                    (constBuffer != nullptr ? constBuffer->matrixParams : subProgram.matrixParams).push_back(parameter);
                }
                else
                {
                    parameter.count = kind == kTokenFloat ? 1 : 4;
                    (constBuffer != nullptr ? constBuffer->vectorParams : subProgram.vectorParams).push_back(parameter);
                }
            }
            else if (Is(kTokenSetTexture))
            {
                Advance();
                ParsedTextureParameter texture;
                // Without a number, the unit is the count of textures listed so far: the third
                // unnumbered entry gets unit 2. An explicit number does not shift this count.
                texture.unit = static_cast<int>(subProgram.textureParams.size());
                if (Is(kTokenNumber))
                {
                    texture.unit = TruncateToInt(m_Token.floatValue);
                    Advance();
                }
                if (!TakeText(kTokenBracketName, texture.name) || !TakeValue(kTokenTexDim, texture.dimension))
                    return false;
                subProgram.textureParams.push_back(texture);
            }
            else if (Is(kTokenKeywords))
            {
                Advance();
                if (!OpenBlock())
                    return false;
                while (Is(kTokenString))
                {
                    // Variants for other platforms take no keyword index.
                    if (kept)
                        subProgram.keywordMask |= ShaderKeywordBit(GetShaderKeywordIndex(TokenText(m_Token)));
                    // Keywords of a variant that is not kept are still consumed, otherwise the
                    // closing brace would not be reached.
                    Advance();
                }
                if (!CloseBlock())
                    return false;
            }
            else if (Is(kTokenConstBuffer))
            {
                Advance();
                ParsedConstBuffer buffer;
                float size;
                if (!TakeText(kTokenString, buffer.name) || !TakeNumber(size))
                    return false;
                buffer.size = TruncateToInt(size);
                subProgram.constBuffers.push_back(buffer);
                // Has to follow the push_back, which may have moved the buffers and left the old
                // pointer dangling. From here on parameters belong to this buffer; there is no way
                // back to the sub-program's own lists.
                constBuffer = &subProgram.constBuffers.back();
            }
            else if (Is(kTokenBindCB))
            {
                Advance();
                ParsedBufferBinding binding;
                float index;
                if (!TakeText(kTokenString, binding.name) || !TakeNumber(index))
                    return false;
                binding.index = TruncateToInt(index);
                // Buffer bindings belong to the sub-program whether or not a constant buffer is
                // open.
                subProgram.cbBindings.push_back(binding);
            }
            else
                break;
        }
        if (!CloseBlock())
            return false;
        if (kept)
            program.subPrograms.push_back(std::move(subProgram));
        return true;
    }

    ShaderScanner& m_Scanner;
    ShaderErrors& m_Errors;
    const int m_RendererType;
    ParsedShader& m_Root;
    // Owned by ParseShader. Each push is matched by a pop on the paths that succeed; after a
    // failure extra blocks may remain, which is harmless because the stack is discarded with the
    // parse.
    std::deque<ParsedState>& m_States;
    // Programs parsed since the last clear, indexed by ParsedProgramSlot. They are held here
    // because ParsedState is copied, and a unique_ptr cannot be.
    std::unique_ptr<ParsedProgram> m_ProgramSlots[kParsedProgramSlotCount];
    // The next token not yet consumed. Rules decide by looking at it and never step back.
    ShaderToken m_Token;
    // Number of braces open now, counted for every kind of block.
    int m_Depth = 0;
    int m_Result = kAccepted;
};
} // namespace

// Returns the tree, owned by the caller, or null when the scanner cannot begin or the grammar
// rejects the text. A non-null result does not mean `errors` is empty: bad channel bindings and
// duplicate programs add messages without failing the parse.
std::unique_ptr<ParsedShader> ParseShader(const char* text, size_t length, int rendererType, ShaderErrors& errors)
{
    // Null text is treated as empty text whatever length was passed.
    if (text == nullptr)
        length = 0;
    // The bottom of the state stack holds the defaults every block starts from.
    std::deque<ParsedState> states(1);
    std::unique_ptr<ParsedShader> root(new ParsedShader());
    ShaderScanner scanner(errors);
    if (!scanner.Begin(text, length))
        return nullptr;
    ShaderGrammar grammar(scanner, errors, rendererType, *root, states);
    const int result = grammar.Run();
    // Runs for accepted and rejected texts alike, so it stays ahead of the check of the result.
    scanner.End();
    if (result != ShaderGrammar::kAccepted)
        return nullptr;
    return root;
}

// Returns a reference to the shared string, not a copy, so its content changes with the next
// shader parsed or the next call to the setter. Copy it to keep a name.
const std::string& GetCurrentShaderName()
{
    return CurrentShaderName();
}

// Lets code outside the parser set the name; the next shader whose name is read replaces it.
void SetCurrentShaderName(const std::string& name)
{
    CurrentShaderName() = name;
}
