/*
 * Pins the stored layout of four audio classes: an object of each is created, its type tree is
 * built, and the tree's version and first-level fields are compared with a table. TopLevelFields
 * cuts the text outline of a tree down to the direct fields, so a change inside a nested type such
 * as AnimationCurve does not show here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/TestSupport/TransferTestSupport.h"

using namespace audiotest;
using namespace managertransfertest;

namespace
{
class AudioLayoutTest : public AudioTest
{
};

// The class's own fields as files store them: "name type metaflags" of the root's children.
std::vector<std::string> TopLevelFields(Object& object)
{
    std::vector<std::string> fields;
    for (const std::string& line : Outline(TypeTreeOf(object)))
    {
        // The root's line has no indent and fails the first checks; a deeper line has a third
        // space and fails the last. The size check comes first so that line[2] exists.
        if (line.size() > 2 && line[0] == ' ' && line[1] == ' ' && line[2] != ' ')
            fields.push_back(line.substr(2));
    }
    return fields;
}
} // namespace

TEST_F(AudioLayoutTest, StoredFieldsOfEachClass)
{
    struct Row
    {
        int32_t classID;
        int version;
        std::vector<std::string> fields;
    };
    // Order counts as well as content, since the vectors are compared element by element: two
    // fields swapped fail the row, and so does a changed flag.
    const Row rows[] = {
        {ClassID::AudioManager,
         1,
         {"m_Volume float 800", "m_SpeedOfSound float 0", "Doppler Factor float 0", "Default Speaker Mode SInt32 0",
          "Rolloff Scale float 0", "iOS DSP Buffer Size int 0"}},
        {ClassID::AudioClip,
         3,
         {"m_Name string 1", "m_Format SInt32 10", "m_Type SInt32 10", "m_3D bool 10", "m_UseHardware bool 4010",
          "m_Stream int 10", "m_AudioData vector 4000"}},
        {ClassID::AudioSource,
         2,
         {"m_GameObject PPtr<GameObject> 10061", "m_Enabled UInt8 4101", "m_audioClip PPtr<AudioClip> 2",
          "m_PlayOnAwake bool 4800", "m_Volume float 0", "m_Pitch float 0", "Loop bool 0", "Mute bool 4000",
          "Priority int 0", "DopplerLevel float 0", "MinDistance float 0", "MaxDistance float 0", "Pan2D float 0",
          "rolloffMode SInt32 0", "BypassEffects bool 4000", "rolloffCustomCurve AnimationCurve 0",
          "panLevelCustomCurve AnimationCurve 0", "spreadCustomCurve AnimationCurve 0"}},
        {ClassID::AudioListener, 1, {"m_GameObject PPtr<GameObject> 10061", "m_Enabled UInt8 4101"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.classID);
        Object* object = CreateObjectOfClass(row.classID);
        Track(object);
        const TypeTree tree = TypeTreeOf(*object);
        EXPECT_EQ(row.version, tree.m_Version);
        EXPECT_EQ(row.fields, TopLevelFields(*object));
    }
}
