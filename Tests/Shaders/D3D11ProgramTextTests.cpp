// The default shader's Direct3D 11 programs: the letters decode by the program-text rule, and the
// bytes are a well-formed shader container whose program matches the parameters the shader text
// declares for it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "External/korvex/Library/ShaderParseTree.h"
#include "External/korvex/Library/ShaderParser.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Shaders/D3D11ProgramText.h"
#include "Runtime/Shaders/Errors/ShaderErrors.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
// Assembles a little-endian word byte by byte, so neither alignment nor the host's byte order
// matters. Each byte is widened before its shift, since a plain uint8_t would become a signed int
// and a byte of 0x80 or more could not be shifted by 24 within its range. The caller must make
// sure that offset + 4 lies within the bytes.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

std::string FourCCAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    // The length is given because the code has no terminating zero.
    return std::string(reinterpret_cast<const char*>(&bytes[offset]), 4);
}

struct ContainerChunk
{
    std::string code;
    // Counted from the start of the container and already past the chunk's 8-byte head of code and
    // size; the size leaves that head out too.
    size_t dataOffset;
    uint32_t size;
};

// Checks the container's header and chunk table; the chunks in order, or none when it is broken.
std::vector<ContainerChunk> ReadContainer(const std::vector<uint8_t>& bytes, const std::string& caseName)
{
    std::vector<ContainerChunk> chunks;
    if (bytes.size() < 32)
    {
        // The function returns a value, so the ASSERT macros can't be used in it. Faults that
        // would lead to reads outside the buffer are reported and end the function, while the
        // EXPECT checks only record a mismatch and go on.
        ADD_FAILURE() << caseName << ": " << bytes.size() << " bytes, shorter than the header";
        return chunks;
    }
    EXPECT_EQ("DXBC", FourCCAt(bytes, 0)) << caseName;
    EXPECT_EQ(1u, WordAt(bytes, 20)) << caseName << ": container version";
    EXPECT_EQ(bytes.size(), WordAt(bytes, 24)) << caseName << ": total size";
    const uint32_t count = WordAt(bytes, 28);
    // The count is widened before multiplying: in 32 bits a count of 0x40000000 times 4 would wrap
    // to 0 and pass.
    if (32 + 4 * static_cast<size_t>(count) > bytes.size())
    {
        ADD_FAILURE() << caseName << ": " << count << " chunk offsets do not fit";
        return chunks;
    }
    // The first chunk must start right after the offset table: with three chunks, at 32 + 12 = 44.
    size_t expectedOffset = 32 + 4 * static_cast<size_t>(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t offset = WordAt(bytes, 32 + 4 * i);
        EXPECT_EQ(expectedOffset, offset) << caseName << ": chunk " << i << " does not follow the one before";
        // The order matters: the first test makes sure that the size word is there before the
        // second one reads it.
        if (offset + 8 > bytes.size() || offset + 8 + WordAt(bytes, offset + 4) > bytes.size())
        {
            ADD_FAILURE() << caseName << ": chunk " << i << " runs past the container";
            // Drops the chunks already gathered, so a caller checking the number of chunks stops
            // instead of using part of a table.
            return {};
        }
        const uint32_t size = WordAt(bytes, offset + 4);
        EXPECT_EQ(0u, size % 4) << caseName << ": chunk " << i;
        chunks.push_back({FourCCAt(bytes, offset), offset + 8, size});
        // A chunk at 44 with 76 bytes of data has its data at 52 and puts the next chunk at 128.
        expectedOffset = offset + 8 + size;
    }
    EXPECT_EQ(bytes.size(), expectedOffset) << caseName << ": bytes after the last chunk";
    return chunks;
}

// The name of the first element of a signature chunk, and its system value.
std::string FirstSignatureName(const std::vector<uint8_t>& bytes, const ContainerChunk& chunk, uint32_t* systemValue)
{
    EXPECT_GE(WordAt(bytes, chunk.dataOffset), 1u);
    // The second word of the chunk's data says where the element table starts, counted from that
    // data, not from the container. In an element, the first word is the name's offset, counted
    // the same way, and the word at byte 8 is the system value.
    const uint32_t elements = chunk.dataOffset + WordAt(bytes, chunk.dataOffset + 4);
    *systemValue = WordAt(bytes, elements + 8);
    const size_t nameOffset = chunk.dataOffset + WordAt(bytes, elements);
    // The search for the terminator is limited to what is left of the chunk, so an unterminated
    // name ends there.
    return std::string(reinterpret_cast<const char*>(&bytes[nameOffset]),
                       strnlen(reinterpret_cast<const char*>(&bytes[nameOffset]), chunk.dataOffset + chunk.size - nameOffset));
}
} // namespace

TEST(D3D11ProgramTextTest, LettersDecodeInPairsSkippingEverythingUpToCode96)
{
    // The kind is the first seven characters, and the letters after it pair up with the high half
    // first, a being 0 and p being 15. So "ab" gives 0x01 and "po" gives 0xFE, while the line
    // breaks, spaces, digits and capitals in between are skipped.
    const struct
    {
        const char* caseName;
        std::string text;
        bool decodes;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"one byte", "vs_dx11ab\n", true, {0x01}},
        {"wrapped over lines with digits and capitals between", "ps_dx11\nPP ab 12\npo\n", true, {0x01, 0xFE}},
        {"kind only", "vs_dx11", true, {}},
        {"a letter without its partner", "vs_dx11abc", false, {}},
        {"shorter than the kind", "vs_dx", false, {}},
    };
    for (const auto& c : cases)
    {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(c.decodes, DecodeD3D11ProgramText(c.text, bytes)) << c.caseName;
        // After a failed decode nothing is expected of the output, so the bytes are compared only
        // on success.
        if (c.decodes)
        {
            EXPECT_EQ(c.bytes, bytes) << c.caseName;
        }
    }

    // Every byte value comes back through the letters.
    std::vector<uint8_t> all;
    // The counter is an int because a uint8_t could never reach 256 and the loop would not end.
    for (int value = 0; value < 256; ++value)
        all.push_back(static_cast<uint8_t>(value));
    std::vector<uint8_t> decoded;
    ASSERT_TRUE(DecodeD3D11ProgramText(EncodeD3D11ProgramText("vs_dx11", all), decoded));
    EXPECT_EQ(all, decoded);
}

TEST(D3D11ProgramTextTest, DefaultShaderProgramsAreWellFormedContainersForTheirParameters)
{
    ShaderErrors errors;
    const std::string text = GetDefaultShaderText();
    std::unique_ptr<ParsedShader> tree = ParseShader(text.data(), text.size(), kGfxRendererD3D11, errors);
    ASSERT_NE(nullptr, tree);
    ASSERT_FALSE(errors.HasErrors());
    // These counts are asserted, not just expected, because the lines below index straight into
    // the lists.
    ASSERT_EQ(2u, tree->subShaders.size());
    ASSERT_EQ(1u, tree->subShaders[0]->passes.size());
    const ParsedPass& pass = static_cast<const ParsedPass&>(*tree->subShaders[0]->passes[0]);

    // The rows also tie the stages together: the vertex program's output, SV_POSITION with system
    // value 1, is the fragment program's input.
    const struct
    {
        const char* caseName;
        int slot;
        const char* kind;
        uint32_t programType; // the version token's program type: 1 vertex, 0 pixel
        const char* input;
        uint32_t inputSystemValue;
        const char* output;
        uint32_t outputSystemValue;
    } cases[] = {
        {"vertex", kParsedProgramVertex, "vs_dx11", 1, "POSITION", 0, "SV_POSITION", 1},
        {"fragment", kParsedProgramFragment, "ps_dx11", 0, "SV_POSITION", 1, "SV_TARGET", 0},
    };
    for (const auto& c : cases)
    {
        ASSERT_NE(nullptr, pass.programs[c.slot]) << c.caseName;
        ASSERT_EQ(1u, pass.programs[c.slot]->subPrograms.size()) << c.caseName;
        const ParsedSubProgram& program = pass.programs[c.slot]->subPrograms[0];
        EXPECT_EQ(0, program.text.compare(0, 7, c.kind)) << c.caseName;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(DecodeD3D11ProgramText(program.text, bytes)) << c.caseName;

        const std::vector<ContainerChunk> chunks = ReadContainer(bytes, c.caseName);
        ASSERT_EQ(3u, chunks.size()) << c.caseName;
        EXPECT_EQ("ISGN", chunks[0].code);
        EXPECT_EQ("OSGN", chunks[1].code);
        EXPECT_EQ("SHDR", chunks[2].code);
        // Neither expected value is 99, so a system value that was never written can't pass.
        uint32_t systemValue = 99;
        EXPECT_EQ(c.input, FirstSignatureName(bytes, chunks[0], &systemValue)) << c.caseName;
        EXPECT_EQ(c.inputSystemValue, systemValue) << c.caseName;
        EXPECT_EQ(c.output, FirstSignatureName(bytes, chunks[1], &systemValue)) << c.caseName;
        EXPECT_EQ(c.outputSystemValue, systemValue) << c.caseName;

        const ContainerChunk& shader = chunks[2];
        // The token keeps the program type in its upper half and the shader model in its low byte,
        // major digit first: 0x00010040 is a vertex program of model 4.0.
        const uint32_t version = WordAt(bytes, shader.dataOffset);
        EXPECT_EQ(c.programType, version >> 16) << c.caseName;
        EXPECT_EQ(0x40u, version & 0xFF) << c.caseName << ": shader model 4.0";
        // The length is counted in 32-bit words and includes the version and length words
        // themselves, so it must equal the whole chunk's size divided by 4.
        EXPECT_EQ(shader.size / 4, WordAt(bytes, shader.dataOffset + 4)) << c.caseName << ": program length";
        // The program's last instruction is a return.
        EXPECT_EQ(0x0100003Eu, WordAt(bytes, shader.dataOffset + shader.size - 4)) << c.caseName;
    }

    // The vertex program reads the matrix the text binds: registers 0 to 3 of constant buffer 0,
    // declared as the program's first instruction; the fragment program has no parameters.
    const ParsedSubProgram& vertex = pass.programs[kParsedProgramVertex]->subPrograms[0];
    ASSERT_EQ(1u, vertex.matrixParams.size());
    EXPECT_EQ("glstate_matrix_mvp", vertex.matrixParams[0].name);
    EXPECT_EQ(0, vertex.matrixParams[0].index);
    EXPECT_EQ(4, vertex.matrixParams[0].count);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(DecodeD3D11ProgramText(vertex.text, bytes));
    const std::vector<ContainerChunk> chunks = ReadContainer(bytes, "vertex");
    ASSERT_EQ(3u, chunks.size());
    // Skips the version and length words. The declaration then takes four words: the opcode, the
    // operand, the buffer number at byte 8 and the register count at byte 12. That count must
    // agree with the four rows of the matrix parameter checked above.
    const size_t firstInstruction = chunks[2].dataOffset + 8;
    EXPECT_EQ(0x04000059u, WordAt(bytes, firstInstruction)) << "a constant-buffer declaration";
    EXPECT_EQ(0u, WordAt(bytes, firstInstruction + 8)) << "buffer 0";
    EXPECT_EQ(4u, WordAt(bytes, firstInstruction + 12)) << "4 registers";
    const ParsedSubProgram& fragment = pass.programs[kParsedProgramFragment]->subPrograms[0];
    EXPECT_TRUE(fragment.vectorParams.empty());
    EXPECT_TRUE(fragment.matrixParams.empty());
    EXPECT_TRUE(fragment.textureParams.empty());

    // On OpenGL the same text keeps no program for the first subshader.
    ShaderErrors glErrors;
    // A separate error list keeps messages of this parse apart from those of the Direct3D one.
    std::unique_ptr<ParsedShader> glTree = ParseShader(text.data(), text.size(), kGfxRendererOpenGL, glErrors);
    ASSERT_NE(nullptr, glTree);
    const ParsedPass& glPass = static_cast<const ParsedPass&>(*glTree->subShaders[0]->passes[0]);
    // A slot may be empty or hold a program without subprograms; both mean that nothing was kept.
    // The casts give the braced list one element type, which the loop needs to deduce it.
    for (int slot : {int(kParsedProgramVertex), int(kParsedProgramFragment)})
        EXPECT_TRUE(glPass.programs[slot] == nullptr || glPass.programs[slot]->subPrograms.empty()) << slot;
}
