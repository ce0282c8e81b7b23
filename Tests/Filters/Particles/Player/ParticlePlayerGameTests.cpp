// The batch-mode player plays a game the test writes: in its second level a one-shot ellipsoid
// spray with an animator (a downward force, autodestruct) and a world collider falls onto a basin
// with a box collider. Scripts of the test's own assembly hear "OnParticleCollision" on both
// objects and report when the spray's object has destroyed itself after its particles died.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/WorldParticleCollider.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Tests/Dynamics/Player/PhysicsGameTest.h"
#include "Tests/Dynamics/Player/PhysicsLevelWriter.h"
#include "Tests/PlatformDependent/LinuxPlayer/PlayerProcess.h"

namespace
{
using playertest::Contains;

// The second level: "Basin", a static box whose top is y = 0, and "Spray", 2 units above it,
// bursting 20 particles that live one second.
bool WriteSprayLevel(const std::string& path)
{
    PhysicsLevelWriter level;
    level.AddBox("Basin", Vector3f(0.0f, -0.5f, 0.0f), Vector3f(10.0f, 1.0f, 10.0f), false);
    GameObject& spray = level.AddGameObject("Spray", Vector3f(0.0f, 2.0f, 0.0f));
    EllipsoidParticleEmitter& emitter = level.AddComponent<EllipsoidParticleEmitter>(spray);
    emitter.oneShot = true;
    emitter.minEmission = emitter.maxEmission = 20.0f;
    emitter.minEnergy = emitter.maxEnergy = 1.0f;
    emitter.m_Ellipsoid = Vector3f(0.2f, 0.2f, 0.2f);
    emitter.rndVelocity = Vector3f(1.0f, 0.0f, 1.0f);
    ParticleAnimator& animator = level.AddComponent<ParticleAnimator>(spray);
    animator.force = Vector3f(0.0f, -20.0f, 0.0f);
    animator.SetAutodestruct(true);
    WorldParticleCollider& collider = level.AddComponent<WorldParticleCollider>(spray);
    collider.m_SendCollisionMessage = true;
    return level.WriteToFile(path);
}

using ParticlePlayerGameTest = PhysicsGameTest;

TEST_F(ParticlePlayerGameTest, OneShotSprayCollidesWithTheBasinAndDestroysItself)
{
    playertest::PlayerGame game;
    game.assemblyFile = QUARN_PARTICLE_GAME_ASSEMBLY_FILE;
    game.assemblyName = "ParticleGames.dll";
    game.productName = "Particle Spray";
    game.scripts = {"ParticleGames.ParticleGameDriver", "ParticleGames.CollisionListener"};
    game.writeSecondLevel = &WriteSprayLevel;
    RunGame(game);
    EXPECT_TRUE(Contains(m_Log, "Particle game: Spray heard OnParticleCollision from Basin")) << m_Log;
    EXPECT_TRUE(Contains(m_Log, "Particle game: Basin heard OnParticleCollision from Spray")) << m_Log;
    EXPECT_FALSE(Contains(m_Log, "Particle game: spray still there")) << m_Log;
    // One second of life at 50 frames a second, then the frame in which the animator finds the
    // array empty: the object goes in that frame's delayed-call pass.
    const std::string marker = "Particle game: spray gone after ";
    const size_t at = m_Log.find(marker);
    ASSERT_NE(std::string::npos, at) << m_Log;
    const long frames = std::strtol(m_Log.c_str() + at + marker.size(), nullptr, 10);
    EXPECT_GE(frames, 50) << m_Log;
    EXPECT_LE(frames, 54) << m_Log;
}
} // namespace
