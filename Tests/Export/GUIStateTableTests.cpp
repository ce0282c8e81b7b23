// The GUI module's rows, the GUIUtility module's IDList, GUIUtility, GUIStyle, GUISettings and
// GUIClip rows and the Gizmos module's Event rows: every member in its order (scripts bind by
// name), each class after the one before it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tests/Export/InternalCallTableLookup.h"

// Takes classes from three modules in one list. The members are compared for each class, while the
// order of rows is compared just between neighbours of the same module, because row numbers of
// different tables have nothing to do with each other.
TEST(GUIStateTable, EachClassRegistersItsMembersInOrder)
{
    struct GUIStateCase
    {
        const char* moduleName;
        const char* className;
        std::vector<std::string> members;
    };
    // Cases of one module must stand together and in the module's order, since each is measured
    // against the entry directly before it.
    const GUIStateCase cases[] = {
        {"GUI", "QuarnEngine.GUI",
         {"INTERNAL_CALL_Internal_UpdateColors", "Internal_SetEnabled", "get_depth", "set_depth",
          "InitializeGUIClipTexture", "get_blendMaterial", "get_blitMaterial", "get_usePageScrollbars",
          "InternalRepaintEditorWindow"}},
        {"GUIUtility", "QuarnEngine.IDList", {"Internal_SkipToControlID", "CalculateNextFromHintList", "ResetIdx"}},
        {"GUIUtility", "QuarnEngine.GUIUtility",
         {"SetDidGUIWindowsEatLastEvent", "get_systemCopyBuffer", "set_systemCopyBuffer", "Internal_LoadSkin",
          "Internal_ExitGUI", "GetInGameWindowsIDList", "SetHasKeyboardControl", "SetKeyboardDirection",
          "GetKeyboardDirection", "CurrentScriptHasKeyboardFocus",
          "GetMouseUsed", "SetMouseUsed", "SetKeyboardScriptInstanceID", "get_textFieldInput", "set_textFieldInput",
          "get_compositionString", "INTERNAL_get_textFieldCursorPos", "INTERNAL_set_textFieldCursorPos"}},
        {"GUIUtility", "QuarnEngine.GUIStyle",
         {"Init", "Cleanup", "Internal_GetLineHeight", "Internal_ApplyToCache", "Internal_Draw",
          "Internal_GetCursorFlashOffset", "INTERNAL_CALL_Internal_DrawCursor", "Internal_DrawWithTextSelection",
          "SetDefaultFont", "INTERNAL_CALL_Internal_GetCursorPixelPosition",
          "INTERNAL_CALL_Internal_GetCursorStringIndex", "Internal_CalcSize", "Internal_CalcHeight",
          "Internal_CalcMinMaxWidth"}},
        {"GUIUtility", "QuarnEngine.GUISettings", {"Internal_GetCursorFlashSpeed"}},
        {"GUIUtility", "QuarnEngine.GUIClip",
         {"INTERNAL_CALL_Push", "Pop", "get_enabled", "set_enabled", "INTERNAL_CALL_Unclip_Vector2", "get_topmostRect",
          "INTERNAL_CALL_Unclip_Rect", "INTERNAL_CALL_Clip_Vector2", "INTERNAL_CALL_Clip_Rect", "Reapply", "GetMatrix",
          "INTERNAL_CALL_SetMatrix", "get_visibleRect", "INTERNAL_CALL_SetGUIClipRect", "Begin",
          "INTERNAL_CALL_SetAbsoluteGUIScroll", "INTERNAL_CALL_SetAbsoluteMousePosition",
          "INTERNAL_GetAbsoluteMousePosition", "End", "EndThroughException"}},
        {"Gizmos", "QuarnEngine.Gizmos", {}},
        {"Gizmos", "QuarnEngine.Event", {"CopyInternal", "ConvertCStringToString", "ConvertStringToCString"}},
    };
    std::string previousModule;
    int previous = -1;
    for (const GUIStateCase& c : cases)
    {
        // The module is looked up again for each case, which keeps the cases independent of one
        // another at little cost.
        const InternalCallModule* module = bindingtest::FindModule(c.moduleName);
        ASSERT_NE(nullptr, module) << c.moduleName;
        if (!c.members.empty())
        {
            EXPECT_EQ(c.members, bindingtest::ClassMembers(*module, c.className)) << c.className;
        }
        const int first = bindingtest::FirstRowOf(*module, c.className);
        ASSERT_GE(first, 0) << c.className;
        // The names are compared by content, std::string against a C string. For IDList after GUI
        // they differ, so the row number left over from the GUI module is not used; for GUIUtility
        // after IDList they match and the order is checked.
        if (previousModule == c.moduleName)
        {
            // The first row must be greater, not directly adjacent: the check allows other rows
            // between two listed classes.
            EXPECT_GT(first, previous) << c.className << " follows the class before it";
        }
        // Updated even when the order was not checked, so that the first class of a module becomes
        // the mark for the second.
        previousModule = c.moduleName;
        previous = first;
    }
}
