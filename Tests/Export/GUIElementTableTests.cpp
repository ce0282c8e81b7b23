// The Graphics module's rows of the screen-space GUI classes, GUIElement, GUITexture, GUIText,
// Font and GUILayer: every member in its order (scripts bind by name), the classes in the
// module's order after GL, closing the module.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tests/Export/InternalCallTableLookup.h"

// Walks the classes in their expected order and keeps the first row of each. The rows must climb
// from class to class, and the row after the last class must be the table's terminator.
TEST(GUIElementTable, EachClassRegistersItsMembersInOrderAtTheModulesEnd)
{
    const InternalCallModule* module = bindingtest::FindModule("Graphics");
    ASSERT_NE(nullptr, module);
    struct GUIClassCase
    {
        const char* className;
        std::vector<std::string> members;
    };
    const GUIClassCase cases[] = {
        {"QuarnEngine.GL", {}},
        {"QuarnEngine.GUIElement", {"INTERNAL_CALL_HitTest", "GetScreenRect"}},
        {"QuarnEngine.GUITexture",
         {"INTERNAL_get_color", "INTERNAL_set_color", "get_texture", "set_texture", "INTERNAL_get_pixelInset",
          "INTERNAL_set_pixelInset"}},
        {"QuarnEngine.GUIText",
         {"get_text", "set_text", "get_material", "set_material", "Internal_GetPixelOffset",
          "INTERNAL_CALL_Internal_SetPixelOffset", "get_font", "set_font", "get_alignment", "set_alignment",
          "get_anchor", "set_anchor", "get_lineSpacing", "set_lineSpacing", "get_tabSize", "set_tabSize",
          "get_fontSize", "set_fontSize", "get_fontStyle", "set_fontStyle"}},
        {"QuarnEngine.Font", {"get_material", "set_material", "HasCharacter", "get_fontNames", "set_fontNames"}},
        {"QuarnEngine.GUILayer", {"INTERNAL_CALL_HitTest"}},
    };
    int previous = -1;
    int rows = 0;
    for (const GUIClassCase& c : cases)
    {
        const std::vector<std::string> members = bindingtest::ClassMembers(*module, c.className);
        if (!c.members.empty())
        {
            EXPECT_EQ(c.members, members) << c.className;
        }
        const int first = bindingtest::FirstRowOf(*module, c.className);
        // The row number is used as an index further down, so a class without rows stops the test
        // here.
        ASSERT_GE(first, 0) << c.className;
        EXPECT_GT(first, previous) << c.className << " follows the class before it";
        previous = first;
        // Overwritten on each pass, so after the loop it holds the end of the last class. If
        // GUILayer began at row 200 with its one member, names[201] would have to be null.
        rows = first + static_cast<int>(members.size());
    }
    EXPECT_EQ(nullptr, module->table->names[rows]) << "GUILayer's row closes the module";
}
