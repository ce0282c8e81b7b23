// Interning of shader property names (built-in classes, user numbering, names back from IDs, text
// read from files) and the render-queue and channel vocabularies of shader text.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/ShaderTextVocabulary.h"
#include "Tests/Serialize/TransferFunctions/TransferTestSupport.h"

namespace
{
// Checks how shader property names become integer IDs and turn back into text, and how the
// render-queue and vertex-channel words of shader text are parsed. Interning gives a new name the
// next free number in a registry that outlives the single FastPropertyName objects, so the fixture
// empties it before and after each test and numbering starts at 0 again. The tests intern names in
// a chosen order, then compare index and GetName. The two parser suites need no registry and run
// without the fixture.
class FastPropertyNameTest : public ::testing::Test
{
protected:
    void SetUp() override { CleanupPropertyNames(); }
    void TearDown() override { CleanupPropertyNames(); }
};

// Writes the number straight into the name without interning a text, so GetName can be asked about
// IDs the registry gave to nobody.
FastPropertyName IDOnly(int32_t id)
{
    FastPropertyName name;
    name.index = id;
    return name;
}

TEST_F(FastPropertyNameTest, BuiltInNamesInternToTheirClassAndIndexAndGiveTheirNameBack)
{
    // The top two bits of an ID give its class and the rest the index in it: 0x80000004 is index 4
    // of class 0x80000000. nameOfID has its own column because two names can share an ID, and
    // GetName returns just one of them.
    const struct
    {
        const char* name;
        uint32_t id;
        const char* nameOfID;
    } cases[] = {
        {"quarn_World2Shadow2", 0x80000004u, "_World2Shadow2"}, // an alias: the matrix it stands for
        {"_World2Shadow2", 0x80000004u, "_World2Shadow2"},
        {"quarn_World2Shadow", 0x80000002u, "_World2Shadow"},
        {"_LightMatrix0", 0x8000000Bu, "_LightMatrix0"},
        {"white", 0xC0000000u, "white"},
        {"_HaloFalloff", 0xC000000Cu, "_HaloFalloff"},
        {"white_TexelSize", 0x40000000u + 59, "white_TexelSize"},
        {"_GUIClipTexture_TexelSize", 0x40000000u + 73, "_GUIClipTexture_TexelSize"},
        {"glstate_light0_diffuse", 0x40000000u, "glstate_light0_diffuse"},
    };
    for (const auto& c : cases)
    {
        const FastPropertyName name(c.name);
        // An ID with the top bit set is negative as an int32_t: 0x80000004 is compared as
        // -2147483644.
        EXPECT_EQ(static_cast<int32_t>(c.id), name.index) << c.name;
        EXPECT_STREQ(c.nameOfID, name.GetName()) << c.name;
    }
}

TEST_F(FastPropertyNameTest, OtherNamesAreNumberedInOrderOfFirstUseAndAreCaseSensitive)
{
    const FastPropertyName mainTex("_MainTex");
    const FastPropertyName color("_Color");
    const FastPropertyName mainTexAgain("_MainTex");
    const FastPropertyName lowerCase("_maintex");
    EXPECT_EQ(0, mainTex.index);
    EXPECT_EQ(1, color.index);
    EXPECT_EQ(0, mainTexAgain.index);
    EXPECT_EQ(2, lowerCase.index);
    EXPECT_STREQ("_Color", color.GetName());
    EXPECT_STREQ("_maintex", lowerCase.GetName());
    // Built-in names take no user number.
    FastPropertyName("white");
    EXPECT_EQ(3, FastPropertyName("_BumpMap").index);
}

TEST_F(FastPropertyNameTest, IDsNobodyWasGivenReadAsNotInitialised)
{
    FastPropertyName("_MainTex");
    // With one user name interned, 0 is taken and 1 is the first free number. The last three are
    // one past the highest index that the built-in table above lists for their class, such as 74
    // after 73.
    for (int32_t id : {-1, 1, 500, static_cast<int32_t>(0x40000000u + 74), static_cast<int32_t>(0x8000000Cu),
                       static_cast<int32_t>(0xC000000Du)})
        EXPECT_STREQ("<noninit>", IDOnly(id).GetName()) << std::hex << id;
    EXPECT_STREQ("<noninit>", FastPropertyName().GetName());
}

TEST_F(FastPropertyNameTest, TextFromAFileIsReadOnlyUpToItsStoredLength)
{
    const int32_t mainTex = FastPropertyName("_MainTex").index;
    // Exactly the stored bytes, with nothing after them: the sanitizer sees any read beyond.
    const std::string stored = "_MainTex";
    std::vector<char> exact(stored.begin(), stored.end());
    FastPropertyName fromFile;
    fromFile.Init(exact.data(), exact.size());
    EXPECT_EQ(mainTex, fromFile.index);

    const char withMore[] = "_MainTexture";
    fromFile.Init(withMore, 8);
    EXPECT_EQ(mainTex, fromFile.index);

    // A NUL inside the stored bytes ends the name, as every later reader of the text would see it.
    const char withNul[] = {'_', 'M', 'a', 'i', 'n', 'T', 'e', 'x', '\0', 'X'};
    fromFile.Init(withNul, sizeof(withNul));
    EXPECT_EQ(mainTex, fromFile.index);
}

TEST_F(FastPropertyNameTest, AFileStoresTheTextAndReadingInternsIt)
{
    FastPropertyName written("_Glow");
    const std::vector<uint8_t> bytes = transfertest::WriteValue(written);
    ASSERT_EQ(12u, bytes.size()); // length, then the five letters padded to four bytes
    EXPECT_EQ(5, transfertest::ReadInt32At(bytes, 0));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 4, "_Glow", 5));

    // In a fresh registry the ID differs; the name read is the same name.
    CleanupPropertyNames();
    // _Glow had ID 0 before the clean-up and _Other takes 0 now. Were the number stored instead of
    // the text, the name read would come back as _Other.
    FastPropertyName("_Other");
    FastPropertyName read;
    transfertest::ReadValue(read, bytes);
    EXPECT_EQ(1, read.index);
    EXPECT_STREQ("_Glow", read.GetName());

    const TypeTree tree = transfertest::BuildTypeTree(written);
    EXPECT_EQ("FastPropertyName", tree.m_TypeName);
    ASSERT_EQ(1u, tree.m_Children.size());
    EXPECT_EQ("name", tree.m_Children.front().m_Name);
    EXPECT_EQ("string", tree.m_Children.front().m_TypeName);
}

TEST(RenderQueueTest, NamesWithOptionalOffsetsParseIgnoringCase)
{
    // The queue is a base plus an offset: overlay-5 gives 4000 - 5 = 3995 and AlphaTest+50 gives
    // 2450 + 50 = 2500. An offset without a sign is added, but a sign without digits or a number
    // too large for an int fails the whole text.
    const struct
    {
        const char* text;
        bool parses;
        int queue;
    } cases[] = {
        {"GEOMETRY+1", true, 2001},  {"overlay-5", true, 3995},     {"transparent", true, 3000},
        {"TRANSPARENT-100", true, 2900}, {"Background", true, 1000}, {"AlphaTest+50", true, 2500},
        {"GEOMETRY+", false, 0},     {"Opaque", false, 0},          {"", false, 0},
        {"GEOMETRY 7", true, 2007},  {"GEOMETRY+99999999999", false, 0},
    };
    for (const auto& c : cases)
    {
        int queue = -12345;
        EXPECT_EQ(c.parses, ParseRenderQueue(c.text, queue)) << c.text;
        if (c.parses)
        {
            EXPECT_EQ(c.queue, queue) << c.text;
        }
    }
}

TEST(VertexChannelNameTest, WholeNamesMapToTheirSourceChannel)
{
    // TexCoord without a number is channel 3 and texcoord1 is 4, while TEXCOORD0 is rejected: -1
    // marks a word that names no channel.
    const struct
    {
        const char* text;
        int channel;
    } cases[] = {
        {"vertex", 0},   {"Normal", 1},     {"COLOR", 2},  {"TexCoord", 3}, {"texcoord1", 4},
        {"tangent", 5},  {"TEXCOORD0", -1}, {"TEXCOORD2", -1}, {"COLOUR", -1}, {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.channel, ParseVertexChannelName(c.text)) << c.text;
}
} // namespace
