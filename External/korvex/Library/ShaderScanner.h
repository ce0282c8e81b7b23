#pragma once

// The scanner of korvex shader text: turns the text into the grammar's tokens (ShaderParser.h).
// It is a longest-match scanner with eight states: a keyword switches the state so that the
// words that may follow it are read as their own tokens (after "ZTest" a comparison, after
// "ColorMask" a channel mask, inside a texture block the combiner words). Keywords ignore letter
// case. It counts lines, handles "#line", "#warning" and "#error", skips nested block comments,
// and reports its errors into the error list of the parse; an error ends the input there.
//
// Every byte is classified through one table, and keywords ride on the identifier loop (a hash
// of the case-folded word taken as it is read), so scanning costs one table step per byte.
//
// Main thread only: one parse at a time.

#include <cstddef>
#include <cstdint>

class ShaderErrors;

// Token kinds past the one-character tokens (whose kind is the byte itself, 1-255). 0 ends the
// input.
enum ShaderTokenKind
{
    kTokenEnd = 0,

    kTokenIdentifier = 256,
    kTokenBracketName,
    kTokenString,
    kTokenNumber,

    // Words that carry a value.
    kTokenOn,
    kTokenOff,
    kTokenCullMode,
    kTokenBlendFactor,
    kTokenTexDim,
    kTokenCompareFunction,
    kTokenColorMaskBits,
    kTokenCombineSource,
    kTokenFogMode,
    kTokenColorMaterialMode,
    kTokenTexGenMode,
    kTokenChannel,

    // Keywords.
    kTokenProperties,
    kTokenFloat,
    kTokenRange,
    kTokenVector,
    kTokenBind,
    kTokenBindChannels,
    kTokenTags,
    kTokenLOD,
    kTokenShader,
    kTokenSubShader,
    kTokenCategory,
    kTokenFallback,
    kTokenDependency,
    kTokenSeparateSpecular,
    kTokenOffset,
    kTokenName,
    kTokenZWrite,
    kTokenZTest,
    kTokenAlphaTest,
    kTokenFog,
    kTokenColorMask,
    kTokenAlphaToMask,
    kTokenCull,
    kTokenMaterial,
    kTokenAmbient,
    kTokenDiffuse,
    kTokenSpecular,
    kTokenEmission,
    kTokenShininess,
    kTokenMatrix,
    kTokenBlend,
    kTokenColorMaterial,
    kTokenColor,
    kTokenLighting,
    kTokenPass,
    kTokenGrabPass,
    kTokenUsePass,
    kTokenSetTexture,
    kTokenProgram,
    kTokenSubProgram,
    kTokenKeywords,
    kTokenConstBuffer,
    kTokenBindCB,

    // Words of the texture block.
    kTokenConstantColor,
    kTokenCombine,
    kTokenCombineOne,
    kTokenQuad,
    kTokenDouble,
    kTokenLerp,
    kTokenDot3,
    kTokenDot3RGBA,
    kTokenLightmapMode,
    kTokenTexGen,

    // Words of the fog block.
    kTokenMode,
    kTokenDensity,
};

struct ShaderToken
{
    int kind = kTokenEnd;
    int intValue = 0; // the value of a word that carries one
    float floatValue = 0.0f; // numbers
    // Identifiers, strings (the bytes between the quotes) and bracketed names (the name between
    // the brackets): a view into the scanner's copy of the text, valid until End. Strings may
    // hold any byte, NUL included.
    const char* text = nullptr;
    size_t textLength = 0;
};

class ShaderScanner
{
public:
    enum State
    {
        kStateInitial,
        kStateComparison,
        kStateColorMask,
        kStateTexture,
        kStateFog,
        kStateColorMaterial,
        kStateTexGen,
        kStateBind,
        kStateCount
    };

    // The copy of the text is taken through this; null stands for std::malloc. The memory is
    // released with std::free. Tests install one that fails, to see a parse survive it.
    typedef void* (*BufferAllocator)(size_t size);
    static void SetBufferAllocator(BufferAllocator allocator);

    explicit ShaderScanner(ShaderErrors& errors) : m_Errors(errors) {}
    ~ShaderScanner() { End(); }
    ShaderScanner(const ShaderScanner&) = delete;
    ShaderScanner& operator=(const ShaderScanner&) = delete;

    // Copies `length` bytes of `text` (any bytes) with two NUL bytes behind them; line 1, the
    // initial state. A UTF-8 byte-order mark at the start is skipped. False when the copy cannot be had: "Parse error: out of memory" is in the
    // error list then, and NextToken gives the end.
    bool Begin(const char* text, size_t length);
    // The next token; the end token at the end of the input, at a NUL byte between tokens and
    // after a scanner error, and every time after that.
    ShaderToken NextToken();
    // Frees the copy; token texts are gone with it.
    void End();

    // "Parse error: <message>" as an error at the current line.
    void ReportParseError(const char* message);

    int GetLine() const { return m_Line; }
    State GetState() const { return m_State; }

private:
    bool AtEnd() const { return m_Cursor >= m_End; }
    ShaderToken EndInput();
    // Skips one line break at the cursor ("\r\n", "\n\r", "\r" or "\n") and counts it.
    void SkipLineBreak();
    ShaderToken ScanWord(const char* start);
    ShaderToken ScanColorMaterial();
    bool SkipBlockComment();
    bool ReadLineDirective();
    bool ReadMessageDirective(bool isError);

    ShaderErrors& m_Errors;
    char* m_Buffer = nullptr;
    const char* m_Cursor = nullptr;
    const char* m_End = nullptr;
    int32_t m_Line = 1;
    State m_State = kStateInitial;
    bool m_Ended = true;
};

// The value of a number token's text (an optional sign, digits, an optional "." and digits):
// accumulated in extended precision and rounded once to float; beyond the float range it is
// infinite.
float ParseShaderFloat(const char* text, size_t length);
