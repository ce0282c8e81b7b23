// The batch-mode player loads a level that holds clips of every form (plain and compressed
// rotations, positions, scales, float and script curves, events): a script of the test's own
// assembly adds it to the first scene and names the clips it finds, and the log holds no error.
// (The engine-library file tests compare every key of such clips with its source.)

#include <gtest/gtest.h>

#include <string>

#include "PlatformDependent/LinuxPlayer/PlayerGraphicsServices.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Serialize/TextAsset.h"
#include "Tests/Animation/AnimationClipFileSupport.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"
#include "Tests/TestSupport/PlayerGameTest.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

namespace
{
using playertest::Contains;

// The second level: the clips, and a text asset that stands for the script their script curves
// and events refer to (a script asset is a text asset).
bool WriteClipLevel(const std::string& path)
{
    TextAsset* script = static_cast<TextAsset*>(CreateObjectOfClass(TextAsset::kClassID));
    script->SetName("Mover");
    AnimationClip* plain = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID));
    plain->SetName("Plain Walk");
    cliptest::FillClipOfEveryForm(*plain, script->GetInstanceID());
    AnimationClip* compressed = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID));
    compressed->SetName("Compressed Walk");
    cliptest::FillClipOfEveryForm(*compressed, script->GetInstanceID());
    compressed->SetCompressed(true);
    AnimationClip* empty = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID));
    empty->SetName("Empty");

    SerializedFileWriter file;
    const bool written = file.AddObject(*script, 1) && file.AddObject(*plain, 2) && file.AddObject(*compressed, 3) &&
                         file.AddObject(*empty, 4) && file.WriteToFile(path);
    for (Object* object : {static_cast<Object*>(script), static_cast<Object*>(plain),
                           static_cast<Object*>(compressed), static_cast<Object*>(empty)})
        DeleteObject(object);
    return written;
}

class ClipPlayerGameTest : public playertest::PlayerGameTest
{
protected:
    void SetUp() override
    {
        // The writer starts the engine with the classes the player provides.
        static const bool s_Provided = ProvidePlayerGraphicsClasses() && ProvideAnimationClasses();
        ASSERT_TRUE(s_Provided);
        PlayerGameTest::SetUp();
    }
};
} // namespace

TEST_F(ClipPlayerGameTest, ALevelOfClipsOfEveryFormLoadsWithoutAnError)
{
    playertest::PlayerGame game;
    game.assemblyFile = QUARN_CLIP_GAME_ASSEMBLY_FILE;
    game.assemblyName = "AnimationGames.dll";
    game.productName = "Clip Level";
    game.scripts = {"AnimationGames.ClipLevelDriver"};
    game.writeSecondLevel = &WriteClipLevel;
    RunGame(game);
    EXPECT_TRUE(Contains(m_Log, "Clip game: 3 clips loaded: Compressed Walk, Empty, Plain Walk")) << m_Log;
    for (const char* failure : {"rror", "xception", "Animation Clip"})
        EXPECT_FALSE(Contains(m_Log, failure)) << failure << "\n" << m_Log;
}
