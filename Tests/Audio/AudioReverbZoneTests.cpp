// Reverb zones on the manual output: Generic defaults, presets over fields, the clamps, enabling
// and disabling, and an impulse heard inside and outside a zone.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "External/SoundSystem/SoundReverbPresets.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/External/SoundSystem/SoundFixtures.h"

using namespace audiotest;

namespace
{
// Index used both to look the preset up and to select it on a zone, so the two must share one
// numbering.
const int kConcertHall = 8;

class AudioReverbZoneTest : public AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        // The sound system has to exist before a zone is activated, since the tests expect an
        // activated zone to own a reverb in it.
        StartManager();
    }

    // The component is added while the object is still inactive, so activation finds it with its
    // default fields.
    AudioReverbZone* MakeZone(const Vector3f& position)
    {
        GameObject* gameObject = MakeGameObject(position);
        AudioReverbZone* zone = AddComponent<AudioReverbZone>(*gameObject);
        gameObject->Activate();
        return zone;
    }

    // Returns what the sound system's reverb holds, which can differ from the zone's fields. It
    // uses EXPECT because ASSERT needs a void function; without a reverb the test fails and the
    // result is all zero.
    SoundReverbProperties Heard(AudioReverbZone& zone)
    {
        SoundReverbProperties properties = {};
        EXPECT_NE(nullptr, zone.GetReverb3D());
        if (zone.GetReverb3D() != nullptr)
        {
            EXPECT_EQ(kSoundOK, zone.GetReverb3D()->getProperties(&properties));
        }
        return properties;
    }
};
} // namespace

TEST_F(AudioReverbZoneTest, DefaultsAreTheGenericPreset)
{
    AudioReverbZone* zone = MakeZone(Vector3f(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(1, zone->GetReverbPreset());
    EXPECT_FLOAT_EQ(10.0f, zone->GetMinDistance());
    EXPECT_FLOAT_EQ(15.0f, zone->GetMaxDistance());
    EXPECT_EQ(-1000, zone->GetRoom());
    EXPECT_EQ(-100, zone->GetRoomHF());
    EXPECT_FLOAT_EQ(1.49f, zone->GetDecayTime());
    EXPECT_FLOAT_EQ(0.83f, zone->GetDecayHFRatio());
    EXPECT_EQ(-2602, zone->GetReflections());
    EXPECT_FLOAT_EQ(0.007f, zone->GetReflectionsDelay());
    EXPECT_EQ(200, zone->GetReverb());
    EXPECT_FLOAT_EQ(0.011f, zone->GetReverbDelay());
    EXPECT_FLOAT_EQ(5000.0f, zone->GetHFReference());
    EXPECT_FLOAT_EQ(250.0f, zone->GetLFReference());
    EXPECT_FLOAT_EQ(100.0f, zone->GetDiffusion());
    EXPECT_FLOAT_EQ(100.0f, zone->GetDensity());
    EXPECT_EQ(0, zone->GetRoomLF());
    // Starts as the opposite of the expected value, so a call that writes nothing fails the test.
    bool active = false;
    ASSERT_NE(nullptr, zone->GetReverb3D());
    EXPECT_EQ(kSoundOK, zone->GetReverb3D()->getActive(&active));
    EXPECT_TRUE(active);
}

TEST_F(AudioReverbZoneTest, APresetWinsOverTheFieldsAndTheUserIndexKeepsItsValues)
{
    AudioReverbZone* zone = MakeZone(Vector3f(0.0f, 0.0f, 0.0f));
    // The field takes the value although a preset is selected, but the reverb goes on getting the
    // preset's -1000.
    zone->SetRoom(-5000);
    EXPECT_EQ(-5000, zone->GetRoom());
    EXPECT_EQ(-1000, Heard(*zone).Room) << "the preset is what is sent";

    // The preset reaches the fields at once, the reverb at the next application.
    const SoundReverbProperties& hall = *GetSoundReverbPreset(kConcertHall);
    // Selecting a preset fills the fields without sending them: the reverb still has the Generic
    // 1.49 until the SetMinDistance call below applies the zone again.
    zone->SetReverbPreset(kConcertHall);
    EXPECT_EQ(hall.Room, zone->GetRoom());
    EXPECT_FLOAT_EQ(hall.DecayTime, zone->GetDecayTime());
    EXPECT_FLOAT_EQ(1.49f, Heard(*zone).DecayTime);
    zone->SetMinDistance(4.0f);
    EXPECT_FLOAT_EQ(hall.DecayTime, Heard(*zone).DecayTime);

    // Going to the user index changes no field, so the hall's values stay as the starting point.
    // The new decay time is then sent along with the hall's Room.
    zone->SetReverbPreset(AudioReverbZone::kUserPreset);
    EXPECT_FLOAT_EQ(hall.DecayTime, zone->GetDecayTime());
    zone->SetDecayTime(2.5f);
    const SoundReverbProperties heard = Heard(*zone);
    EXPECT_FLOAT_EQ(2.5f, heard.DecayTime);
    EXPECT_EQ(hall.Room, heard.Room);
    // No setter here touches these two; they are what a zone on the user index sends.
    EXPECT_EQ(-1, heard.Environment);
    EXPECT_EQ(831u, heard.Flags);
}

TEST_F(AudioReverbZoneTest, SettersAndLoadingClampAndMaxBelowMinBecomesMin)
{
    AudioReverbZone* zone = MakeZone(Vector3f(0.0f, 0.0f, 0.0f));
    // 3 is below the default min of 10, so max becomes 10.
    zone->SetMaxDistance(3.0f);
    EXPECT_FLOAT_EQ(10.0f, zone->GetMaxDistance());
    // Min is clamped to 0 and max stays at 10; the reverb is asked too, to show that both
    // distances reached it.
    zone->SetMinDistance(-4.0f);
    EXPECT_FLOAT_EQ(0.0f, zone->GetMinDistance());
    float minimum = -1.0f, maximum = -1.0f;
    ASSERT_EQ(kSoundOK, zone->GetReverb3D()->get3DAttributes(nullptr, &minimum, &maximum));
    EXPECT_FLOAT_EQ(0.0f, minimum);
    EXPECT_FLOAT_EQ(10.0f, maximum);

    // Fields out of range or not numbers at all, as a setter or a file may give them.
    AudioReverbZone* loaded = AddComponent<AudioReverbZone>(*MakeGameObject(Vector3f(0.0f, 0.0f, 0.0f)));
    // With the user index the fields themselves count. The object is not activated, so only stored
    // values are checked from here on.
    loaded->SetReverbPreset(AudioReverbZone::kUserPreset);
    // Above the upper limit, so it is stored as 0, as the last check shows.
    loaded->SetRoom(5);
    // Not-a-number makes every ordered comparison false, so clamping by comparison alone could let
    // it through. The field must read 1.49, which is both the default and the value it held
    // before.
    loaded->SetDecayTime(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(1.49f, loaded->GetDecayTime());
    loaded->SetReflectionsDelay(std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ(0.007f, loaded->GetReflectionsDelay());
    // Ends as 15, the default, and not as the min of 10 that a max below min would get.
    loaded->SetMaxDistance(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(15.0f, loaded->GetMaxDistance());
    EXPECT_EQ(0, loaded->GetRoom());
}

TEST_F(AudioReverbZoneTest, ADisabledZoneKeepsItsReverbInactiveAndEnablingSendsItsPropertiesAgain)
{
    AudioReverbZone* zone = MakeZone(Vector3f(0.0f, 0.0f, 0.0f));
    SoundLayer::Reverb* reverb = zone->GetReverb3D();
    zone->SetEnabled(false);
    EXPECT_EQ(reverb, zone->GetReverb3D());
    bool active = true;
    EXPECT_EQ(kSoundOK, reverb->getActive(&active));
    EXPECT_FALSE(active);

    // Spoils the properties behind the zone's back. Room can only read -1000 at the end if
    // enabling sends them again, not if it merely sets the reverb active.
    ASSERT_EQ(kSoundOK, reverb->setProperties(GetSoundReverbPreset(kSoundReverbPresetOff)));
    zone->SetEnabled(true);
    EXPECT_EQ(reverb, zone->GetReverb3D());
    EXPECT_EQ(kSoundOK, reverb->getActive(&active));
    EXPECT_TRUE(active);
    EXPECT_EQ(-1000, Heard(*zone).Room);
}

// An impulse from a source beside the listener: inside the zone's min distance a tail that dies in
// the preset's decay time, beyond its max distance none.
TEST_F(AudioReverbZoneTest, AnImpulseInsideTheZoneLeavesThePresetsTailAndOutsideNone)
{
    // One full-scale sample followed by 63 zeros: whatever sounds later comes from the reverb.
    std::vector<int16_t> impulse(64, 0);
    impulse[0] = 32767;
    AudioClip* clip = MakeClip(MakeWAV(impulse, kOutputRate, 1), kSoundTypeWav);
    MakeZone(Vector3f(0.0f, 0.0f, 0.0f));
    struct Case
    {
        const char* where;
        float distance;
        bool tail;
    };
    // The silent case runs first, because a tail left over from the other one would break its
    // exact comparison with 0. With the default distances of 10 and 15, 30 lies beyond max and 5
    // inside min.
    for (const Case& c : {Case{"beyond the max distance", 30.0f, false}, Case{"inside the min distance", 5.0f, true}})
    {
        SCOPED_TRACE(c.where);
        AudioListener* listener = MakeListener(Vector3f(c.distance, 0.0f, 0.0f));
        AudioSource* source = MakeSource(clip, Vector3f(c.distance, 0.0f, 0.0f));
        source->Play();
        m_Manager->Update();
        // Four seconds, more than twice the decay time of 1.49 s, leave enough of the tail to
        // measure.
        std::vector<float> left = SoundFixtures::Left(Mix(kOutputRate * 4));
        // Drops the direct impulse, so that only the tail counts as energy.
        left.erase(left.begin());
        const double energy = SoundFixtures::RootMeanSquare(left, 0, left.size());
        if (c.tail)
        {
            // Stops here on silence, where a decay time would mean nothing.
            ASSERT_GT(energy, 1e-4);
            const double decay = SoundFixtures::MeasureDecayTime(left, kOutputRate);
            RecordProperty("zone_decay_time_s", std::to_string(decay));
            // Twenty percent either way accepts about 1.19 to 1.79 s.
            EXPECT_NEAR(1.49, decay, 1.49 * 0.2);
        }
        else
        {
            EXPECT_EQ(0.0, energy);
        }
        source->Stop();
        // The next pass needs its own listener to be the only one.
        DeleteObject(listener);
    }
}
