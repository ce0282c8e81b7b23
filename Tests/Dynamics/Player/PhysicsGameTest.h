#pragma once

// The player tests of physics games: the shared script-game run, with the game writer started on
// the classes the player provides, so that the game's "mainData" carries the physics manager.

#include "Tests/TestSupport/PlayerGameTest.h"

class PhysicsGameTest : public playertest::PlayerGameTest
{
protected:
    void SetUp() override;
};
