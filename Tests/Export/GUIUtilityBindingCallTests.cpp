// GUIUtility members that need no scripting runtime, called as the runtime calls them: keyboard
// control claimed with either value, and skin positions that hold no skin.

#include <gtest/gtest.h>

#include <climits>

#include "Runtime/ExportGenerated/StandalonePlayer/GUIUtilityBindings.h"
#include "Runtime/GUI/GUIEventDelivery.h"

TEST(GUIUtilityBindingCalls, SetHasKeyboardControlSetsTheFlagWhateverTheValue)
{
    const ScriptingBool values[] = {0, 1};
    for (ScriptingBool value : values)
    {
        CreateGUIEventDelivery();
        ASSERT_FALSE(GetGUIEventDelivery()->GetHasKeyboardControl());
        GUIUtility_SetHasKeyboardControl(value);
        EXPECT_TRUE(GetGUIEventDelivery()->GetHasKeyboardControl()) << value;
        DeleteGUIEventDelivery();
    }
    // Without a dispatcher nothing happens.
    GUIUtility_SetHasKeyboardControl(0);
}

TEST(GUIUtilityBindingCalls, LoadSkinAnswersNullWhereNoSkinIs)
{
    // Positions 1 and 2 never hold a skin, other indices are outside the table, and without the
    // built-in resources position 0 is empty too.
    const int32_t indices[] = {-1, 0, 1, 2, 3, INT_MIN, INT_MAX};
    for (int32_t index : indices)
        EXPECT_EQ(nullptr, GUIUtility_Internal_LoadSkin(index)) << index;
}
