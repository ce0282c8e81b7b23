#pragma once

// The parse tree of one korvex shader text, as the grammar (ShaderParser.h) builds it and the
// shader builder turns it into runtime shaders. Every node is owned by its parent; the root is
// owned by the caller of ParseShader. Tag maps hold tag IDs (ShaderTags.h) for keys and values.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/ShaderKeywords.h"
#include "Runtime/GfxDevice/ChannelBindings.h"

typedef std::map<int, int> ParsedTagMap;

// A float of the text: a number, or a reference to a float property ({0, the property}). An
// invalid property name means "a number".
struct ParsedFloat
{
    float value = 0.0f;
    FastPropertyName property;

    ParsedFloat() = default;
    explicit ParsedFloat(float number) : value(number) {}
};

// A colour or vector of the text: components (each a number or a float property), or the whole
// vector referring to a property by name (then `text` is that name and the components are 0).
struct ParsedVector
{
    std::string text;
    ParsedFloat components[4];
    FastPropertyName property;

    ParsedVector() = default;
    ParsedVector(float x, float y, float z, float w)
    {
        components[0].value = x;
        components[1].value = y;
        components[2].value = z;
        components[3].value = w;
    }
};

enum ParsedPropertyType
{
    kParsedPropertyColor = 0,
    kParsedPropertyVector = 1,
    kParsedPropertyFloat = 2,
    kParsedPropertyRange = 3,
    kParsedPropertyTexture = 4,
};

// Texture dimensions as the text names them ("2D" and "Rect" 2, "3D" 3, "Cube" 4, "Any" 5).
enum ParsedTextureDimension
{
    kParsedTexDim2D = 2,
    kParsedTexDim3D = 3,
    kParsedTexDimCube = 4,
    kParsedTexDimAny = 5,
};

struct ParsedTextureProperty
{
    std::string matrixName;
    std::string defaultName;
    int dimension = kParsedTexDimAny;
    int texGenMode = 0; // 0 none, 1 sphere map, 2 object linear, 3 eye linear, 4 cube reflect, 5 cube normal
};

struct ParsedProperty
{
    std::string name; // as written
    std::string description;
    int type = kParsedPropertyColor;
    // Colour and vector: x, y, z, w; float: the value; range: value, minimum, maximum.
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    ParsedTextureProperty texture; // type 4 only
};

// Blend factors as the text names them.
enum ParsedBlendFactor
{
    kParsedBlendZero = 0,
    kParsedBlendOne = 1,
    kParsedBlendDstColor = 2,
    kParsedBlendSrcColor = 3,
    kParsedBlendOneMinusDstColor = 4,
    kParsedBlendSrcAlpha = 5,
    kParsedBlendOneMinusSrcColor = 6,
    kParsedBlendDstAlpha = 7,
    kParsedBlendOneMinusDstAlpha = 8,
    kParsedBlendSrcAlphaSaturate = 9,
    kParsedBlendOneMinusSrcAlpha = 10,
    kParsedBlendConstantColor = 11,
    kParsedBlendOneMinusConstantColor = 12,
    kParsedBlendConstantAlpha = 13,
    kParsedBlendOneMinusConstantAlpha = 14,
};

// The state block that state commands change. The grammar keeps a stack of them: Category,
// SubShader, Pass, Material and Fog push a copy of the top block, so a command reaches what is
// opened after it inside its own block and nothing outside. A default-made block holds the
// defaults of the outermost block.
struct ParsedState
{
    ParsedState();

    std::string name; // upper-cased
    int zTest = 4; // comparison 1-8 (4 LEqual); 0 off
    int alphaTest = 0; // comparison; 0 off
    ParsedFloat alphaRef;
    ParsedFloat shininess;
    int cull = 2; // 0 off, 1 front, 2 back
    bool zWrite = true;
    bool lighting = false;
    bool alphaToMask = false;
    int srcBlend = kParsedBlendOne;
    int dstBlend = kParsedBlendZero;
    int srcBlendAlpha = kParsedBlendOne;
    int dstBlendAlpha = kParsedBlendZero;
    int colorMask = 15; // A 1, B 2, G 4, R 8
    ParsedVector color{0.0f, 0.0f, 0.0f, 1.0f};
    ParsedVector diffuse{0.0f, 0.0f, 0.0f, 1.0f};
    ParsedVector ambient{0.0f, 0.0f, 0.0f, 1.0f};
    ParsedVector specular{0.0f, 0.0f, 0.0f, 1.0f};
    ParsedVector emission{0.0f, 0.0f, 0.0f, 1.0f};
    bool separateSpecular = false;
    // Default to the scene's fog: they refer to the built-in fog values.
    ParsedFloat fogStart;
    ParsedFloat fogEnd;
    ParsedFloat fogDensity;
    ParsedVector fogColor;
    int fogMode = -1; // -1 global, 0 off, 1 linear, 2 exp, 3 exp2
    float offsetFactor = 0.0f;
    float offsetUnits = 0.0f;
    int colorMaterial = 0; // 0 none, 1 emission, 2 ambient and diffuse
    ChannelBindings channels;
    ParsedTagMap tags;
    int lod = 0;
};

// The combiner word of a texture stage ("Combine"): scale in bits 24-31, first source a in
// 16-23, the operation in 8-15, the second source b (or the third source c) in 0-7. A source is a
// nibble: bits 0-1 the input (0 previous, 1 texture, 2 constant, 3 primary), bit 2 its alpha,
// bit 3 one minus it. The three-source forms a × b + c (0xA0), a × b + c − 0.5 (0xC0) and
// a × b − c (0xE0) keep b in the low nibble of the operation byte.
enum ParsedCombiner : uint32_t
{
    kCombineSourcePrevious = 0,
    kCombineSourceTexture = 1,
    kCombineSourceConstant = 2,
    kCombineSourcePrimary = 3,
    kCombineSourceAlpha = 4,
    kCombineSourceOneMinus = 8,

    kCombineOpReplace = 0,
    kCombineOpModulate = 1,
    kCombineOpAdd = 2,
    kCombineOpAddSigned = 3,
    kCombineOpSubtract = 4,
    kCombineOpDot3 = 6,
    kCombineOpDot3RGBA = 7,
    kCombineOpLerp = 0x80,
    kCombineOpMultiplyAdd = 0xA0,
    kCombineOpMultiplyAddSigned = 0xC0,
    kCombineOpMultiplySubtract = 0xE0,

    kCombineScaleShift = 24,
    kCombineFirstSourceShift = 16,
    kCombineOperationShift = 8,

    kDefaultColorCombiner = 0x01010000u, // texture
    kDefaultAlphaCombiner = 0x01050004u, // texture alpha × previous alpha
};

struct ParsedTextureStage
{
    FastPropertyName texture;
    FastPropertyName matrix; // invalid when none
    uint32_t colorCombiner = kDefaultColorCombiner;
    uint32_t alphaCombiner = kDefaultAlphaCombiner;
    ParsedVector constantColor;
    bool hasConstantColor = false;
};

// A vector parameter (1 component for "Float", 4 for "Vector") or a matrix parameter (the count
// is its row count) of a sub-program, at a register.
struct ParsedParameter
{
    std::string name;
    int index = 0;
    int count = 0;
};

struct ParsedTextureParameter
{
    std::string name;
    int unit = 0;
    int dimension = kParsedTexDimAny;
};

struct ParsedConstBuffer
{
    std::string name;
    int size = 0;
    std::vector<ParsedParameter> vectorParams;
    std::vector<ParsedParameter> matrixParams;
};

struct ParsedBufferBinding
{
    std::string name;
    int index = 0;
};

// One compiled program for one platform, with its bindings, parameters and the keywords it was
// compiled for.
struct ParsedSubProgram
{
    std::string text;
    ChannelBindings channels; // stored as written, without validation
    ShaderKeywordSet keywordMask = 0;
    std::vector<ParsedParameter> vectorParams;
    std::vector<ParsedParameter> matrixParams;
    std::vector<ParsedTextureParameter> textureParams;
    std::vector<ParsedConstBuffer> constBuffers;
    std::vector<ParsedBufferBinding> cbBindings;
};

// A "Program" block: its sub-programs for this device's renderer kind. Sub-programs for other
// platforms are parsed but not kept, so the list may be empty.
struct ParsedProgram
{
    std::vector<ParsedSubProgram> subPrograms;
};

enum ParsedPassKind
{
    kParsedPassNormal = 0,
    kParsedPassUse = 1,
    kParsedPassGrab = 2,
};

struct ParsedPassBase
{
    explicit ParsedPassBase(int passKind) : kind(passKind) {}
    virtual ~ParsedPassBase() = default;
    ParsedPassBase(const ParsedPassBase&) = delete;
    ParsedPassBase& operator=(const ParsedPassBase&) = delete;

    const int kind;
};

// Program slots of a pass: the vertex program ("vp") and the fragment program ("fp"); slot 0 is
// never filled.
enum ParsedProgramSlot
{
    kParsedProgramVertex = 1,
    kParsedProgramFragment = 2,
    kParsedProgramSlotCount = 3,
};

struct ParsedPass : ParsedPassBase
{
    ParsedPass() : ParsedPassBase(kParsedPassNormal) {}

    ParsedState state;
    std::vector<ParsedTextureStage> textureStages;
    std::unique_ptr<ParsedProgram> programs[kParsedProgramSlotCount]; // null when empty
};

struct ParsedUsePass : ParsedPassBase
{
    ParsedUsePass() : ParsedPassBase(kParsedPassUse) {}

    std::string name; // as written: "<shader name>/<pass name>"
};

struct ParsedGrabPass : ParsedPassBase
{
    ParsedGrabPass() : ParsedPassBase(kParsedPassGrab) {}

    std::string name; // upper-cased
    ParsedTagMap tags;
};

struct ParsedSubShader
{
    std::vector<std::unique_ptr<ParsedPassBase>> passes;
    ParsedTagMap tags;
    int lod = 0;
};

struct ParsedShader
{
    std::vector<ParsedProperty> properties;
    std::vector<std::unique_ptr<ParsedSubShader>> subShaders; // in text order
    std::string name;
    std::string fallbackName; // empty when none
    std::vector<std::pair<std::string, std::string>> dependencies; // (dependency name, shader name)
    bool fallbackOff = false;
};
