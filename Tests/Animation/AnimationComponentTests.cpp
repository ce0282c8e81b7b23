// The Animation component: its clip and state lists, play, cross-fade, blend, the queue of plays,
// stop and the per-frame step that advances the states and takes the samples.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlatformDependent/Posix/FileSystem.h"
#include "Runtime/Serialize/PathTablePersistentManager.h"
#include "Tests/Animation/AnimationComponentTestSupport.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/TransferTestSupport.h"
#include "Tools/SerializedFileWriter/DataFolderWriter.h"

using namespace animationcomponenttest;

namespace
{
const char* const kNotFoundError =
    "The animation state Fly could not be played because it couldn't be found!\nPlease attach an animation clip "
    "with the name 'Fly' or call this function only for existing animations.";
} // namespace

TEST_F(AnimationComponentTest, ClipCountKeepsNullEntriesAndStatesSkipThem)
{
    AnimationClip* walk = MakeClip("Walk", kWrapModeLoop);
    Animation* animation = MakeAnimation({walk, nullptr, MakeClip("Run", kWrapModeLoop)});
    // The null entry counts as a clip but gets no state, hence three clips and two states.
    EXPECT_EQ(3, animation->GetClipCount());
    EXPECT_EQ(2, animation->GetStateCount());

    // Under its own name the clip itself is added; under another a copy that carries that name.
    animation->AddClip(walk, "Walk");
    // Walk was already in the list, so adding it again under its own name must neither copy it nor
    // lengthen the list.
    EXPECT_EQ(walk, animation->GetState("Walk")->GetClip());
    EXPECT_EQ(3, animation->GetClipCount());
    animation->AddClip(walk, "Stroll");
    AnimationState* stroll = animation->GetState("Stroll");
    ASSERT_NE(nullptr, stroll);
    ASSERT_NE(walk, stroll->GetClip());
    EXPECT_EQ("Stroll", std::string(stroll->GetClip()->GetName()));
    EXPECT_EQ(walk->GetEvents().size(), stroll->GetClip()->GetEvents().size());
    EXPECT_EQ(4, animation->GetClipCount());
    // AddClip made this copy and the fixture does not track it, so the test has to delete it
    // itself.
    DeleteObject(stroll->GetClip());
}

TEST_F(AnimationComponentTest, RemovingAClipByNameKeepsItsQueuedClones)
{
    Animation* animation = MakeAnimation({MakeClip("Walk", kWrapModeLoop)});
    // Queuing a play makes a second state for the same clip, with a suffix added to its name.
    AnimationState* clone = animation->CrossFadeQueuedByName("Walk", 0.0f, Animation::kWaitForLayer, 0);
    ASSERT_NE(nullptr, clone);
    EXPECT_EQ("Walk - Queued Clone", clone->GetName());
    // Removal goes by the state's name. The clone is called Walk - Queued Clone, which is not
    // Walk, so it stays even though its clip has left the list.
    animation->RemoveClip("Walk");
    EXPECT_EQ(0, animation->GetClipCount());
    ASSERT_EQ(1, animation->GetStateCount());
    EXPECT_EQ(clone, animation->GetStateAtIndex(0));
}

TEST_F(AnimationComponentTest, PlayModesReplaceTheLayerOrEverything)
{
    struct Case
    {
        int32_t playMode;
        bool walkStillPlays;
    };
    // Each mode gets an Animation of its own, so nothing that plays in one case carries over to
    // the next.
    for (const Case& c : {Case{Animation::kReplaceLayer, true}, Case{Animation::kReplaceAll, false}})
    {
        Animation* animation = MakeAnimation({MakeClip("Walk", kWrapModeLoop), MakeClip("Wave", kWrapModeLoop)});
        ASSERT_TRUE(animation->Play("Walk", Animation::kReplaceLayer));
        // Wave moves to another layer than Walk. Replacing the layer then leaves Walk alone, while
        // replacing everything stops it.
        animation->GetState("Wave")->SetLayer(1);
        ASSERT_TRUE(animation->Play("Wave", c.playMode));
        EXPECT_EQ(c.walkStillPlays, animation->IsPlaying("Walk")) << c.playMode;
        EXPECT_TRUE(animation->IsPlaying("Wave"));
        EXPECT_EQ(1.0f, animation->GetState("Wave")->GetWeight());
    }
}

TEST_F(AnimationComponentTest, CrossFadesUpToAMillisecondAreImmediate)
{
    struct Case
    {
        float length;
        bool fades;
    };
    // The two lengths sit on either side of the limit. At 0.001 Walk stops and Run has its full
    // weight at once. At 0.002 Walk keeps playing while Run fades in.
    for (const Case& c : {Case{0.001f, false}, Case{0.002f, true}})
    {
        Animation* animation = MakeAnimation({MakeClip("Walk", kWrapModeLoop), MakeClip("Run", kWrapModeLoop)});
        animation->Play("Walk", Animation::kReplaceLayer);
        animation->CrossFade("Run", c.length, Animation::kReplaceLayer);
        AnimationState* walk = animation->GetState("Walk");
        AnimationState* run = animation->GetState("Run");
        EXPECT_EQ(c.fades, walk->GetEnabled()) << c.length;
        EXPECT_EQ(c.fades, run->HasFlag(AnimationState::kFading));
        // No frame step has run yet, so a state that fades in is still at weight 0.
        EXPECT_EQ(c.fades ? 0.0f : 1.0f, run->GetWeight());
    }
}

// Each play of Jump lasts 1 s. The original runs from 0 and is over by 1.2, where the first clone
// starts. That one is over by 2.4, where the second starts, and the second is over by 3.6.
TEST_F(AnimationComponentTest, TwoQueuedPlaysRunInTurnAndTheirClonesGo)
{
    Animation* animation = MakeAnimation({MakeClip("Jump", kWrapModeOnce)});
    animation->Play("Jump", Animation::kReplaceLayer);
    AnimationState* first = animation->CrossFadeQueuedByName("Jump", 0.0f, Animation::kWaitForLayer, 0);
    AnimationState* second = animation->CrossFadeQueuedByName("Jump", 0.0f, Animation::kWaitForLayer, 0);
    ASSERT_NE(first, second);
    // The state of Jump itself and one clone for each queued play.
    EXPECT_EQ(3, animation->GetStateCount());

    UpdateAt(*animation, 0.5);
    EXPECT_FALSE(first->GetEnabled());
    // Jump ends: the first clone starts, the second waits for the layer.
    UpdateAt(*animation, 1.2);
    EXPECT_FALSE(animation->GetState("Jump")->GetEnabled());
    EXPECT_TRUE(first->GetEnabled());
    EXPECT_FALSE(second->GetEnabled());
    // Jump's own state is off by now, but its running clone counts as playing under the original
    // name.
    EXPECT_TRUE(animation->IsPlaying("Jump"));
    UpdateAt(*animation, 2.4);
    EXPECT_TRUE(second->GetEnabled());
    // The first clone has finished and is deleted, which leaves Jump and the second clone. The
    // pointer to the first must not be used from here on.
    EXPECT_EQ(2, animation->GetStateCount());
    UpdateAt(*animation, 3.6);
    // One more step after the second clone's end, by which its state has to be gone as well.
    UpdateAt(*animation, 3.7);
    EXPECT_EQ(1, animation->GetStateCount());
    EXPECT_FALSE(animation->IsPlaying("Jump"));
    // Three plays with two events each, at 0 and at 1 s. Large steps must not skip an event or
    // deliver it twice.
    EXPECT_EQ((std::vector<std::string>{"Jump", "Jump", "Jump", "Jump", "Jump", "Jump"}), DeliveredEvents());
}

TEST_F(AnimationComponentTest, AReplaceAllEntryWaitsUntilNothingPlays)
{
    Animation* animation = MakeAnimation({MakeClip("Walk", kWrapModeLoop), MakeClip("Wave", kWrapModeOnce)});
    animation->GetState("Wave")->SetLayer(1);
    animation->Play("Walk", Animation::kReplaceLayer);
    // The layer of Wave is free, so waiting for that layer would start the clone at once. The
    // replace-all mode makes the entry wait for the other layers too, and Walk loops, so it does
    // not end by itself.
    AnimationState* clone = animation->CrossFadeQueuedByName("Wave", 0.0f, Animation::kWaitForLayer,
                                                             Animation::kReplaceAll);
    UpdateAt(*animation, 0.5);
    EXPECT_FALSE(clone->GetEnabled());
    // Stopping one state by name leaves the queue as it is. Calling Stop without a name drops the
    // queued entries.
    animation->Stop("Walk");
    UpdateAt(*animation, 0.6);
    EXPECT_TRUE(clone->GetEnabled());
}

TEST_F(AnimationComponentTest, AStateWhoseStoppingFadeEndsGetsOneFinalSample)
{
    Animation* animation = MakeAnimation({MakeClip("Jump", kWrapModeOnce)});
    animation->Play("Jump", Animation::kReplaceLayer);
    UpdateAt(*animation, 0.5);
    EXPECT_EQ(1, animation->GetSampleCount());
    // The step goes past the end at 1 s. The state stops, but one more sample is taken so that the
    // objects are left in the clip's last pose.
    UpdateAt(*animation, 1.5);
    EXPECT_FALSE(animation->IsPlaying());
    EXPECT_EQ(2, animation->GetSampleCount());
    // The saved time is the clip's end, not the 1.5 s the clock had reached.
    EXPECT_EQ(1.0f, animation->GetState("Jump")->GetSavedTime());
    UpdateAt(*animation, 2.0);
    // Nothing plays any more, so a further step adds no sample.
    EXPECT_EQ(2, animation->GetSampleCount());
}

TEST_F(AnimationComponentTest, FaultsOfCallersChangeNothing)
{
    Animation* animation = MakeAnimation({MakeClip("Walk", kWrapModeLoop)});
    Animation* other = MakeAnimation({MakeClip("Run", kWrapModeLoop)});
    EXPECT_FALSE(animation->Play("Fly", Animation::kReplaceLayer));
    EXPECT_TRUE(m_Log.Contains(kNotFoundError));

    animation->Play("Walk", Animation::kReplaceLayer);
    // The state belongs to another component. The call must neither stop Walk here, which
    // replace-all would do, nor start Run over there.
    animation->CrossFade(*other->GetState("Run"), 0.0f, Animation::kReplaceAll, true);
    EXPECT_TRUE(animation->IsPlaying("Walk"));
    EXPECT_FALSE(other->IsPlaying());

    // Dropped queue entries take their never-started clones with them.
    animation->CrossFadeQueuedByName("Walk", 0.0f, Animation::kWaitForLayer, 0);
    EXPECT_EQ(2, animation->GetStateCount());
    // Clears the queue and the playing states. The count is read after one more step and has to be
    // back at Walk's own state.
    animation->Stop();
    UpdateAt(*animation, 0.1);
    EXPECT_EQ(1, animation->GetStateCount());
}

TEST_F(AnimationComponentTest, AnEventMethodMayRemoveTheClipWhoseEventsFire)
{
    Animation* animation = MakeAnimation({MakeClip("Walk", kWrapModeLoop), MakeClip("Run", kWrapModeLoop)});
    animation->Play("Walk", Animation::kReplaceLayer);
    // Run plays beside Walk, so in the single step below both clips have events to fire.
    animation->Blend("Run", 1.0f, 0.0f);
    // Removes the clip and its state from inside the frame step. The step must go on correctly
    // although the state it is working on and the list it walks change under it.
    EventMethod() = [](AnimationEvent&, AnimationState& state, Animation* owner) {
        owner->RemoveClip(state.GetName());
    };
    UpdateAt(*animation, 1.5);
    EXPECT_EQ(0, animation->GetClipCount());
    EXPECT_EQ(0, animation->GetStateCount());
}

TEST_F(AnimationComponentTest, StoredComponentsWithTheOldFieldNamesLoad)
{
    Animation* source = static_cast<Animation*>(CreateObjectOfClass(ClassID::Animation));
    source->SetAnimatePhysics(true);
    source->SetAnimateOnlyIfVisible(true);
    source->SetWrapMode(kWrapModePingPong);
    // Starts from the current layout and renames two fields. The data stays the same, so loading
    // depends on the old names being matched to the new fields.
    TypeTree tree = managertransfertest::TypeTreeOf(*source);
    for (TypeTree& child : tree.m_Children)
    {
        if (child.m_Name == "m_AnimatePhysics")
            child.m_Name = "m_PlayFixedFrameRate";
        if (child.m_Name == "m_AnimateOnlyIfVisible")
            child.m_Name = "m_AnimateIfVisible";
    }
    const std::string root = testfolder::MakeTemporaryFolder("quarn-animation");
    ASSERT_FALSE(root.empty());
    DataFolderWriter writer;
    SerializedFileWriter& file = writer.AddFile(GetSharedAssetsFileName(0));
    // The file has to carry its type tree, because the old field names exist nowhere else in it.
    file.SetWriteTypeTrees(true);
    file.SetTypeTree(ClassID::Animation, tree);
    ASSERT_TRUE(file.AddObject(*source, 1));
    ASSERT_TRUE(writer.Write(root + "/Old_Data"));
    // This object was created outside the fixture's helpers, so it is deleted here, before the
    // stored one is loaded.
    DeleteObject(source);

    SetBaseFolder(root + "/Old_Data");
    {
        PathTablePersistentManager manager(2);
        // Turning the reference into a pointer is what loads the object from the file.
        Animation* loaded = PPtr<Animation>(manager.GetInstanceIDForLocalID(GetSharedAssetsFileName(0), 1));
        ASSERT_NE(nullptr, loaded);
        EXPECT_TRUE(loaded->GetAnimatePhysics());
        EXPECT_TRUE(loaded->GetAnimateOnlyIfVisible());
        EXPECT_EQ(kWrapModePingPong, loaded->GetWrapMode());
        // Deleted while the manager that loaded it still exists. The braces end the manager's life
        // before the folder is removed.
        DeleteObject(loaded);
    }
    SetBaseFolder(std::string());
    testfolder::RemoveFolder(root);
}
