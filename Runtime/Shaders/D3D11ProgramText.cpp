/*
 * Converts compiled shader bytecode to and from a text form made of letters, and assembles two
 * small shader containers word by word. The building goes bottom up: AppendWord lays down
 * little-endian words, MakeSignature and MakeProgramChunk form chunk data from them, and
 * MakeContainer puts the chunks behind a header and an offset table. No state is kept between
 * calls.
 */
#include "Runtime/Shaders/D3D11ProgramText.h"

#include <cstring>

namespace
{
const size_t kKindLength = 7;
const size_t kLettersPerLine = 64;
const uint32_t kContainerVersion = 1;
const size_t kContainerHeaderSize = 32;

// Signature element values.
const uint32_t kSystemValueNone = 0;
const uint32_t kSystemValuePosition = 1;
const uint32_t kComponentFloat32 = 3;
const uint32_t kMaskXYZW = 0xF;

// Shader model 4 tokens. Opcode token: the opcode in bits 0-10, the instruction's length in
// words in bits 24-30.
enum Opcode : uint32_t
{
    kOpMad = 0x32,
    kOpMov = 0x36,
    kOpMul = 0x38,
    kOpRet = 0x3E,
    kOpDclConstantBuffer = 0x59,
    kOpDclInput = 0x5F,
    kOpDclOutput = 0x65,
    kOpDclOutputSystemValue = 0x67,
    kOpDclTemps = 0x68,
};
// Operand tokens: 4 components (bits 0-1 = 2), a mask (bits 2-3 = 0) or swizzle (1) in bits 4-11,
// the operand type in bits 12-19, the index dimension in bits 20-21.
const uint32_t kTempXYZW = 0x001000F2;       // r#.xyzw as a destination
// Bits 4-11 hold 0xE4, two bits per component, reading 0, 1, 2, 3 from the low end, so each
// component takes its own value.
const uint32_t kTempSwizzleXYZW = 0x00100E46; // r#.xyzw as a source
const uint32_t kInputXYZW = 0x001010F2;      // v#.xyzw in a declaration
const uint32_t kOutputXYZW = 0x001020F2;     // o#.xyzw
const uint32_t kConstantBufferXYZW = 0x00208E46; // cb#[#].xyzw
const uint32_t kImmediate4 = 0x00004002;     // l(x, y, z, w)
// v#.xxxx, v#.yyyy, v#.zzzz, v#.wwww
const uint32_t kInputBroadcast[4] = {0x00101006, 0x00101556, 0x00101AA6, 0x00101FF6};
const uint32_t kOne = 0x3F800000; // 1.0f

// The length counts the opcode token itself. A mul of 8 words gives 0x38 | 8 << 24 = 0x08000038. A
// wrong length would make a reader start the next instruction at the wrong word.
uint32_t OpcodeToken(uint32_t opcode, uint32_t lengthInWords)
{
    return opcode | lengthInWords << 24;
}

void AppendWord(std::vector<uint8_t>& bytes, uint32_t word)
{
    // Low byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(word >> shift));
}

void AppendFourCC(std::vector<uint8_t>& bytes, const char* code)
{
    // Copies exactly four characters and no terminator, so the code must have at least four.
    bytes.insert(bytes.end(), code, code + 4);
}

struct SignatureElement
{
    const char* name;
    uint32_t systemValue;
};

// One element per register, from register 0, all four float components used.
std::vector<uint8_t> MakeSignature(const std::vector<SignatureElement>& elements)
{
    std::vector<uint8_t> data;
    AppendWord(data, static_cast<uint32_t>(elements.size()));
    AppendWord(data, 8);
    const size_t elementWords = 6;
    // Name offsets count from the start of this chunk's data. One element gives 8 + 1 * 6 * 4 =
    // 32, the first byte after the element records.
    uint32_t nameOffset = static_cast<uint32_t>(8 + elements.size() * elementWords * 4);
    std::string names;
    for (size_t i = 0; i < elements.size(); ++i)
    {
        AppendWord(data, nameOffset + static_cast<uint32_t>(names.size()));
        AppendWord(data, 0); // semantic index
        AppendWord(data, elements[i].systemValue);
        AppendWord(data, kComponentFloat32);
        AppendWord(data, static_cast<uint32_t>(i)); // register
        AppendWord(data, kMaskXYZW | kMaskXYZW << 8);
        names += elements[i].name;
        names += '\0';
    }
    data.insert(data.end(), names.begin(), names.end());
    // Padding keeps the chunk a whole number of words, so the next chunk starts on a word
    // boundary. "POSITION" with its terminator ends at 32 + 9 = 41 and is padded to 44.
    while (data.size() % 4 != 0)
        data.push_back(0);
    return data;
}

std::vector<uint8_t> MakeProgramChunk(uint32_t programType, const std::vector<uint32_t>& instructions)
{
    std::vector<uint8_t> data;
    AppendWord(data, programType << 16 | 4 << 4 | 0); // shader model 4.0
    // The two extra words are the version token and this length. The pixel program's 12
    // instruction words give 14.
    AppendWord(data, static_cast<uint32_t>(instructions.size() + 2));
    for (uint32_t word : instructions)
        AppendWord(data, word);
    return data;
}

struct Chunk
{
    const char* code;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> MakeContainer(const std::vector<Chunk>& chunks)
{
    // The offset table precedes the chunks, so a first pass works out every position before
    // anything is written. Three chunks put the first at 32 + 3 * 4 = 44; if it holds 44 bytes of
    // data, the second starts at 44 + 8 + 44 = 96.
    uint32_t totalSize = static_cast<uint32_t>(kContainerHeaderSize + 4 * chunks.size());
    std::vector<uint32_t> offsets;
    for (const Chunk& chunk : chunks)
    {
        offsets.push_back(totalSize);
        totalSize += static_cast<uint32_t>(8 + chunk.data.size());
    }
    std::vector<uint8_t> bytes;
    AppendFourCC(bytes, "DXBC");
    bytes.insert(bytes.end(), 16, 0); // checksum
    AppendWord(bytes, kContainerVersion);
    AppendWord(bytes, totalSize);
    AppendWord(bytes, static_cast<uint32_t>(chunks.size()));
    for (uint32_t offset : offsets)
        AppendWord(bytes, offset);
    for (const Chunk& chunk : chunks)
    {
        AppendFourCC(bytes, chunk.code);
        AppendWord(bytes, static_cast<uint32_t>(chunk.data.size()));
        bytes.insert(bytes.end(), chunk.data.begin(), chunk.data.end());
    }
    return bytes;
}
} // namespace

std::string EncodeD3D11ProgramText(const char* kind, const std::vector<uint8_t>& bytecode)
{
    std::string text(kind, std::strlen(kind) < kKindLength ? std::strlen(kind) : kKindLength);
    for (size_t i = 0; i < bytecode.size(); ++i)
    {
        // i * 2 is the number of letters written so far, so a break comes before the first byte,
        // separating it from the kind, and then after every 32 bytes.
        if (i * 2 % kLettersPerLine == 0)
            text += '\n';
        // The high half goes first: 0xB8 becomes 'a' + 11 and 'a' + 8, which is "li".
        text += static_cast<char>('a' + (bytecode[i] >> 4));
        text += static_cast<char>('a' + (bytecode[i] & 0xF));
    }
    text += '\n';
    return text;
}

bool DecodeD3D11ProgramText(const std::string& text, std::vector<uint8_t>& outBytecode)
{
    outBytecode.clear();
    if (text.size() < kKindLength)
        return false;
    for (size_t i = kKindLength; i < text.size(); ++i)
    {
        const unsigned char first = static_cast<unsigned char>(text[i]);
        if (first <= 96)
            continue;
        // A lone last letter fails the call, but the bytes decoded before it stay in the output.
        if (i + 1 >= text.size())
            return false;
        const unsigned char second = static_cast<unsigned char>(text[i + 1]);
        // Reverses the encoder's pair: "li" gives (108 - 97) * 16 + (105 - 97) = 184, or 0xB8.
        outBytecode.push_back(static_cast<uint8_t>((first - 97) * 16 + (second - 97)));
        ++i;
    }
    return true;
}

// One temporary register carries the running sum. The mul starts it with column 1 times y, two
// mads add columns 0 and 2, and the last mad adds column 3 and writes straight to the output.
std::vector<uint8_t> MakeDefaultD3D11VertexProgram()
{
    // position = cb0[0] * v.x + cb0[1] * v.y + cb0[2] * v.z + cb0[3] * v.w: the matrix arrives as
    // stored, column-major, one column per register.
    const std::vector<uint32_t> instructions = {
        OpcodeToken(kOpDclConstantBuffer, 4), kConstantBufferXYZW, 0, 4,
        OpcodeToken(kOpDclInput, 3), kInputXYZW, 0,
        OpcodeToken(kOpDclOutputSystemValue, 4), kOutputXYZW, 0, kSystemValuePosition,
        OpcodeToken(kOpDclTemps, 2), 1,
        OpcodeToken(kOpMul, 8), kTempXYZW, 0, kInputBroadcast[1], 0, kConstantBufferXYZW, 0, 1,
        OpcodeToken(kOpMad, 10), kTempXYZW, 0, kConstantBufferXYZW, 0, 0, kInputBroadcast[0], 0, kTempSwizzleXYZW, 0,
        OpcodeToken(kOpMad, 10), kTempXYZW, 0, kConstantBufferXYZW, 0, 2, kInputBroadcast[2], 0, kTempSwizzleXYZW, 0,
        OpcodeToken(kOpMad, 10), kOutputXYZW, 0, kConstantBufferXYZW, 0, 3, kInputBroadcast[3], 0, kTempSwizzleXYZW, 0,
        OpcodeToken(kOpRet, 1),
    };
    return MakeContainer({{"ISGN", MakeSignature({{"POSITION", kSystemValueNone}})},
                          {"OSGN", MakeSignature({{"SV_POSITION", kSystemValuePosition}})},
                          {"SHDR", MakeProgramChunk(1, instructions)}});
}

std::vector<uint8_t> MakeDefaultD3D11PixelProgram()
{
    // The immediate is (1, 0, 1, 1): full red and blue, no green, opaque.
    const std::vector<uint32_t> instructions = {
        OpcodeToken(kOpDclOutput, 3), kOutputXYZW, 0,
        OpcodeToken(kOpMov, 8), kOutputXYZW, 0, kImmediate4, kOne, 0, kOne, kOne,
        OpcodeToken(kOpRet, 1),
    };
    return MakeContainer({{"ISGN", MakeSignature({{"SV_POSITION", kSystemValuePosition}})},
                          {"OSGN", MakeSignature({{"SV_TARGET", kSystemValueNone}})},
                          {"SHDR", MakeProgramChunk(0, instructions)}});
}
