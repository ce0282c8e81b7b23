// The player, with its window on the headless video driver (OpenGL on Mesa through EGL), plays a
// clip on a cube of a level the test writes: "Show" moves, turns and scales "Cube", drives the red
// of its material's "_Color" and a float and a bool field of a script on it, and plays only while
// the cube is seen. The game (Tests/Animation/Managed/AnimationRenderedGame.cs) runs at a captured
// 10 frames a second, gives the cube its mesh, a flat-coloured material, the script and a camera,
// logs the fields and the pose after every frame's animation, screenshots chosen frames, turns the
// camera away and back, and poses the cube once with GameObject.SampleAnimation. The test
// evaluates the same curves: the logged values, the cube's projected outline and its colour in the
// screenshots must follow them; while the camera looks away nothing moves, and the frame that
// turns back already shows the cube posed at its own time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Runtime/Animation/Playback/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/Playback/AnimationManager.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/FileIdentifier.h"
#include "Tests/Animation/Player/AnimationPlayerGameTest.h"
#include "Tests/TestSupport/PNGReader.h"
#include "Tests/TestSupport/PlayerGameTest.h"
#include "Tests/TestSupport/DevelopmentMark.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

namespace
{
const float kShowLength = 2.0f;
// The game's second script (the dial) follows the driver among the script assets of
// "sharedassets0.assets", which start at local ID 10.
const int32_t kDialScriptLocalID = 11;

struct ShowCurve
{
    int32_t classID;
    const char* attribute;
    AnimationCurve curve;
};

AnimationCurve CurveOf(std::initializer_list<Keyframe> keys)
{
    AnimationCurve curve;
    for (const Keyframe& key : keys)
        curve.AddKey(key);
    return curve;
}

Keyframe Key(float time, float value, float slope = 0.0f)
{
    Keyframe key(time, value);
    key.inSlope = key.outSlope = slope;
    return key;
}

// Every curve of "Show", in the order the pose lists them: bent Hermite segments, so that a wrong
// time or a straight blend shows.
const std::vector<ShowCurve>& ShowCurves()
{
    // A turn of 50 degrees about an oblique axis at 1 s, back to none at 2 s.
    static const float kHalf = 25.0f * 3.14159265f / 180.0f;
    static const float kAxis[3] = {0.4f / 1.1874342f, 1.0f / 1.1874342f, 0.45f / 1.1874342f};
    static const std::vector<ShowCurve> curves = {
        {ClassID::MonoBehaviour, "level", CurveOf({Key(0, 0), Key(1.2f, 2.5f, 1.0f), Key(2, 3)})},
        {ClassID::MonoBehaviour, "lit", CurveOf({Key(0, 0), Key(1, 0), Key(1.5f, 1), Key(2, 1)})},
        {ClassID::Transform, "m_LocalPosition.x", CurveOf({Key(0, -0.8f), Key(1, 0.9f, 0.5f), Key(2, -0.8f)})},
        {ClassID::Transform, "m_LocalPosition.y", CurveOf({Key(0, 0.3f, -0.3f), Key(2, -0.3f, -0.3f)})},
        {ClassID::Transform, "m_LocalPosition.z", CurveOf({Key(0, 0), Key(1, 1.5f), Key(2, 0)})},
        {ClassID::Transform, "m_LocalRotation.x", CurveOf({Key(0, 0), Key(1, kAxis[0] * std::sin(kHalf)), Key(2, 0)})},
        {ClassID::Transform, "m_LocalRotation.y", CurveOf({Key(0, 0), Key(1, kAxis[1] * std::sin(kHalf)), Key(2, 0)})},
        {ClassID::Transform, "m_LocalRotation.z", CurveOf({Key(0, 0), Key(1, kAxis[2] * std::sin(kHalf)), Key(2, 0)})},
        {ClassID::Transform, "m_LocalRotation.w", CurveOf({Key(0, 1), Key(1, std::cos(kHalf)), Key(2, 1)})},
        {ClassID::Transform, "m_LocalScale.x", CurveOf({Key(0, 0.8f), Key(1, 1.3f), Key(2, 0.8f)})},
        {ClassID::Transform, "m_LocalScale.y", CurveOf({Key(0, 1.0f), Key(0.7f, 0.6f), Key(2, 1.0f)})},
        {ClassID::Transform, "m_LocalScale.z", CurveOf({Key(0, 1.0f), Key(2, 1.0f)})},
        {ClassID::Material, "_Color.r", CurveOf({Key(0, 0.2f), Key(1, 0.9f), Key(2, 0.2f)})},
    };
    return curves;
}

// What the game logs of the cube, in the order of ShowCurves.
struct Pose
{
    float values[13] = {};
    float Level() const { return values[0]; }
    bool Lit() const { return values[1] != 0.0f; }
    float Red() const { return values[12]; }
};

// The pose "Show" gives at clip time t, as the clip samples it: looped, the rotation normalised,
// the bool set when its curve is off zero.
Pose PoseAt(double t)
{
    const float wrapped = static_cast<float>(std::fmod(t, static_cast<double>(kShowLength)));
    Pose pose;
    const std::vector<ShowCurve>& curves = ShowCurves();
    for (size_t i = 0; i < curves.size(); ++i)
        pose.values[i] = curves[i].curve.EvaluateClamp(wrapped);
    pose.values[1] = std::fabs(pose.values[1]) > 0.001f ? 1.0f : 0.0f;
    const float length = std::sqrt(pose.values[5] * pose.values[5] + pose.values[6] * pose.values[6] +
                                   pose.values[7] * pose.values[7] + pose.values[8] * pose.values[8]);
    for (int i = 5; i < 9; ++i)
        pose.values[i] /= length;
    return pose;
}

bool ParsePose(std::istringstream& in, Pose& pose)
{
    for (float& value : pose.values)
        in >> value;
    return !in.fail();
}

void ExpectPose(const Pose& expected, const Pose& got, float tolerance)
{
    static const char* const kNames[13] = {"level", "lit", "px", "py", "pz", "qx", "qy", "qz", "qw", "sx", "sy", "sz", "red"};
    for (int i = 0; i < 13; ++i)
        EXPECT_NEAR(expected.values[i], got.values[i], tolerance) << kNames[i];
}

bool WriteRenderedLevel(const std::string& path)
{
    SerializedFileWriter file;
    FileIdentifier scripts;
    scripts.pathName = "sharedassets0.assets";
    const int32_t scriptsFileID = file.AddExternalRef(scripts);
    // The clip names the dial's script asset of the first scene's assets.
    Object* dialScript = CreateObjectOfClass(ClassID::MonoScript);
    if (dialScript == nullptr)
        return false;
    file.MapExternalObject(dialScript->GetInstanceID(), scriptsFileID, kDialScriptLocalID);

    AnimationClip* show = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID));
    show->SetName("Show");
    show->SetWrapMode(kWrapModeLoop);
    for (const ShowCurve& c : ShowCurves())
        show->SetCurve("", c.classID, c.classID == ClassID::MonoBehaviour ? dialScript->GetInstanceID() : 0, c.attribute,
                       &c.curve);
    show->ClipWasModified();

    GameObject* cube = static_cast<GameObject*>(CreateObjectOfClass(ClassID::GameObject));
    cube->SetName("Cube");
    Transform* transform = static_cast<Transform*>(CreateObjectOfClass(Transform::kClassID));
    transform->ResetToDefaults();
    cube->AddComponentInternal(transform);
    Component* filter = static_cast<Component*>(CreateObjectOfClass(ClassID::MeshFilter));
    Component* renderer = static_cast<Component*>(CreateObjectOfClass(ClassID::MeshRenderer));
    cube->AddComponentInternal(filter);
    cube->AddComponentInternal(renderer);
    Animation* animation = static_cast<Animation*>(CreateObjectOfClass(Animation::kClassID));
    animation->SetClip(show);
    animation->SetClips({PPtr<AnimationClip>(show)});
    animation->SetPlayAutomatically(true);
    animation->SetAnimateOnlyIfVisible(true);
    cube->AddComponentInternal(animation);
    cube->SetActiveFlagAsLoaded(true);

    bool written = true;
    int32_t localID = 1;
    for (Object* object : std::vector<Object*>{show, cube, transform, filter, renderer, animation})
        written = written && file.AddObject(*object, localID++);
    written = written && file.WriteToFile(path);
    DestroyGameObjectHierarchy(*cube);
    DeleteObject(show);
    DeleteObject(dialScript);
    return written;
}

struct Point
{
    double x;
    double y;
};

// The cube's outline on a screen of width x height: the convex hull of its eight corners seen by
// the game's camera (at z = -6 looking along +z, 60 degrees high), in pixels from the top left.
std::vector<Point> CubeOutline(const Pose& pose, int width, int height)
{
    const double qx = pose.values[5], qy = pose.values[6], qz = pose.values[7], qw = pose.values[8];
    const double focal = 1.0 / std::tan(30.0 * 3.14159265358979 / 180.0);
    const double aspect = static_cast<double>(width) / height;
    std::vector<Point> corners;
    for (int corner = 0; corner < 8; ++corner)
    {
        const double v[3] = {((corner & 1) ? 0.5 : -0.5) * pose.values[9], ((corner & 2) ? 0.5 : -0.5) * pose.values[10],
                             ((corner & 4) ? 0.5 : -0.5) * pose.values[11]};
        // v' = v + 2 w (q x v) + 2 q x (q x v)
        const double c1[3] = {qy * v[2] - qz * v[1], qz * v[0] - qx * v[2], qx * v[1] - qy * v[0]};
        const double c2[3] = {qy * c1[2] - qz * c1[1], qz * c1[0] - qx * c1[2], qx * c1[1] - qy * c1[0]};
        double world[3];
        for (int i = 0; i < 3; ++i)
            world[i] = v[i] + 2.0 * qw * c1[i] + 2.0 * c2[i] + pose.values[2 + i];
        const double depth = world[2] + 6.0;
        const double ndcX = world[0] * focal / aspect / depth;
        const double ndcY = world[1] * focal / depth;
        corners.push_back({(ndcX + 1.0) * 0.5 * width, (1.0 - ndcY) * 0.5 * height});
    }
    std::sort(corners.begin(), corners.end(), [](const Point& a, const Point& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    auto cross = [](const Point& o, const Point& a, const Point& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<Point> hull(16);
    size_t count = 0;
    for (size_t i = 0; i < corners.size(); ++i)
    {
        while (count >= 2 && cross(hull[count - 2], hull[count - 1], corners[i]) <= 0)
            --count;
        hull[count++] = corners[i];
    }
    for (size_t i = corners.size() - 1, lower = count + 1; i-- > 0;)
    {
        while (count >= lower && cross(hull[count - 2], hull[count - 1], corners[i]) <= 0)
            --count;
        hull[count++] = corners[i];
    }
    hull.resize(count - 1);
    return hull;
}

// How far inside the outline the point lies (negative outside), in pixels.
double InsideBy(const std::vector<Point>& hull, const Point& p)
{
    double inside = 1e9;
    for (size_t i = 0; i < hull.size(); ++i)
    {
        const Point& a = hull[i];
        const Point& b = hull[(i + 1) % hull.size()];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        if (length == 0.0)
            continue;
        inside = std::min(inside, ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / length);
    }
    return inside;
}

class AnimationRenderedPlayerGameTest : public animationplayertest::AnimationPlayerGameTest
{
};
} // namespace

TEST_F(AnimationRenderedPlayerGameTest, ACulledClipPosesTheRenderedCubeItsMaterialAndScriptFieldsFromItsCurves)
{
    playertest::PlayerGame game = animationplayertest::AnimationGame("Animation Rendered");
    game.scripts = {"AnimationGames.AnimationRenderedDriver", "AnimationGames.AnimatedDial"};
    game.rendered = true;
    game.writeSecondLevel = &WriteRenderedLevel;
    RunGame(game);
    ASSERT_TRUE(playertest::Contains(m_Log, "OpenGL:")) << m_Log;
    ASSERT_TRUE(playertest::Contains(m_Log, "Anim game: done")) << m_Log;
    EXPECT_FALSE(playertest::Contains(m_Errors, "runtime error")) << m_Errors;
    EXPECT_FALSE(playertest::Contains(m_Errors, "AddressSanitizer")) << m_Errors;

    auto lineAfter = [this](const std::string& marker) {
        const std::vector<std::string> lines = playertest::LinesContaining(m_Log, marker);
        return lines.empty() ? std::string() : lines.front().substr(lines.front().find(marker) + marker.size());
    };
    int loadedFrame = 0, width = 0, height = 0, awayFrame = 0, backFrame = 0;
    double loadedTime = 0;
    ASSERT_EQ(4, std::sscanf(lineAfter("Anim loaded: ").c_str(), "%d %lf %d %d", &loadedFrame, &loadedTime, &width,
                             &height))
        << m_Log;
    ASSERT_EQ(1, std::sscanf(lineAfter("Anim away: ").c_str(), "%d", &awayFrame)) << m_Log;
    ASSERT_EQ(1, std::sscanf(lineAfter("Anim back: ").c_str(), "%d", &backFrame)) << m_Log;
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);

    // The clip plays from the frame that loaded the level; every frame's time is in the log.
    std::map<int, double> frameTimes;
    std::map<int, Pose> loggedPoses;
    for (const std::string& line : playertest::LinesContaining(m_Log, "Anim frame: "))
    {
        std::istringstream in(line.substr(line.find("Anim frame: ") + 12));
        int frame = 0;
        double time = 0;
        Pose pose;
        in >> frame >> time;
        ASSERT_TRUE(ParsePose(in, pose)) << line;
        frameTimes[frame] = time;
        loggedPoses[frame] = pose;
    }
    auto clipTime = [&](int frame) { return frameTimes.at(frame) - loadedTime; };
    ASSERT_TRUE(frameTimes.count(awayFrame) && frameTimes.count(backFrame)) << m_Log;

    // The fields and the pose after each frame's animation follow the curves while the cube is seen;
    // from the frame after the camera turned away until it has turned back (the animation runs
    // before the frame is drawn), they stay as they were.
    int checkedFrames = 0;
    bool litSeen[2] = {false, false};
    for (const auto& entry : loggedPoses)
    {
        const int frame = entry.first;
        if (frame <= loadedFrame)
            continue; // The cube is first seen, and first posed, when the frame that loaded it is drawn.
        SCOPED_TRACE("frame " + std::to_string(frame));
        const int posedAt = frame > awayFrame && frame <= backFrame ? awayFrame : frame;
        const Pose expected = PoseAt(clipTime(posedAt));
        ExpectPose(expected, entry.second, 2e-4f);
        litSeen[expected.Lit() ? 1 : 0] = true;
        ++checkedFrames;
    }
    EXPECT_GE(checkedFrames, 16);
    // Both values of the bool come up over the frames checked.
    EXPECT_TRUE(litSeen[0] && litSeen[1]);

    // The screenshots: the cube's outline where the camera projects the pose of the frame's own
    // time, in the colour the curve gives, on black; nothing at all while the camera looks away.
    // Pixels within 1.5 of the outline are left out (llvmpipe's edge rules and rounding).
    const std::vector<std::string> shots = playertest::LinesContaining(m_Log, "Anim shot: ");
    ASSERT_EQ(5u, shots.size()) << m_Log;
    for (const std::string& shot : shots)
    {
        int frame = 0;
        char name[64] = {};
        ASSERT_EQ(2, std::sscanf(shot.c_str() + shot.find("Anim shot: ") + 11, "%d %63s", &frame, name)) << shot;
        SCOPED_TRACE(name);
        DecodedPNG picture;
        std::string error;
        ASSERT_TRUE(ReadPNGFile(m_DataFolder + "/" + name, picture, error)) << error;
        ASSERT_EQ(width, picture.width);
        ASSERT_EQ(height, picture.height);
        ASSERT_GE(picture.channels, 3);
        const bool away = frame >= awayFrame && frame < backFrame;
        const Pose pose = PoseAt(clipTime(frame));
        const std::vector<Point> outline = CubeOutline(pose, width, height);
        const int red = static_cast<int>(std::lround(pose.Red() * 255.0f));
        int inside = 0, outside = 0, wrong = 0;
        std::string firstWrong;
        const testsupport::DevelopmentMarkArea mark = testsupport::GetDevelopmentMarkArea(width, height);
        for (int y = 1; y < height; y += 3)
        {
            for (int x = 1; x < width; x += 3)
            {
                const double by = away ? -1e9 : InsideBy(outline, {x + 0.5, y + 0.5});
                if (std::fabs(by) < 1.5 || mark.Contains(x, y))
                    continue;
                const uint8_t* pixel = picture.PixelFromTop(x, y);
                const int expected[3] = {by > 0 ? red : 0, by > 0 ? 128 : 0, by > 0 ? 64 : 0};
                (by > 0 ? inside : outside) += 1;
                bool same = true;
                for (int c = 0; c < 3; ++c)
                    same = same && std::abs(pixel[c] - expected[c]) <= 3;
                if (!same && wrong++ == 0)
                    firstWrong = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(pixel[0]) + " " +
                                 std::to_string(pixel[1]) + " " + std::to_string(pixel[2]) + " expected " +
                                 std::to_string(expected[0]) + " " + std::to_string(expected[1]) + " " +
                                 std::to_string(expected[2]);
            }
        }
        EXPECT_EQ(0, wrong) << firstWrong;
        if (!away)
        {
            EXPECT_GT(inside, 100);
        }
        EXPECT_GT(outside, 100);
    }

    // GameObject.SampleAnimation poses the cube, its material and its script at the time given.
    Pose sampled;
    std::istringstream in(lineAfter("Anim sampled: "));
    ASSERT_TRUE(ParsePose(in, sampled)) << m_Log;
    ExpectPose(PoseAt(1.3), sampled, 2e-4f);
}
