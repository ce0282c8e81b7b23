// Script behaviours through real serialized files: written by the engine's file writer beside
// their script assets, read back by the persistent manager, in either byte order, with and without
// type trees (with them every script behaviour takes the converting read: its layout is its own).
// References between the file's behaviours are stored in file form and come back as the loaded
// behaviours' script instances.

#include <string>
#include <vector>

#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Tests/Mono/ScriptFieldTestSupport.h"
#include "Tests/TestSupport/LogCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

using namespace fieldtest;

namespace
{
class ScriptFieldFile : public ScriptFieldTest
{
protected:
    void TearDown() override
    {
        if (!m_Folder.empty())
            testfolder::RemoveFolder(m_Folder);
        ScriptFieldTest::TearDown();
    }

    std::string m_Folder;
};

TEST_F(ScriptFieldFile, BehavioursComeBackFromFilesOfEitherByteOrderWithOrWithoutTypeTrees)
{
    MonoBehaviour* filled = NewBehaviour("AllKinds");
    MonoBehaviour* referencing = NewBehaviour("References");
    ASSERT_TRUE(filled != nullptr && referencing != nullptr);
    Call(filled->GetInstance(), "Fill");
    mono_field_set_value(referencing->GetInstance(), mono_class_get_field_from_name(Class("References"), "peer"),
                         filled->GetInstance());
    const std::string expected = Call(filled->GetInstance(), "Describe");
    m_Folder = testfolder::MakeTemporaryFolder("quarn-fieldfile");
    ASSERT_FALSE(m_Folder.empty());

    struct Case
    {
        bool bigEndian;
        bool typeTrees;
    };
    const Case cases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(std::string(test.bigEndian ? "big-endian" : "little-endian") +
                     (test.typeTrees ? " with type trees" : " without type trees"));
        const std::string path = m_Folder + "/fields" + std::to_string(test.bigEndian) +
                                 std::to_string(test.typeTrees) + ".assets";
        {
            SerializedFileWriter writer;
            writer.SetBigEndian(test.bigEndian);
            writer.SetWriteTypeTrees(test.typeTrees);
            // The behaviours' own scripts: scripts loaded from an earlier file are other assets of
            // the same classes.
            ASSERT_TRUE(writer.AddObject(*filled->GetScript(), 1));
            ASSERT_TRUE(writer.AddObject(*referencing->GetScript(), 2));
            ASSERT_TRUE(writer.AddObject(*filled, 3));
            ASSERT_TRUE(writer.AddObject(*referencing, 4));
            ASSERT_TRUE(writer.WriteToFile(path));
        }

        LogCapture log;
        PathTablePersistentManager manager(4);
        // The referencing behaviour first: its reference loads the other one.
        MonoBehaviour* loaded = DynamicObjectCast<MonoBehaviour>(
            LoadObjectForInstanceID(manager.GetInstanceIDForLocalID(path, 4)));
        ASSERT_NE(nullptr, loaded);
        const int32_t peerID = manager.GetInstanceIDForLocalID(path, 3);
        MonoBehaviour* peer = DynamicObjectCast<MonoBehaviour>(FindObjectByInstanceID(peerID));
        ASSERT_NE(nullptr, peer);
        ASSERT_NE(nullptr, loaded->GetInstance());
        ASSERT_NE(nullptr, peer->GetInstance());
        EXPECT_NE(filled, peer);
        EXPECT_EQ(peer->GetInstance(), Field(loaded->GetInstance(), "peer"));
        EXPECT_EQ(expected, Call(peer->GetInstance(), "Describe"));
        EXPECT_TRUE(log.IsEmpty()) << log.Dump();

        // Gone before the next manager numbers its objects from the start again; behaviours before
        // their scripts.
        for (int32_t localID : {4, 3, 2, 1})
            DestroyObjectImmediate(FindObjectByInstanceID(manager.GetInstanceIDForLocalID(path, localID)));
    }
}
} // namespace
