// The shader text scanner: words and states, numbers, strings, comments, line counting, the
// directives and their errors, and that it reads only its own copy of the text.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "External/korvex/Library/ShaderScanner.h"
#include "Runtime/Shaders/Errors/ShaderErrors.h"
#include "Tests/External/korvex/ShaderScannerTestSupport.h"

using scannertest::ErrorList;
using scannertest::FailingAllocator;

namespace
{
// Renders the output of a shader text scanner as one readable string, so that a whole token
// sequence can be compared with a literal. Scan feeds a text to a new ShaderScanner and joins what
// Describe makes of each token, and Describe asks KindName and ValueWordName for words that have
// no text of their own. Reported errors collect in a ShaderErrors list, which ErrorList flattens
// in the same spirit. Tests about buffers, restarts and failed allocation drive the scanner
// themselves, calling Begin before NextToken.
const char* KindName(int kind)
{
    switch (kind)
    {
    case kTokenProperties: return "Properties";
    case kTokenFloat: return "Float";
    case kTokenRange: return "Range";
    case kTokenVector: return "Vector";
    case kTokenBind: return "Bind";
    case kTokenTags: return "Tags";
    case kTokenShader: return "Shader";
    case kTokenSubShader: return "SubShader";
    case kTokenZTest: return "ZTest";
    case kTokenFog: return "Fog";
    case kTokenColorMask: return "ColorMask";
    case kTokenColorMaterial: return "ColorMaterial";
    case kTokenColor: return "Color";
    case kTokenPass: return "Pass";
    case kTokenSetTexture: return "SetTexture";
    case kTokenBlend: return "Blend";
    case kTokenMatrix: return "Matrix";
    case kTokenConstantColor: return "ConstantColor";
    case kTokenCombine: return "Combine";
    case kTokenCombineOne: return "One";
    case kTokenDouble: return "Double";
    case kTokenQuad: return "Quad";
    case kTokenLerp: return "Lerp";
    case kTokenDot3: return "Dot3";
    case kTokenDot3RGBA: return "Dot3RGBA";
    case kTokenTexGen: return "TexGen";
    case kTokenMode: return "Mode";
    case kTokenDensity: return "Density";
    // Lower case on purpose: TRUE and False give these same two kinds, so the name stands for the
    // value and not for the word in the text.
    case kTokenOn: return "on";
    case kTokenOff: return "off";
    // A null name sends Describe on to the value words and then to the single bytes.
    default: return nullptr;
    }
}

// Names the kinds whose meaning lies in intValue. The prefix keeps equal numbers apart: Front is
// "cull:1" while the mask A is "mask:1".
const char* ValueWordName(int kind)
{
    switch (kind)
    {
    case kTokenCullMode: return "cull";
    case kTokenBlendFactor: return "blend";
    case kTokenTexDim: return "texdim";
    case kTokenCompareFunction: return "cmp";
    case kTokenColorMaskBits: return "mask";
    case kTokenCombineSource: return "src";
    case kTokenFogMode: return "fogmode";
    case kTokenColorMaterialMode: return "colmat";
    case kTokenTexGenMode: return "texgen";
    case kTokenChannel: return "channel";
    default: return nullptr;
    }
}

// Kinds that carry text or a number come first, then the named kinds. What is left is a single
// character whose kind is its byte value: "{" prints in quotes, and 0xFF, outside the printable
// range, prints as "byte:255".
std::string Describe(const ShaderToken& token)
{
    // Taking the explicit length keeps zero bytes inside a string token. The empty literal stands
    // in for a null text, which requires textLength to be 0 in that case.
    const std::string text(token.text != nullptr ? token.text : "", token.textLength);
    std::ostringstream out;
    if (token.kind == kTokenIdentifier)
        out << "id:" << text;
    else if (token.kind == kTokenBracketName)
        out << "[" << text << "]";
    else if (token.kind == kTokenString)
        out << "\"" << text << "\"";
    else if (token.kind == kTokenNumber)
        out << "num:" << token.floatValue;
    else if (const char* name = KindName(token.kind))
        out << name;
    else if (const char* word = ValueWordName(token.kind))
        out << word << ":" << token.intValue;
    else if (token.kind > 32 && token.kind < 127)
        out << "'" << static_cast<char>(token.kind) << "'";
    else
        out << "byte:" << token.kind;
    return out.str();
}

// Every token of `text` up to the end, separated by spaces; with `withLines` each carries the
// line the scanner is on after reading it.
std::string Scan(const std::string& text, ShaderErrors& errors, bool withLines = false)
{
    ShaderScanner scanner(errors);
    // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and so do not
    // compile in a function that returns a string.
    EXPECT_TRUE(scanner.Begin(text.data(), text.size()));
    std::string described;
    // The bound keeps a scanner that never reaches the end from hanging the test; the check for
    // kTokenEnd after the loop then fails instead.
    for (int count = 0; count < 1000; ++count)
    {
        const ShaderToken token = scanner.NextToken();
        if (token.kind == kTokenEnd)
            break;
        if (!described.empty())
            described += ' ';
        described += Describe(token);
        // GetLine is asked after the token was read, so a string that spans lines shows its last
        // line: "x\ny\r\nz" is marked @3.
        if (withLines)
            described += "@" + std::to_string(scanner.GetLine());
    }
    // The end stays the end.
    EXPECT_EQ(kTokenEnd, scanner.NextToken().kind);
    scanner.End();
    return described;
}

// Drops the error list, so cases run through here check tokens alone; tests that care about errors
// pass their own list.
std::string Scan(const std::string& text)
{
    ShaderErrors errors;
    return Scan(text, errors);
}

// The text is a C string and ends at its first zero byte, so inputs with such bytes call Scan
// directly with a counted std::string.
struct ScanCase
{
    const char* text;
    const char* tokens;
};

void CheckScans(const std::vector<ScanCase>& cases)
{
    for (const ScanCase& c : cases)
        EXPECT_EQ(c.tokens, Scan(c.text)) << c.text;
}

// The longest match wins, so one more identifier character, "#" included, turns a keyword into an
// identifier. The state decides as well: ConstantColor after Blend is factor 11, while inside a
// SetTexture block it is a keyword.
TEST(ShaderScanner, KeywordsIgnoreCaseAndLoseToLongerIdentifiers)
{
    CheckScans({
        {"SubShader subshader SUBSHADER SubShaders", "SubShader SubShader SubShader id:SubShaders"},
        {"Shader Shaderx Shader_ shader#", "Shader id:Shaderx id:Shader_ id:shader#"},
        {"#lines #line5 _x #", "id:#lines id:#line5 id:_x id:#"},
        {"On TRUE off False Front back", "on on off off cull:1 cull:2"},
        {"Blend SrcAlpha OneMinusSrcAlpha", "Blend blend:5 blend:10"},
        {"Blend oneminusconstantalpha ConstantColor Zero", "Blend blend:14 blend:11 blend:0"},
        // Words of other states are identifiers here.
        {"Vertex Combine Never Exp2 Emission2", "id:Vertex id:Combine id:Never id:Exp2 id:Emission2"},
    });
}

// The state outlives words it does not know. RGBX is no mask, so the mask state stays on and the
// following Blend is an identifier; after the valid "rgba" the state is over and Blend is a
// keyword again. Mask values are sums of bits: R is 8 and A is 1, so RGB is 14 and RGBA is 15.
TEST(ShaderScanner, ComparisonAndColourMaskStatesReadTheirWordsUntilOneEndsThem)
{
    CheckScans({
        {"ZTest LEqual ZTest True ZTest Off ZTest never", "ZTest cmp:4 ZTest cmp:4 ZTest off ZTest cmp:1"},
        // A bracketed name leaves the state alone; "On" is no comparison.
        {"ZTest [_ZTestMode] Greater", "ZTest [_ZTestMode] cmp:5"},
        {"ZTest On Always", "ZTest id:On cmp:8"},
        {"ColorMask RGB", "ColorMask mask:14"},
        {"ColorMask A", "ColorMask mask:1"},
        {"ColorMask 0", "ColorMask mask:0"},
        {"ColorMask rgba Blend", "ColorMask mask:15 Blend"},
        {"ColorMask Off", "ColorMask off"},
        {"ColorMask RGBX Blend False", "ColorMask id:RGBX id:Blend off"},
        {"ColorMask 0.5 0R", "ColorMask num:0.5 mask:8"},
    });
}

// The same word can yield different tokens by state: Off is "fogmode:0" within the Fog block and
// plain "off" after its "}". Color after SphereMap is still an identifier, so the end of TexGen
// does not lead back to the initial state.
TEST(ShaderScanner, TextureFogColourMaterialTexGenAndBindStates)
{
    // An Alpha one space after a source joins it and adds 4 to its value: Previous goes from 0 to
    // 4 and Texture from 1 to 5. A tab or a second space prevents the join.
    CheckScans({
        {"SetTexture [_MainTex] { Combine Previous Alpha * Texture Double }",
         "SetTexture [_MainTex] '{' Combine src:4 '*' src:1 Double '}'"},
        {"SetTexture [_A] { combine texture ALPHA + primary alpha Quad } Texture",
         "SetTexture [_A] '{' Combine src:5 '+' src:7 Quad '}' id:Texture"},
        // Two spaces make two words.
        {"SetTexture [_A] { Previous  Alpha Constant\tAlpha }", "SetTexture [_A] '{' src:0 id:Alpha src:2 id:Alpha '}'"},
        {"SetTexture [_A] { ConstantColor One - Lerp Dot3 Dot3RGBA Matrix }",
         "SetTexture [_A] '{' ConstantColor One '-' Lerp Dot3 Dot3RGBA Matrix '}'"},
        // A texture property without a block leaves the texture state on until a "}".
        {"_T (\"t\", 2D) = \"white\" Color Float Range } Color",
         "id:_T '(' \"t\" ',' texdim:2 ')' '=' \"white\" id:Color id:Float id:Range '}' Color"},
        {"2D 3d 2Dx 2.5 Rect cube ANY", "texdim:2 texdim:3 texdim:2 id:x num:2.5 texdim:2 texdim:4 texdim:5"},
        {"Fog { Mode Exp2 Color (1) Off Global Density Range } Off",
         "Fog '{' Mode fogmode:3 Color '(' num:1 ')' fogmode:0 fogmode:-1 Density Range '}' off"},
        // Everything but the two modes is passed over, braces included.
        {"ColorMaterial x { 1 \"y\" Emission } AmbientAndDiffuse", "ColorMaterial colmat:1 '}' id:AmbientAndDiffuse"},
        {"ColorMaterial AMBIENTANDDIFFUSE", "ColorMaterial colmat:2"},
        {"2D TexGen Pass SetTexture 2D SphereMap Color", "texdim:2 TexGen Pass id:SetTexture num:2 id:D texgen:1 id:Color"},
        {"Bind \"vertex\", Vertex Vertex", "Bind \"vertex\" ',' channel:1 id:Vertex"},
        {"Bind \"c\" Color Bind \"t\" TexCoord7 Bind \"a\" attr15", "Bind \"c\" channel:2 Bind \"t\" channel:12 Bind \"a\" channel:28"},
        {"Bind Pass Bind Color0 Color", "Bind Pass Bind channel:2 Color"},
        {"SetTexture [_A] Bind Vertex", "SetTexture [_A] Bind id:Vertex"},
    });
}

// A minus belongs to the number when digits or a point with digits follow at once, but a plus is a
// token of its own. Exponents are not read, so "1e5" splits into 1 and the identifier e5. A quote
// or bracket that does not complete its form becomes a single character, and scanning resumes
// right behind it.
TEST(ShaderScanner, NumbersStringsAndBracketedNames)
{
    // In the last case the literal is split after \xff because a hex escape would otherwise
    // swallow the "b" as another digit.
    CheckScans({
        {"-.5 1. +1 1e5 -3 .5x", "num:-0.5 num:1 '+' num:1 num:1 id:e5 num:-3 num:0.5 id:x"},
        {"- 1 -x . .x", "'-' num:1 '-' id:x '.' '.' id:x"},
        {"\"a b\" \"\" \"Multi\nline\"", "\"a b\" \"\" \"Multi\nline\""},
        {"\"unterminated", "'\"' id:unterminated"},
        {"[_Color] [ _Color] [a b] [1a] [a", "[_Color] '[' id:_Color ']' '[' id:a id:b ']' '[' num:1 id:a ']' '[' id:a"},
        {"{ } ( ) , = * + ; $", "'{' '}' '(' ')' ',' '=' '*' '+' ';' '$'"},
        {"a\xff" "b", "id:a byte:255 id:b"},
    });
}

TEST(ShaderScanner, CommentsAndNulBytes)
{
    CheckScans({
        {"a /* b /* c */ d */ e // f\n g", "id:a id:e id:g"},
        {"a /* x **/ y /**/ z", "id:a id:y id:z"},
        {"a //* not a block\n b */", "id:a id:b '*' '/'"},
        {"a / b", "id:a '/' id:b"},
    });
    // The length 11 counts the zero byte and Pass behind it. Between tokens a zero byte ends the
    // input, so Pass is never reached, while in a comment or a string it is passed over or kept.
    EXPECT_EQ("Shader", Scan(std::string("Shader\0Pass", 11)));
    EXPECT_EQ("Shader Pass", Scan(std::string("Shader // comment with \0 inside\nPass", 36)));
    EXPECT_EQ(std::string("\"a\0b\" id:c", 10), Scan(std::string("\"a\0b\" c", 7))) << "strings keep any byte";
    // A UTF-8 byte-order mark is skipped at the start of the text only; elsewhere its bytes are
    // tokens like any others.
    EXPECT_EQ("Shader Pass", Scan("\xEF\xBB\xBFShader Pass"));
    EXPECT_EQ("Shader byte:239 byte:187 byte:191 Pass", Scan("Shader \xEF\xBB\xBFPass"));
    // Two of the three bytes are no byte-order mark, so nothing is skipped even at the start.
    EXPECT_EQ("byte:239 byte:187 id:x", Scan("\xEF\xBBx"));
}

// CR LF and LF CR each count as one break, and a lone CR or LF as one too. In the first case
// "\n\n\r" after e is therefore two breaks, from 5 to 7. The break that ends a #line directive is
// eaten without counting, so the next line carries exactly the number given. Blanks between the
// digits are skipped, which makes "4 0" read as 40.
TEST(ShaderScanner, LinesAdvanceOncePerLineBreakOfAnyKind)
{
    const struct
    {
        const char* text;
        const char* tokens;
    } cases[] = {
        {"a\r\nb\n\rc\rd\ne\n\n\rf", "id:a@1 id:b@2 id:c@3 id:d@4 id:e@5 id:f@7"},
        {"\"x\ny\r\nz\" w", "\"x\ny\r\nz\"@3 id:w@3"},
        {"/* a\r\n b \n */ x", "id:x@3"},
        {"ColorMaterial\n\r\nEmission x", "ColorMaterial@1 colmat:1@3 id:x@3"},
        {"#line 100\nx\ny", "id:x@100 id:y@101"},
        {"#LINE\t4 0\nx", "id:x@40"},
        {"#line\nx", "id:x@0"},
        // The character that ends the directive is eaten, whatever it is.
        {"#line 7 Shader", "id:hader@7"},
        // A CR LF after the number is one line break, as an LF alone.
        {"#line 100\r\nx", "id:x@100"},
        {"#line 100\n\rx", "id:x@100"},
        // Line numbers beyond the 32-bit range stay at its largest value, and so does the count.
        {"#line 99999999999999999999\nx", "id:x@2147483647"},
        {"#line 2147483647\nx\ny \"\n\"", "id:x@2147483647 id:y@2147483647 \"\n\"@2147483647"},
        {"#warning check this\nx\ny", "id:x@2 id:y@3"},
    };
    for (const auto& c : cases)
    {
        ShaderErrors errors;
        EXPECT_EQ(c.tokens, Scan(c.text, errors, true)) << c.text;
    }
}

TEST(ShaderScanner, LineDirectiveReadsAtMost255Digits)
{
    // The 256th digit ends the directive (and is eaten); the rest is a number.
    const std::string text = "#line " + std::string(255, '0') + "12\nx";
    ShaderErrors errors;
    EXPECT_EQ("num:2@0 id:x@1", Scan(text, errors, true));
}

// A complete #error only adds its message and scanning goes on, as the c after it shows; a parse
// error ends the input. A directive without a message before its line break counts as not
// terminated, so the x behind it is not read. Messages lose leading blanks but keep trailing ones.
TEST(ShaderScanner, DirectivesAndScannerErrorsGoToTheErrorListAndErrorsEndTheInput)
{
    const struct
    {
        const char* text;
        const char* tokens;
        // In the form ErrorList gives; the empty string means that nothing was reported.
        const char* errors;
    } cases[] = {
        {"a\n#warning check this\nb\n#ERROR bad  thing \r\nc", "id:a id:b id:c",
         "W2 check this | E4 bad  thing "},
        {"a /* x\n", "id:a", "E2 Parse error: Block comment not closed (EOF in comment)"},
        {"a /* /* x */", "id:a", "E1 Parse error: Block comment not closed (EOF in comment)"},
        {"a\n#line 12", "id:a", "E2 Parse error: EOF in #LINE directive"},
        {"#line", "", "E1 Parse error: EOF in #LINE directive"},
        {"#error\nx", "", "E1 Parse error: #error not terminated"},
        {"#warning \t\r\nx", "", "E1 Parse error: #warning not terminated"},
        {"x #error no line break", "id:x", "E1 Parse error: #error not terminated"},
        {"#warning", "", "E1 Parse error: #warning not terminated"},
        // Colour material reads no directive and no comment.
        {"ColorMaterial #error /* Emission", "ColorMaterial colmat:1", ""},
    };
    for (const auto& c : cases)
    {
        ShaderErrors errors;
        EXPECT_EQ(c.tokens, Scan(c.text, errors)) << c.text;
        EXPECT_EQ(c.errors, ErrorList(errors)) << c.text;
    }
}

TEST(ShaderScanner, ReadsOnlyItsOwnCopyOfTheText)
{
    // Each text sits in a heap block of exactly its size, so a read beyond it is caught by the
    // address sanitizer; each ends where a token or directive is still open.
    const char* const endings[] = {"Shader", "\"abc", "[abc", "[", "-", "-.", "2", "2D", "/", "/*", "/* *",
                                   "// x", "#line 12", "#line", "#warning x", "ColorMask RG", "ColorMaterial Emis",
                                   "SetTexture [_A] { Previous Alph", "Previous", "\r", "\n"};
    for (const char* ending : endings)
    {
        // strlen leaves out the terminating zero, so the vector holds no terminator that could
        // hide a read past the end.
        const size_t length = std::strlen(ending);
        std::vector<char> text(ending, ending + length);
        ShaderErrors errors;
        ShaderScanner scanner(errors);
        ASSERT_TRUE(scanner.Begin(text.data(), text.size()));
        // The caller's bytes may change once the scanner has its copy.
        std::fill(text.begin(), text.end(), '{');
        int tokens = 0;
        // Only reaching the end matters here, not which tokens come; the limit stops a scanner
        // that would go on forever.
        while (scanner.NextToken().kind != kTokenEnd && tokens < 100)
            ++tokens;
        EXPECT_LT(tokens, 100) << ending;
        scanner.End();
    }

    ShaderErrors errors;
    ShaderScanner scanner(errors);
    // Overwriting with the same length keeps the string's storage in place, so a scanner still
    // reading the caller's bytes would see "}" and not the two keywords.
    const std::string original = "Shader Pass";
    std::string caller = original;
    ASSERT_TRUE(scanner.Begin(caller.data(), caller.size()));
    caller.assign(caller.size(), '}');
    EXPECT_EQ(kTokenShader, scanner.NextToken().kind);
    EXPECT_EQ(kTokenPass, scanner.NextToken().kind);
}

TEST(ShaderScanner, BeginStartsOverOnLineOneInTheInitialState)
{
    ShaderErrors errors;
    ShaderScanner scanner(errors);
    // ZTest is the last word, so the input ends with the comparison state still open, and the
    // second Begin has something to reset.
    ASSERT_TRUE(scanner.Begin("a\nb\nZTest", 9));
    while (scanner.NextToken().kind != kTokenEnd)
    {
    }
    EXPECT_EQ(3, scanner.GetLine());
    EXPECT_EQ(ShaderScanner::kStateComparison, scanner.GetState());
    ASSERT_TRUE(scanner.Begin("Less", 4));
    EXPECT_EQ(1, scanner.GetLine());
    // Less is a comparison word, so an identifier here proves that the state left over from ZTest
    // is gone.
    EXPECT_EQ(kTokenIdentifier, scanner.NextToken().kind);
    // An empty text is the end at once.
    ASSERT_TRUE(scanner.Begin(nullptr, 0));
    EXPECT_EQ(kTokenEnd, scanner.NextToken().kind);
}

TEST(ShaderScanner, AMissingCopyFailsTheScanWithAnErrorAndTheProcessGoesOn)
{
    ShaderErrors errors;
    ShaderScanner scanner(errors);
    // The allocator is set on the class and not on this scanner, so it would reach every later
    // test if it stayed.
    ShaderScanner::SetBufferAllocator(FailingAllocator);
    const bool began = scanner.Begin("Shader", 6);
    // Restored before any expectation runs; null brings back the normal allocator, as the
    // successful Begin further down shows.
    ShaderScanner::SetBufferAllocator(nullptr);
    EXPECT_FALSE(began);
    // Asking for a token after a failed Begin is allowed and gives the end at once.
    EXPECT_EQ(kTokenEnd, scanner.NextToken().kind);
    EXPECT_EQ("E1 Parse error: out of memory", ErrorList(errors));

    // The same scanner object is usable again after the failure.
    ASSERT_TRUE(scanner.Begin("Shader", 6));
    EXPECT_EQ(kTokenShader, scanner.NextToken().kind);
}

// The comparison is exact, with no tolerance, because a second rounding could move a result to the
// neighbouring float. 16777217 is 2^24 + 1, halfway between two floats, and the tie goes to the
// even one, 16777216.
TEST(ShaderScanner, ParseShaderFloatRoundsOnceFromExtendedPrecision)
{
    const struct
    {
        const char* text;
        float value;
    } cases[] = {
        {"1", 1.0f},
        {"-.5", -0.5f},
        {"1.", 1.0f},
        {"+1", 1.0f},
        {"0.1", 0.1f},
        {"0.3", 0.3f},
        {"3.14159265358979", 3.14159265f},
        {"0.078125", 0.078125f},
        {"16777217", 16777216.0f},
        {"-0", -0.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value, ParseShaderFloat(c.text, std::strlen(c.text))) << c.text;

    // 10^60 is far beyond the largest float, about 3.4e38, and the result is an infinity with the
    // sign of the text, not an error.
    const std::string huge = "1" + std::string(60, '0');
    EXPECT_EQ(std::numeric_limits<float>::infinity(), ParseShaderFloat(huge.data(), huge.size()));
    const std::string hugeNegative = "-" + huge;
    EXPECT_EQ(-std::numeric_limits<float>::infinity(), ParseShaderFloat(hugeNegative.data(), hugeNegative.size()));
    // 5002 characters in all, to show that a long run of digits is neither refused nor cut to a
    // wrong value; here a few units in the last place are tolerated.
    const std::string manyDigits = "0." + std::string(5000, '3');
    EXPECT_FLOAT_EQ(1.0f / 3.0f, ParseShaderFloat(manyDigits.data(), manyDigits.size()));
}
} // namespace
