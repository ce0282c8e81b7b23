// The animation classes' rows of the Animations table: every member in its order (scripts bind by
// name, and the module keeps its classes' members together).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tests/Export/InternalCallTableLookup.h"

namespace
{
using bindingtest::FindModule;
using bindingtest::ClassMembers;
} // namespace

// Each class's rows are gathered and compared as a whole list, so a missing, added or moved member
// fails for that class. The total is then held against the length of the table, which catches rows
// that belong to none of the classes listed here.
TEST(AnimationTable, EachAnimationClassRegistersItsMembersInOrder)
{
    // A missing module ends the test at once, since the lines below dereference the pointer.
    const InternalCallModule* module = FindModule("Animations");
    ASSERT_NE(nullptr, module);
    struct ClassCase
    {
        const char* className;
        std::vector<std::string> members;
    };
    // The names are the table's spelling, prefixes such as INTERNAL_CALL_ included. A new binding
    // has to be entered at its place in the list of its class, and the total below raised with it.
    const ClassCase cases[] = {
        {"QuarnEngine.AnimationEvent",
         {".ctor", "Destroy", "get_data", "set_data", "get_stringParameter", "set_stringParameter",
          "get_floatParameter", "set_floatParameter", "get_intParameter", "set_intParameter",
          "get_objectReferenceParameter", "set_objectReferenceParameter", "get_functionName", "set_functionName",
          "get_time", "set_time", "get_messageOptions", "set_messageOptions", "get_animationState"}},
        {"QuarnEngine.AnimationClip",
         {".ctor", "get_length", "get_frameRate", "SetCurve", "INTERNAL_CALL_EnsureQuaternionContinuity",
          "INTERNAL_CALL_ClearCurves", "get_wrapMode", "set_wrapMode", "AddEvent"}},
        {"QuarnEngine.AnimationCurve",
         {"Cleanup", "Evaluate", "AddKey", "INTERNAL_CALL_AddKey_Internal", "INTERNAL_CALL_MoveKey", "RemoveKey",
          "get_length", "SetKeys", "GetKey_Internal", "GetKeys", "SmoothTangents", "get_preWrapMode",
          "set_preWrapMode", "get_postWrapMode", "set_postWrapMode", "Init"}},
        {"QuarnEngine.Animation",
         {"get_clip", "set_clip", "get_playAutomatically", "set_playAutomatically", "get_wrapMode", "set_wrapMode",
          "INTERNAL_CALL_Stop", "Internal_StopByName", "Internal_RewindByName", "INTERNAL_CALL_Rewind",
          "INTERNAL_CALL_Sample", "get_isPlaying", "IsPlaying", "Play", "CrossFade", "Blend", "CrossFadeQueued",
          "PlayQueued", "AddClip", "RemoveClip", "GetClipCount", "RemoveClip2", "PlayDefaultAnimation",
          "INTERNAL_CALL_SyncLayer", "GetState", "GetStateAtIndex", "GetStateCount", "get_animatePhysics",
          "set_animatePhysics", "get_animateOnlyIfVisible", "set_animateOnlyIfVisible"}},
        {"QuarnEngine.AnimationState",
         {"get_enabled", "set_enabled", "get_weight", "set_weight", "get_wrapMode", "set_wrapMode", "get_time",
          "set_time", "get_normalizedTime", "set_normalizedTime", "get_speed", "set_speed", "get_normalizedSpeed",
          "set_normalizedSpeed", "get_length", "get_layer", "set_layer", "get_clip", "AddMixingTransform",
          "get_name", "set_name", "get_blendMode", "set_blendMode"}},
    };
    size_t total = 0;
    for (const ClassCase& c : cases)
    {
        // The class name is printed on failure because the cases share this one line.
        EXPECT_EQ(c.members, ClassMembers(*module, c.className)) << c.className;
        total += c.members.size();
    }
    // The module holds these five classes and nothing else.
    int registered = 0;
    // The table carries no length; a null name ends it, so the rows are counted up to there.
    while (module->table->names[registered] != nullptr)
        ++registered;
    // The five lists hold 19, 9, 16, 31 and 23 names, which makes 98. The fixed number guards the
    // lists in this test, and the next line guards the table: a row of a sixth class would leave
    // the lists equal but make the table longer than 98.
    EXPECT_EQ(98u, total);
    EXPECT_EQ(static_cast<int>(total), registered);
}
