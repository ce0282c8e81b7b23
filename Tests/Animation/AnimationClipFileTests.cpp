// Clips of every form (plain and compressed rotations, positions, scales, float and script curves,
// events with references) written by the project's file writer and loaded back through the
// persistent manager: little- and big-endian, with and without type trees, and through the
// converting reader from a tree that stores the compression flag under its old name. Plain curves
// come back exactly, compressed ones within a hundredth of a second and one slope step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Runtime/Serialize/TextAsset.h"
#include "Tests/Animation/AnimationClipFileSupport.h"
#include "Tests/Animation/AnimationClipTestSupport.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/TransferTestSupport.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"

using namespace cliptest;

namespace
{
struct FileForm
{
    const char* name;
    bool bigEndian;
    bool typeTrees;
    // The stored tree names the compression flag "m_UseCompression": the converting reader reads.
    bool oldFlagName;
};

const FileForm kFileForms[] = {
    {"little-endian with type trees", false, true, false},
    {"big-endian with type trees", true, true, false},
    {"little-endian without type trees", false, false, false},
    {"big-endian without type trees", true, false, false},
    {"old flag name, little-endian", false, true, true},
    {"old flag name, big-endian", true, true, true},
};

TypeTree WithOldFlagName(TypeTree tree)
{
    for (TypeTree& child : tree.m_Children)
    {
        if (child.m_Name == "m_Compressed")
            child.m_Name = "m_UseCompression";
    }
    return tree;
}

class ClipFileTest : public ClipTest
{
};
} // namespace

TEST_F(ClipFileTest, ClipsOfEveryFormRoundTripThroughEachReader)
{
    TextAsset* script = static_cast<TextAsset*>(CreateObjectOfClass(TextAsset::kClassID));
    Track(script);
    script->SetName("Mover");
    AnimationClip* plain = MakeClip("Plain");
    FillClipOfEveryForm(*plain, script->GetInstanceID());
    AnimationClip* compressed = MakeClip("Compressed");
    FillClipOfEveryForm(*compressed, script->GetInstanceID());
    compressed->SetCompressed(true);
    const std::vector<AnimationClip*> sources = {plain, compressed};

    const std::string root = testfolder::MakeTemporaryFolder("quarn-clip");
    ASSERT_FALSE(root.empty());
    for (const FileForm& form : kFileForms)
    {
        SCOPED_TRACE(form.name);
        const std::string dataFolder = root + "/" + (form.bigEndian ? "Big" : "Little") + (form.typeTrees ? "Tree" : "") +
                                       (form.oldFlagName ? "Old" : "") + "_Data";
        DataFolderWriter writer;
        SerializedFileWriter& file = writer.AddFile(GetSharedAssetsFileName(0));
        file.SetBigEndian(form.bigEndian);
        file.SetWriteTypeTrees(form.typeTrees);
        if (form.oldFlagName)
            file.SetTypeTree(AnimationClip::kClassID, WithOldFlagName(managertransfertest::TypeTreeOf(*plain)));
        ASSERT_TRUE(file.AddObject(*script, 1));
        ASSERT_TRUE(file.AddObject(*plain, 2));
        ASSERT_TRUE(file.AddObject(*compressed, 3));
        ASSERT_TRUE(writer.Write(dataFolder));

        SetBaseFolder(dataFolder);
        m_Log.Clear();
        {
            PathTablePersistentManager manager(2);
            const std::string path = GetSharedAssetsFileName(0);
            const int32_t loadedScript = manager.GetInstanceIDForLocalID(path, 1);
            for (size_t i = 0; i < sources.size(); ++i)
            {
                AnimationClip* loaded =
                    PPtr<AnimationClip>(manager.GetInstanceIDForLocalID(path, static_cast<int32_t>(i + 2)));
                ASSERT_NE(nullptr, loaded);
                ExpectClipMatchesSource(*sources[i], *loaded, script->GetInstanceID(), loadedScript);
                DeleteObject(loaded);
            }
            DeleteObject(FindObjectByInstanceID(loadedScript));
            EXPECT_TRUE(m_Log.IsEmpty()) << m_Log.Dump();
        }
        SetBaseFolder(std::string());
    }
    testfolder::RemoveFolder(root);
}
