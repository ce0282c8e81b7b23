#pragma once

// What the player tests of the animation games share: a fixture that provides, once, the classes
// the level writers start the engine with (the player's graphics classes and the animation
// manager), and a game of the animation test assembly.

#include "PlatformDependent/LinuxPlayer/PlayerGraphicsServices.h"
#include "Runtime/Animation/Playback/AnimationManager.h"
#include "Tests/TestSupport/PlayerGameTest.h"

namespace animationplayertest
{
class AnimationPlayerGameTest : public playertest::PlayerGameTest
{
protected:
    void SetUp() override
    {
        static const bool s_Provided = ProvidePlayerGraphicsClasses() && ProvideAnimationManagerClass();
        ASSERT_TRUE(s_Provided);
        PlayerGameTest::SetUp();
    }
};

// A game of the animation test assembly; the test names its scripts and writes its level.
inline playertest::PlayerGame AnimationGame(const char* productName)
{
    playertest::PlayerGame game;
    game.assemblyFile = QUARN_CLIP_GAME_ASSEMBLY_FILE;
    game.assemblyName = "AnimationGames.dll";
    game.productName = productName;
    return game;
}
} // namespace animationplayertest
