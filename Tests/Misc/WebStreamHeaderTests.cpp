#include "Runtime/Misc/WebStreamHeader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tests/Misc/WebStreamTestSupport.h"
#include "Tools/SerializedFileWriter/WebStreamPacker.h"

namespace
{
using webstreamtest::Pack;

// A header spelled out field by field, for layouts the packer does not make.
struct RawHeader
{
    std::string signature = "QuarnWeb";
    uint32_t version = 2;
    uint32_t headerSize = 0; // 0: the size of the fields
    uint32_t readyCount = 1;
    uint32_t partCount = 1;
    std::vector<uint32_t> pairs = {0, 100};
    bool trailing = true;

    std::vector<uint8_t> Build() const
    {
        std::vector<uint8_t> bytes;
        auto word = [&bytes](uint32_t value) {
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes.push_back(static_cast<uint8_t>(value >> shift));
        };
        auto text = [&bytes](const std::string& value) {
            bytes.insert(bytes.end(), value.begin(), value.end());
            bytes.push_back(0);
        };
        text(signature);
        word(version);
        text("1.0");
        text("r1");
        word(7);
        const size_t headerSizeAt = bytes.size();
        word(0);
        word(readyCount);
        word(partCount);
        for (uint32_t value : pairs)
            word(value);
        if (trailing)
            word(9);
        const uint32_t size = headerSize != 0 ? headerSize : static_cast<uint32_t>(bytes.size());
        for (int i = 0; i < 4; ++i)
            bytes[headerSizeAt + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
        // Compressed data would follow: the header must be whole, not the file.
        if (bytes.size() < size)
            bytes.resize(size, 0xab);
        bytes.resize(bytes.size() + 32, 0xcd);
        return bytes;
    }
};

int Parse(const std::vector<uint8_t>& bytes, WebStreamHeader& header)
{
    return ParseWebStreamHeader(header, bytes.data(), bytes.data() + bytes.size());
}

int Parse(const std::vector<uint8_t>& bytes)
{
    WebStreamHeader header;
    return Parse(bytes, header);
}

TEST(WebStreamHeader, APackedStreamParsesWithEveryField)
{
    WebStreamPacker packer;
    packer.SetVersionTexts("2.x", "3.3.0f4");
    packer.SetUnusedValue(77);
    packer.SetTrailingValue(1234);
    packer.SetParts({{5, 100}, {6, 250}, {7, 300}}, 2);
    packer.AddFile("CAB-a", std::vector<uint8_t>(10, 1));
    const std::vector<uint8_t> stream = Pack(packer);

    WebStreamHeader header;
    ASSERT_EQ(kWebStreamHeaderParsed, Parse(stream, header));
    EXPECT_TRUE(header.parsed);
    EXPECT_EQ(2u, header.streamVersion);
    EXPECT_EQ("2.x", header.versionText);
    EXPECT_EQ("3.3.0f4", header.revisionText);
    EXPECT_EQ(77u, header.unusedValue);
    EXPECT_EQ(1234u, header.trailingValue);
    EXPECT_EQ(2u, header.readyCount);
    ASSERT_EQ(3u, header.parts.size());
    EXPECT_EQ(6u, header.parts[1].firstValue);
    EXPECT_EQ(250u, header.parts[1].decompressedEnd);
    // Signature, version, texts, four words, three pairs, the trailing word.
    EXPECT_EQ(9u + 4 + 4 + 8 + 4 * 4 + 3 * 8 + 4, header.headerSize);
    EXPECT_EQ('\x5d', static_cast<char>(stream[header.headerSize])) << "the LZMA properties follow the header";
}

TEST(WebStreamHeader, VersionOneHasNoTrailingValue)
{
    WebStreamPacker packer;
    packer.SetStreamVersion(1);
    packer.SetTrailingValue(99);
    packer.AddFile("CAB-a", {1, 2, 3});
    WebStreamHeader header;
    header.trailingValue = 5;
    ASSERT_EQ(kWebStreamHeaderParsed, Parse(Pack(packer), header));
    EXPECT_EQ(1u, header.streamVersion);
    EXPECT_EQ(0u, header.trailingValue);
}

// Every cut inside the header asks for more data; the whole header parses.
TEST(WebStreamHeader, ACutInsideTheHeaderNeedsMoreData)
{
    const std::vector<uint8_t> stream = webstreamtest::PackOneFile("CAB-a", {1, 2, 3});
    const uint32_t headerSize = webstreamtest::GetHeaderSize(stream);
    ASSERT_GT(headerSize, 0u);
    for (uint32_t cut = 0; cut < headerSize; ++cut)
    {
        WebStreamHeader header;
        EXPECT_EQ(kWebStreamHeaderNeedsMoreData, ParseWebStreamHeader(header, stream.data(), stream.data() + cut))
            << "cut at " << cut;
        EXPECT_FALSE(header.parsed);
    }
    WebStreamHeader whole;
    EXPECT_EQ(kWebStreamHeaderParsed, ParseWebStreamHeader(whole, stream.data(), stream.data() + headerSize));
}

TEST(WebStreamHeader, DataThatIsNotAWebStreamIsToldApart)
{
    struct Case
    {
        const char* label;
        std::vector<uint8_t> bytes;
    };
    RawHeader otherSignature;
    otherSignature.signature = "QuarnXYZ";
    RawHeader longerSignature;
    longerSignature.signature = "QuarnWebs";
    RawHeader moreReadyThanParts;
    moreReadyThanParts.readyCount = 2;
    RawHeader noParts;
    noParts.readyCount = 0;
    noParts.partCount = 0;
    noParts.pairs.clear();
    // A part count that would size the table to 32 GiB.
    RawHeader hugePartCount;
    hugePartCount.partCount = 0xffffffffu;
    hugePartCount.readyCount = 1;
    // headerSize says the compressed data starts inside the header's own fields.
    RawHeader headerSizeInsideFields;
    headerSizeInsideFields.headerSize = 30;
    RawHeader tableRunsPastHeaderSize;
    tableRunsPastHeaderSize.partCount = 3;
    tableRunsPastHeaderSize.readyCount = 1;
    const std::string html = "<html><body>plain text, no NUL anywhere";

    const Case cases[] = {
        {"other signature", otherSignature.Build()},
        {"longer signature", longerSignature.Build()},
        {"more ready parts than parts", moreReadyThanParts.Build()},
        {"no parts", noParts.Build()},
        {"huge part count", hugePartCount.Build()},
        {"header size inside the fields", headerSizeInsideFields.Build()},
        {"part table past header size", tableRunsPastHeaderSize.Build()},
        {"a text download", std::vector<uint8_t>(html.begin(), html.end())},
        {"three bytes of something else", {'Q', 'u', 'X'}},
    };
    for (const Case& c : cases)
    {
        WebStreamHeader header;
        EXPECT_EQ(kWebStreamHeaderNotWebStream, Parse(c.bytes, header)) << c.label;
        EXPECT_FALSE(header.parsed) << c.label;
    }
    RawHeader valid;
    EXPECT_EQ(kWebStreamHeaderParsed, Parse(valid.Build()));
}
} // namespace
