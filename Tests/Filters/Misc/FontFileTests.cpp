/*
 * Builds a small font in memory, serializes it with and without type trees, and checks that
 * damaged copies of the bytes load as nothing or as a font no bigger than its file. WriteFontFile
 * gives the intact bytes, FontDataCountOffset finds the count to overwrite, and Load turns bytes
 * into a file on disk and back into a font. Each round loads the intact bytes first, so that a
 * refusal further on can be put down to the damage.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Tests/Filters/Misc/FontTestSupport.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

using namespace fonttest;

namespace
{
const int32_t kStoredFontLocalID = 7;
const char kFontDataMarker[] = "QUARN-FONT-BYTES";

// A font asset written to a file by the project's writer, damaged, and read back through the
// persistent manager as the player reads an asset file.
class FontFileTest : public FontTest
{
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        m_Folder = testfolder::MakeTemporaryFolder("quarn-font-file");
        ASSERT_FALSE(m_Folder.empty());
    }
    void TearDown() override
    {
        // The objects are collected before any is deleted, so deleting does not disturb the
        // listing. Positive instance IDs pick out the fonts loaded from files; those made by
        // Create are listed in m_Created and left to FontTest::TearDown, which looks them up by
        // ID.
        std::vector<Object*> loaded;
        Object::CollectObjectsOfClass(ClassID::Font, &loaded);
        for (Object* object : loaded)
            if (object->GetInstanceID() > 0)
                DeleteObject(object);
        m_Manager.reset();
        testfolder::RemoveFolder(m_Folder);
        FontTest::TearDown();
    }

    std::vector<uint8_t> WriteFontFile(bool typeTrees)
    {
        Font* font = Create<Font>();
        font->SetName("Stored");
        font->m_GridFont = false;
        font->m_FontSize = 12;
        for (int c = 0; c < 4; ++c)
        {
            CharacterInfo info;
            info.index = static_cast<uint32_t>('A' + c);
            info.vert = Rectf(0, 0, 6, -12);
            info.width = 7;
            font->m_CharacterRects.push_back(info);
        }
        // strlen leaves out the terminating zero, so the array holds 16 bytes.
        font->m_FontData.assign(kFontDataMarker, kFontDataMarker + std::strlen(kFontDataMarker));
        SerializedFileWriter writer;
        writer.SetWriteTypeTrees(typeTrees);
        EXPECT_TRUE(writer.AddObject(*font, kStoredFontLocalID));
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(writer.WriteToVector(bytes));
        return bytes;
    }

    // Loads the file's font through a fresh manager; null when the file is refused.
    Font* Load(const std::vector<uint8_t>& bytes, const std::string& name)
    {
        const std::string path = m_Folder + "/" + name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the manager opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        m_Manager.reset(new PathTablePersistentManager(2));
        return PPtr<Font>(m_Manager->GetInstanceIDForLocalID(path, kStoredFontLocalID)).ResolveChecked();
    }

    std::string m_Folder;
    std::unique_ptr<PathTablePersistentManager> m_Manager;
};

// Where the marker's byte count lies: the four bytes before the marker itself.
size_t FontDataCountOffset(const std::vector<uint8_t>& bytes)
{
    const auto at = std::search(bytes.begin(), bytes.end(), kFontDataMarker, kFontDataMarker + std::strlen(kFontDataMarker));
    EXPECT_NE(at, bytes.end());
    return static_cast<size_t>(at - bytes.begin()) - 4;
}
} // namespace

TEST_F(FontFileTest, DamagedFontFilesReadWithinTheirBytes)
{
    for (bool typeTrees : {false, true})
    {
        const std::vector<uint8_t> intact = WriteFontFile(typeTrees);
        Font* font = Load(intact, typeTrees ? "intact-tree" : "intact");
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->m_FontData.size(), std::strlen(kFontDataMarker));
        EXPECT_EQ(font->GetCharacterWidth('B'), 7.0f);

        const size_t countAt = FontDataCountOffset(intact);
        struct Damage
        {
            const char* name;
            uint32_t count;
        };
        // Read as signed 32-bit numbers, 0x7FFFFFF0 is 2147483632 and 0xFFFFFFF0 is -16. 17 is one
        // more than the 16 marker bytes, so a reader that believes it takes in a byte of whatever
        // follows the array.
        for (const Damage& damage : {Damage{"huge", 0x7FFFFFF0u}, Damage{"negative", 0xFFFFFFF0u}, Damage{"one-past", 17}})
        {
            std::vector<uint8_t> bytes = intact;
            std::memcpy(&bytes[countAt], &damage.count, 4);
            Font* damaged = Load(bytes, std::string(damage.name) + (typeTrees ? "-tree" : ""));
            // Refused or read short: never more bytes than the file holds.
            if (damaged != nullptr)
            {
                EXPECT_LE(damaged->m_FontData.size(), bytes.size()) << damage.name;
            }
        }
        // The first cut loses half the file, the second just its last three bytes. Four glyph
        // records were written, so a font that still loads may hold at most four.
        for (size_t cut : {intact.size() / 2, intact.size() - 3})
        {
            std::vector<uint8_t> bytes(intact.begin(), intact.begin() + static_cast<long>(cut));
            Font* truncated = Load(bytes, "cut-" + std::to_string(cut) + (typeTrees ? "-tree" : ""));
            if (truncated != nullptr)
            {
                EXPECT_LE(truncated->m_CharacterRects.size(), 4u);
            }
        }
    }
}
