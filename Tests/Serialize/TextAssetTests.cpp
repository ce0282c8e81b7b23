/*
 * Checks the text asset class from registration through script filtering to its serialized form.
 * Text passed to SetScript is kept whole if it is binary or if a replaceable check accepts it;
 * otherwise unsuitable bytes are dropped. One asset is then written out and read back by the
 * plain, byte-swapping and converting readers, which must agree on name, script and path. A last
 * test reads a layout that lacks the path field. The check is static state, so the fixture resets
 * it after each test.
 */
#include "Runtime/Serialize/TextAsset.h"
#include "Runtime/Serialize/TransferFunctions/MemoryStreamCacher.h"
#include "Runtime/Serialize/TransferFunctions/TransferFunctions.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Serialize/SerializeTestSupport.h"
#include "Tests/Serialize/TransferFunctions/TransferTestSupport.h"

using namespace serializetest;

namespace
{
class TextAssetTest : public SerializeTest
{
protected:
    void TearDown() override
    {
        // Passing null drops the replacement check. Left in place, one that refuses everything
        // would make later tests filter text they expect to be kept.
        TextAsset::SetManagedStringCheck(nullptr);
        SerializeTest::TearDown();
    }
    // Creates the asset by class ID through the registry. The cast is unchecked and relies on that
    // ID being registered to TextAsset, and the caller must delete the result.
    TextAsset* CreateTextAsset() { return static_cast<TextAsset*>(CreateObjectOfClass(ClassID::TextAsset)); }
};

TEST_F(TextAssetTest, IsTheRegisteredClassFortyNine)
{
    TextAsset* asset = CreateTextAsset();
    ASSERT_NE(nullptr, asset);
    EXPECT_EQ(ClassID::TextAsset, asset->GetClassIDOfInstance());
    EXPECT_STREQ("TextAsset", asset->GetClassName());
    EXPECT_TRUE(asset->InheritsFrom(ClassID::NamedObject));
    EXPECT_TRUE(asset->GetScript().empty());
    EXPECT_TRUE(asset->GetPathName().empty());
    EXPECT_EQ("", asset->GetScriptClassName());
    // The classes built on it know it as their base.
    EXPECT_EQ(ClassID::TextAsset, GetBaseClassID(ClassID::Shader));
    DeleteObject(asset);
}

TEST_F(TextAssetTest, SetScriptKeepsTextTheRuntimeAcceptsAndFiltersTheRest)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool isBinary;
        std::string expected;
    };
    // The bytes are a, FF, b, 7F, c, and the filter drops FF and 7F to leave "abc". The letters
    // are escaped as well because b and c are hex digits and would be read as part of the escape
    // before them.
    const std::string refused("\x61\xFF\x62\x7F\x63", 5);
    const Case cases[] = {
        {"plain text", "abc", false, "abc"},
        {"refused text", refused, false, "abc"},
        {"refused text as binary", refused, true, refused},
        {"well-formed UTF-8", "gr\xC3\xBC\xC3\x9F", false, "gr\xC3\xBC\xC3\x9F"},
        {"truncated sequence", "ab\xC3", false, "ab"},
        {"empty", "", false, ""},
    };
    TextAsset* asset = CreateTextAsset();
    // One asset serves all the cases, so each call must also replace the script left by the
    // previous one.
    for (const Case& c : cases)
    {
        asset->SetScript(c.text, c.isBinary);
        EXPECT_EQ(c.expected, std::string(asset->GetScript().data(), asset->GetScript().size())) << c.what;
    }
    // The one-argument form is not binary.
    asset->SetScript(refused);
    EXPECT_EQ("abc", std::string(asset->GetScript().c_str()));
    // The plain setter keeps every byte.
    asset->SetScriptText(refused);
    EXPECT_EQ(refused, std::string(asset->GetScript().data(), asset->GetScript().size()));
    DeleteObject(asset);
}

TEST_F(TextAssetTest, TheScriptingRuntimeDecidesWhatItCanConvert)
{
    // This check refuses everything, so even well-formed UTF-8 goes through the filter. Both bytes
    // of the two-byte character are dropped and "k" is left.
    TextAsset::SetManagedStringCheck([](const char*, size_t) { return false; });
    TextAsset* asset = CreateTextAsset();
    asset->SetScript("k\xC3\xBC", false);
    EXPECT_EQ("k", std::string(asset->GetScript().c_str()));
    DeleteObject(asset);
}

TEST_F(TextAssetTest, SerializedFormAndRoundTrips)
{
    LogCapture log;
    TextAsset* empty = CreateTextAsset();
    std::vector<uint8_t> bytes;
    WriteObjectToVector(*empty, bytes);
    // The name, then two empty strings: three zero counts.
    EXPECT_EQ(std::vector<uint8_t>(12, 0), bytes);

    TextAsset* source = CreateTextAsset();
    source->SetName("Readme");
    // The explicit length keeps the zero byte and what follows it: 8 + 1 + 8 + 1 + 6 = 24. It is
    // set as binary so that no byte is filtered.
    source->SetScript(std::string("line one\nline two\0binary", 24), true);
    source->SetPathName("Assets/Readme.txt");
    WriteObjectToVector(*source, bytes);
    // The name takes 4 bytes of count and 6 letters, padded from 10 to 12, which puts the script's
    // count at offset 12.
    EXPECT_EQ(6, transfertest::ReadInt32At(bytes, 0));
    EXPECT_EQ(24, transfertest::ReadInt32At(bytes, 12)); // m_Script comes before m_PathName

    TypeTree tree;
    GenerateTypeTree(*source, tree);
    EXPECT_EQ("TextAsset", tree.m_TypeName);
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name);
    EXPECT_EQ(std::vector<std::string>({"m_Name", "m_Script", "m_PathName"}), names);
    EXPECT_EQ(kHideInEditorMask, FindTypeTreeNode(tree, "m_PathName")->m_MetaFlags & kHideInEditorMask);

    // Compares the three stored fields with the source, which must therefore stay alive until the
    // last reader has been checked.
    auto same = [source](const TextAsset& read) {
        return std::string(read.GetName()) == source->GetName() && read.GetScript() == source->GetScript() &&
               read.GetPathName() == source->GetPathName();
    };
    TextAsset* read = CreateTextAsset();
    ReadObjectFromVector(*read, bytes);
    EXPECT_TRUE(same(*read));

    // The tree tells the helper where the multi-byte values are, so counts are reversed while
    // characters stay in place.
    const std::vector<uint8_t> big = transfertest::MakeBigEndian(tree, bytes);
    TextAsset* swapped = CreateTextAsset();
    {
        // The cacher is declared before the transfer, so it is destroyed after the transfer that
        // reads from it.
        MemoryStreamCacher cacher(big);
        SwappedBinaryReadTransfer transfer(kSwapEndianess);
        transfer.GetCache().Init(cacher, 0, big.size());
        swapped->TransferSwappedBinaryRead(transfer);
        // The end position equals the size of the data, so the swapped read consumed it exactly.
        EXPECT_EQ(big.size(), transfer.GetCache().End());
    }
    EXPECT_TRUE(same(*swapped));

    TextAsset* converted = CreateTextAsset();
    {
        MemoryStreamCacher cacher(bytes);
        // The stored tree here matches the current layout, so this runs the converting reader with
        // nothing to convert.
        SafeBinaryRead transfer(tree, 0, bytes.size(), 0);
        transfer.Init(cacher);
        converted->TransferSafeBinaryRead(transfer);
        transfer.GetCache().End();
    }
    EXPECT_TRUE(same(*converted));
    EXPECT_TRUE(log.GetMessages().empty());
    for (TextAsset* asset : {empty, source, read, swapped, converted})
        DeleteObject(asset);
}

// An older text asset layout without a path name.
struct OldTextAsset
{
    // The same type name as the real class, so the stored tree differs from the current one just
    // in the missing field.
    static const char* GetTypeString() { return "TextAsset"; }
    std::string m_Name = "Old";
    std::string m_Script = "text";
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Name, "m_Name");
        transfer.Transfer(m_Script, "m_Script");
    }
};

TEST_F(TextAssetTest, OlderLayoutWithoutPathNameLeavesItEmpty)
{
    OldTextAsset old;
    const std::vector<uint8_t> bytes = transfertest::WriteValue(old);
    const TypeTree stored = transfertest::BuildTypeTree(old);
    TextAsset* asset = CreateTextAsset();
    MemoryStreamCacher cacher(bytes);
    // The tree describes the old data, and fields are matched against it. It has no m_PathName, so
    // the new asset keeps its initial empty path.
    SafeBinaryRead transfer(stored, 0, bytes.size(), 0);
    transfer.Init(cacher);
    asset->TransferSafeBinaryRead(transfer);
    transfer.GetCache().End();
    EXPECT_STREQ("Old", asset->GetName());
    EXPECT_EQ("text", std::string(asset->GetScript().c_str()));
    EXPECT_TRUE(asset->GetPathName().empty());
    DeleteObject(asset);
}
} // namespace
