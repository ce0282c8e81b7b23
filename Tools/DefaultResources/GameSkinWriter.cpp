/*
 * Builds the built-in GUI skin in memory and stores it in a resources file. One table describes
 * the pictures and another the styles, and the two are tied together by local IDs alone. AddTo
 * draws each picture pixel by pixel, adds the textures and two script objects under fixed IDs,
 * then turns the style table into a tree of named script fields and writes that as one raw
 * behaviour object. The behaviour points at its script, pictures and font by ID, so an ID has to
 * be the same where an object is added and where it is referred to.
 */
#include "Tools/DefaultResources/GameSkinWriter.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Graphics/GLTextureSettings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/TransferFunctions/TypeTree.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tools/SerializedFileWriter/ScriptBehaviourWriter.h"
#include "Tools/SerializedFileWriter/SerializedFileWriter.h"

// A const at namespace scope has internal linkage by default. The extern declarations in the
// header included above give these three external linkage, so that include has to stay for other
// files to link to them.
const int32_t kGameSkinLocalID = 11000;
const int32_t kGUISkinScriptLocalID = 12001;
const int32_t kTerrainScriptLocalID = 12000;

namespace
{
// The built-in font's local ID (BuiltinFontWriter).
const int32_t kBuiltinFontLocalID = 10102;
// The skin's own type: below the class IDs, apart from the games' behaviour types.
const int32_t kGameSkinTypeID = -90;

// TextAnchor and TextClipping as the managed GUI numbers them.
const int kUpperLeft = 0;
// Anchors count row by row with three to a row, so the middle row's centre is 1 * 3 + 1 = 4.
const int kUpperCenter = 1;
const int kMiddleCenter = 4;
const int kClip = 1;

ColorRGBA32 Grey(uint8_t value, uint8_t alpha)
{
    return ColorRGBA32(value, value, value, alpha);
}

// One state of a style: its picture's local ID (0 for none) and its text colour.
struct SkinState
{
    int32_t picture = 0;
    // A single grey level from 0 to 1: StateValue writes it to red, green and blue alike with full
    // alpha, so tinted text would need more fields here.
    float text = 0.9f;
};

// Offsets fills this by position, so the member order has to stay left, right, top, bottom;
// swapping two members would still compile and would silently swap their values in the whole style
// table.
struct SkinOffsets
{
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

// One style before it is turned into script fields. Its two strings are plain pointers that are
// not owned, which works because the table passes string literals.
struct SkinStyle
{
    // The key under which GameSkinFields stores this style in the skin; `name` goes inside the
    // style as its "m_Name". The two differ in spelling, as in "m_textField" and "textfield".
    const char* field;
    const char* name;
    // normal, hover, active, focused, on normal, on hover, on active, on focused
    SkinState states[8];
    // No style sets `overflow`, so it is stored as four zeros throughout.
    SkinOffsets border, padding, margin, overflow;
    int imagePosition = 0;
    int alignment = kUpperLeft;
    bool wordWrap = false;
    int clipping = 0;
    float contentOffsetY = 0.0f;
    float fixedWidth = 0.0f;
    float fixedHeight = 0.0f;
};

// The default text level repeats the one in SkinState, so a change to the usual text colour has to
// be made in both places.
SkinState State(int32_t picture, float text = 0.9f)
{
    SkinState state;
    state.picture = picture;
    state.text = text;
    return state;
}

SkinOffsets Offsets(int left, int right, int top, int bottom)
{
    return SkinOffsets{left, right, top, bottom};
}

// The starting point for a table entry: no picture in any state, upper left text, no wrapping and
// a margin of 4 on each side. An entry then sets just what differs, which is why styles without a
// margin have to clear it explicitly.
SkinStyle Style(const char* field, const char* name)
{
    SkinStyle style{};
    style.field = field;
    style.name = name;
    for (SkinState& state : style.states)
        state = State(0);
    style.margin = Offsets(4, 4, 4, 4);
    return style;
}

// The pictures' local IDs, as the built-in resource table names them.
enum SkinPictureID : int32_t
{
    // Both the style table and the picture table use these values, so a style's reference finds
    // the texture that AddTo stores under the same number. A new picture needs a value here and a
    // row in GetGameSkinPictures; with the value alone, the style would refer to an object that is
    // not in the file.
    kBox = 11001,
    kButtonActive = 11002,
    kButtonHover = 11003,
    kButtonOnHover = 11004,
    kButtonOn = 11005,
    kButton = 11006,
    kHorizontalScrollbarThumb = 11007,
    kHorizontalScrollbar = 11008,
    kHorizontalSlider = 11009,
    kSliderThumbActive = 11010,
    kSliderThumb = 11011,
    kSliderThumbHover = 11012,
    kToggleActive = 11013,
    kToggleHover = 11014,
    kToggleOnHover = 11015,
    kToggleOn = 11016,
    kToggleOnActive = 11017,
    kToggle = 11018,
    kVerticalScrollbarThumb = 11019,
    kVerticalScrollbar = 11020,
    kVerticalSlider = 11021,
    kWindowOn = 11022,
    kWindow = 11023,
    kTextField = 11024,
    kTextFieldOn = 11025,
    kTextFieldHover = 11026,
};

// The styles in the order the managed skin declares them.
std::vector<SkinStyle> GameSkinStyles()
{
    std::vector<SkinStyle> styles;

    SkinStyle box = Style("m_box", "box");
    box.states[0] = State(kBox, 0.8f);
    // The border says how much of the picture's sides is kept unstretched. On the 16 x 16 box, 6
    // on each side leaves a middle of 16 - 6 - 6 = 4 pixels to stretch, and the cut corner and
    // edge line stay well inside the fixed part.
    box.border = Offsets(6, 6, 6, 6);
    box.padding = Offsets(4, 4, 4, 4);
    box.alignment = kUpperCenter;
    styles.push_back(box);

    SkinStyle button = Style("m_button", "button");
    button.states[0] = State(kButton);
    button.states[1] = State(kButtonHover, 1.0f);
    button.states[2] = State(kButtonActive);
    button.states[4] = State(kButtonOn);
    button.states[5] = State(kButtonOnHover, 1.0f);
    // On active shares the picture of state 2, so a pressed button looks the same whether it was
    // on or off. The focused states, 3 and 7, are left without a picture.
    button.states[6] = State(kButtonActive);
    button.border = Offsets(6, 6, 6, 6);
    button.padding = Offsets(6, 6, 3, 3);
    button.alignment = kMiddleCenter;
    button.clipping = kClip;
    styles.push_back(button);

    SkinStyle toggle = Style("m_toggle", "toggle");
    toggle.states[0] = State(kToggle);
    toggle.states[1] = State(kToggleHover, 1.0f);
    toggle.states[2] = State(kToggleActive);
    toggle.states[4] = State(kToggleOn);
    toggle.states[5] = State(kToggleOnHover, 1.0f);
    toggle.states[6] = State(kToggleOnActive);
    // The toggle picture is 14 x 14, so a border of 14 at the left and top puts all of it in the
    // top left slice. The box keeps its size however wide the toggle is, and no part of the
    // picture is left to stretch.
    toggle.border = Offsets(14, 0, 14, 0);
    // The text starts 16 pixels in, which clears the 14-pixel box and leaves a gap of 2. A wider
    // toggle picture needs this value and the border raised with it.
    toggle.padding = Offsets(16, 0, 0, 0);
    toggle.alignment = kUpperLeft;
    styles.push_back(toggle);

    SkinStyle label = Style("m_label", "label");
    label.padding = Offsets(0, 0, 3, 3);
    label.wordWrap = true;
    styles.push_back(label);

    SkinStyle textField = Style("m_textField", "textfield");
    textField.states[0] = State(kTextField, 0.8f);
    textField.states[1] = State(kTextFieldHover, 0.9f);
    textField.states[3] = State(kTextFieldOn, 1.0f);
    // Focus looks the same in the on and off halves of the states, so both focused entries share
    // one picture.
    textField.states[7] = State(kTextFieldOn, 1.0f);
    textField.border = Offsets(3, 3, 3, 3);
    textField.padding = Offsets(3, 3, 3, 3);
    textField.clipping = kClip;
    styles.push_back(textField);

    // A copy of the finished text field, so pictures, border, padding and clipping follow any
    // change made above. It has to come after the last assignment to `textField`; only the names
    // and the wrapping differ.
    SkinStyle textArea = textField;
    textArea.field = "m_textArea";
    textArea.name = "textarea";
    textArea.wordWrap = true;
    styles.push_back(textArea);

    SkinStyle window = Style("m_window", "window");
    window.states[0] = State(kWindow);
    window.states[4] = State(kWindowOn, 1.0f);
    // The top border is larger to keep the title strip unstretched. Of the 32 rows, 32 - 18 - 8 =
    // 6 are left to stretch, and of the 32 columns, 32 - 8 - 8 = 16.
    window.border = Offsets(8, 8, 18, 8);
    window.padding = Offsets(8, 8, 20, 8);
    window.margin = Offsets(0, 0, 0, 0);
    window.alignment = kUpperCenter;
    // Lifts the window's own text out of the padded area into the title strip: the top padding of
    // 20 less 18 puts it 2 pixels below the top edge. Change the padding and this offset together.
    window.contentOffsetY = -18.0f;
    styles.push_back(window);

    SkinStyle horizontalSlider = Style("m_horizontalSlider", "horizontalslider");
    horizontalSlider.states[0] = State(kHorizontalSlider);
    horizontalSlider.border = Offsets(3, 3, 0, 0);
    // Negative padding makes the inner area one pixel longer than the slider at each end.
    horizontalSlider.padding = Offsets(-1, -1, 0, 0);
    horizontalSlider.imagePosition = 2;
    // Equal to the picture's height, so the picture is not scaled vertically and the border needs
    // no top or bottom part. The same pairing holds for the other slider and scroll bar tracks.
    horizontalSlider.fixedHeight = 12.0f;
    styles.push_back(horizontalSlider);

    SkinStyle horizontalThumb = Style("m_horizontalSliderThumb", "horizontalsliderthumb");
    horizontalThumb.states[0] = State(kSliderThumb);
    horizontalThumb.states[1] = State(kSliderThumbHover);
    horizontalThumb.states[2] = State(kSliderThumbActive);
    horizontalThumb.border = Offsets(4, 4, 4, 4);
    // The two sides add up to 12, the width of the thumb picture.
    horizontalThumb.padding = Offsets(6, 6, 0, 0);
    horizontalThumb.margin = Offsets(0, 0, 0, 0);
    horizontalThumb.imagePosition = 2;
    horizontalThumb.fixedHeight = 12.0f;
    styles.push_back(horizontalThumb);

    // The vertical slider and its thumb mirror the horizontal pair with the axes swapped: left and
    // right trade places with top and bottom, and the fixed width takes the place of the fixed
    // height. Both thumbs use the same three pictures, so a change to one of those shows in both
    // directions.
    SkinStyle verticalSlider = Style("m_verticalSlider", "verticalslider");
    verticalSlider.states[0] = State(kVerticalSlider);
    verticalSlider.border = Offsets(0, 0, 3, 3);
    verticalSlider.padding = Offsets(0, 0, -1, -1);
    verticalSlider.imagePosition = 2;
    verticalSlider.fixedWidth = 12.0f;
    styles.push_back(verticalSlider);

    SkinStyle verticalThumb = Style("m_verticalSliderThumb", "verticalsliderthumb");
    verticalThumb.states[0] = State(kSliderThumb);
    verticalThumb.states[1] = State(kSliderThumbHover);
    verticalThumb.states[2] = State(kSliderThumbActive);
    verticalThumb.border = Offsets(4, 4, 4, 4);
    verticalThumb.padding = Offsets(0, 0, 6, 6);
    verticalThumb.margin = Offsets(0, 0, 0, 0);
    verticalThumb.imagePosition = 2;
    verticalThumb.fixedWidth = 12.0f;
    styles.push_back(verticalThumb);

    SkinStyle horizontalScrollbar = Style("m_horizontalScrollbar", "horizontalscrollbar");
    horizontalScrollbar.states[0] = State(kHorizontalScrollbar);
    horizontalScrollbar.border = Offsets(6, 6, 0, 0);
    // The margin is 1 at the top rather than 4, which keeps the bar close to what lies above it;
    // the vertical bar does the same at its left.
    horizontalScrollbar.margin = Offsets(4, 4, 1, 4);
    horizontalScrollbar.imagePosition = 2;
    horizontalScrollbar.fixedHeight = 15.0f;
    styles.push_back(horizontalScrollbar);

    SkinStyle horizontalScrollbarThumb = Style("m_horizontalScrollbarThumb", "horizontalscrollbarthumb");
    horizontalScrollbarThumb.states[0] = State(kHorizontalScrollbarThumb);
    horizontalScrollbarThumb.border = Offsets(6, 6, 6, 6);
    horizontalScrollbarThumb.padding = Offsets(6, 6, 0, 0);
    horizontalScrollbarThumb.margin = Offsets(0, 0, 0, 0);
    horizontalScrollbarThumb.imagePosition = 2;
    // The thumb is 13 high against the bar's 15, so it is 2 pixels thinner than its track. Both
    // numbers match the heights of their pictures.
    horizontalScrollbarThumb.fixedHeight = 13.0f;
    styles.push_back(horizontalScrollbarThumb);

    // The four arrow button styles have no picture, size or margin. They are still listed because
    // the skin class declares a field for each, and the stored fields have to follow that
    // declaration.
    SkinStyle left = Style("m_horizontalScrollbarLeftButton", "horizontalscrollbarleftbutton");
    left.margin = Offsets(0, 0, 0, 0);
    styles.push_back(left);
    SkinStyle right = Style("m_horizontalScrollbarRightButton", "horizontalscrollbarrightbutton");
    right.margin = Offsets(0, 0, 0, 0);
    styles.push_back(right);

    SkinStyle verticalScrollbar = Style("m_verticalScrollbar", "verticalscrollbar");
    verticalScrollbar.states[0] = State(kVerticalScrollbar);
    verticalScrollbar.border = Offsets(0, 0, 6, 6);
    verticalScrollbar.margin = Offsets(1, 4, 4, 4);
    verticalScrollbar.imagePosition = 2;
    verticalScrollbar.fixedWidth = 15.0f;
    styles.push_back(verticalScrollbar);

    SkinStyle verticalScrollbarThumb = Style("m_verticalScrollbarThumb", "verticalscrollbarthumb");
    verticalScrollbarThumb.states[0] = State(kVerticalScrollbarThumb);
    verticalScrollbarThumb.border = Offsets(6, 6, 6, 6);
    verticalScrollbarThumb.padding = Offsets(0, 0, 6, 6);
    verticalScrollbarThumb.margin = Offsets(0, 0, 0, 0);
    verticalScrollbarThumb.imagePosition = 2;
    verticalScrollbarThumb.fixedWidth = 13.0f;
    styles.push_back(verticalScrollbarThumb);

    SkinStyle up = Style("m_verticalScrollbarUpButton", "verticalscrollbarupbutton");
    up.margin = Offsets(0, 0, 0, 0);
    styles.push_back(up);
    SkinStyle down = Style("m_verticalScrollbarDownButton", "verticalscrollbardownbutton");
    down.margin = Offsets(0, 0, 0, 0);
    styles.push_back(down);

    SkinStyle scrollView = Style("m_ScrollView", "scrollview");
    scrollView.margin = Offsets(0, 0, 0, 0);
    styles.push_back(scrollView);
    return styles;
}

// ---- The stored form: the managed classes' serialized fields, in declaration order ----

ScriptValue OffsetsValue(const SkinOffsets& offsets)
{
    return MakeObject("RectOffset", {{"m_Left", MakeInt(offsets.left)},
                                     {"m_Right", MakeInt(offsets.right)},
                                     {"m_Top", MakeInt(offsets.top)},
                                     {"m_Bottom", MakeInt(offsets.bottom)}});
}

ScriptValue StateValue(const SkinState& state)
{
    // File ID 0 means this same file, so the button's hover state becomes the reference (0,
    // 11003). A picture of 0 is turned into a null reference rather than a stored reference to an
    // object 0.
    const SceneObjectReference background = state.picture != 0 ? StoredReference(0, state.picture) : NullReference();
    return MakeObject("GUIStyleState", {{"m_Background", MakeReference("Texture2D", background)},
                                        {"m_TextColor", MakeColor(state.text, state.text, state.text, 1.0f)}});
}

std::vector<ScriptField> StyleFields(const SkinStyle& style)
{
    // Parallel to SkinStyle::states: entry i names the field for state i, so index 4 is
    // "m_OnNormal". Reordering either side alone would store pictures under the wrong states.
    static const char* const kStateFields[8] = {"m_Normal",   "m_Hover",   "m_Active",   "m_Focused",
                                                "m_OnNormal", "m_OnHover", "m_OnActive", "m_OnFocused"};
    std::vector<ScriptField> fields;
    fields.push_back({"m_Name", MakeString(style.name)});
    for (int i = 0; i < 8; ++i)
        fields.push_back({kStateFields[i], StateValue(style.states[i])});
    fields.push_back({"m_Border", OffsetsValue(style.border)});
    fields.push_back({"m_Padding", OffsetsValue(style.padding)});
    fields.push_back({"m_Margin", OffsetsValue(style.margin)});
    fields.push_back({"m_Overflow", OffsetsValue(style.overflow)});
    // No style names a font of its own; the one font reference is the skin's, set in
    // GameSkinFields.
    fields.push_back({"m_Font", MakeReference("Font", NullReference())});
    fields.push_back({"m_ImagePosition", MakeInt(style.imagePosition)});
    fields.push_back({"m_Alignment", MakeInt(style.alignment)});
    fields.push_back({"m_WordWrap", MakeBool(style.wordWrap)});
    fields.push_back({"m_TextClipping", MakeInt(style.clipping)});
    fields.push_back({"m_ContentOffset", MakeVector2(0.0f, style.contentOffsetY)});
    fields.push_back({"m_ClipOffset", MakeVector2(0.0f, 0.0f)});
    fields.push_back({"m_FixedWidth", MakeFloat(style.fixedWidth)});
    fields.push_back({"m_FixedHeight", MakeFloat(style.fixedHeight)});
    fields.push_back({"m_FontSize", MakeInt(0)});
    fields.push_back({"m_FontStyle", MakeInt(0)});
    return fields;
}

// The skin's whole field tree, in the order it is stored: the font, one nested object per table
// entry, the custom styles and the settings. The result goes straight to the behaviour writer,
// which makes both the bytes and the type tree from it.
std::vector<ScriptField> GameSkinFields()
{
    std::vector<ScriptField> fields;
    fields.push_back({"m_Font", MakeReference("Font", StoredReference(0, kBuiltinFontLocalID))});
    for (const SkinStyle& style : GameSkinStyles())
        fields.push_back({style.field, MakeObject("GUIStyle", StyleFields(style))});
    // The array has no elements. The style built here is there just to describe the fields an
    // element would have, so that the element type is known even though the list is empty.
    fields.push_back({"m_CustomStyles", MakeObjectArray("GUIStyle", StyleFields(Style("", "")), {})});
    fields.push_back({"m_Settings", MakeObject("GUISettings", {{"m_DoubleClickSelectsWord", MakeBool(true)},
                                                               {"m_TripleClickSelectsLine", MakeBool(true)},
                                                               {"m_CursorColor", MakeColor(1, 1, 1, 1)},
                                                               {"m_CursorFlashSpeed", MakeFloat(-1.0f)},
                                                               {"m_SelectionColor", MakeColor(0.5f, 0.5f, 1, 1)}})});
    return fields;
}

// Returns a new texture that the caller has to destroy, or null after reporting the failure and
// discarding the unfinished object.
Texture2D* DrawPicture(const GameSkinPicture& picture)
{
    Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
    if (texture == nullptr || !texture->InitTexture(picture.width, picture.height, kTexFormatRGBA32))
    {
        ErrorString(std::string("The skin picture \"") + picture.resourceName + "\" could not be made");
        DeleteObject(texture);
        return nullptr;
    }
    std::string name = picture.resourceName;
    // Leaves the bare picture name: "GameSkin/button on.png" becomes "button on.png" here and
    // "button on" in the next step. Without a slash, npos + 1 wraps to 0 and the whole name is
    // kept; without a dot, the substring runs to the end.
    name = name.substr(name.find('/') + 1);
    texture->SetName(name.substr(0, name.rfind('.')).c_str());
    uint8_t* texels = texture->GetRawImageData();
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
        {
            const ColorRGBA32 c = ComputeGameSkinPixel(picture, x, y);
            // Rows are stored one after another at 4 bytes per pixel. In a 16-wide picture, pixel
            // (3, 2) starts at byte 4 * (2 * 16 + 3) = 140. The red, green, blue, alpha order of
            // the writes below has to agree with the RGBA32 format requested above.
            uint8_t* texel = texels + 4 * (y * picture.width + x);
            texel[0] = c.r;
            texel[1] = c.g;
            texel[2] = c.b;
            texel[3] = c.a;
        }
    // Nine-sliced by the styles: clamped, and sampled texel by texel so the edges stay sharp.
    texture->GetSettings().m_WrapMode = kTexWrapClamp;
    texture->GetSettings().m_FilterMode = kTexFilterNearest;
    return texture;
}
} // namespace

const std::vector<GameSkinPicture>& GetGameSkinPictures()
{
    const ColorRGBA32 buttonEdge = Grey(20, 255);
    const ColorRGBA32 toggleEdge = Grey(15, 255);
    // Built on the first call and shared from then on, so the returned reference stays valid for
    // the rest of the program. AddTo walks this list twice and depends on its order being the same
    // both times.
    static const std::vector<GameSkinPicture> pictures = {
        {"GameSkin/box.png", kBox, 16, 16, Grey(26, 150), Grey(90, 200), 1, false},
        {"GameSkin/button active.png", kButtonActive, 16, 16, Grey(40, 230), buttonEdge, 1, false},
        {"GameSkin/button hover.png", kButtonHover, 16, 16, Grey(90, 230), buttonEdge, 1, false},
        {"GameSkin/button on hover.png", kButtonOnHover, 16, 16, ColorRGBA32(80, 100, 135, 230), buttonEdge, 1, false},
        {"GameSkin/button on.png", kButtonOn, 16, 16, ColorRGBA32(60, 80, 110, 230), buttonEdge, 1, false},
        {"GameSkin/button.png", kButton, 16, 16, Grey(70, 230), buttonEdge, 1, false},
        {"GameSkin/horizontal scrollbar thumb.png", kHorizontalScrollbarThumb, 16, 13, Grey(110, 255), Grey(40, 255), 1,
         false},
        {"GameSkin/horizontal scrollbar.png", kHorizontalScrollbar, 16, 15, Grey(25, 200), Grey(60, 200), 1, false},
        {"GameSkin/horizontalslider.png", kHorizontalSlider, 12, 12, Grey(30, 200), Grey(80, 220), 1, false},
        {"GameSkin/slider thumb active.png", kSliderThumbActive, 12, 12, Grey(120, 255), Grey(40, 255), 1, false},
        {"GameSkin/slider thumb.png", kSliderThumb, 12, 12, Grey(150, 255), Grey(40, 255), 1, false},
        {"GameSkin/slidert humb hover.png", kSliderThumbHover, 12, 12, Grey(180, 255), Grey(40, 255), 1, false},
        {"GameSkin/toggle active.png", kToggleActive, 14, 14, Grey(30, 255), toggleEdge, 1, false},
        {"GameSkin/toggle hover.png", kToggleHover, 14, 14, Grey(75, 255), toggleEdge, 1, false},
        {"GameSkin/toggle on hover.png", kToggleOnHover, 14, 14, Grey(75, 255), toggleEdge, 1, true},
        {"GameSkin/toggle on.png", kToggleOn, 14, 14, Grey(50, 255), toggleEdge, 1, true},
        {"GameSkin/toggle on active.png", kToggleOnActive, 14, 14, Grey(30, 255), toggleEdge, 1, true},
        {"GameSkin/toggle.png", kToggle, 14, 14, Grey(50, 255), toggleEdge, 1, false},
        {"GameSkin/vertical scrollbar thumb.png", kVerticalScrollbarThumb, 13, 16, Grey(110, 255), Grey(40, 255), 1,
         false},
        {"GameSkin/vertical scrollbar.png", kVerticalScrollbar, 15, 16, Grey(25, 200), Grey(60, 200), 1, false},
        {"GameSkin/verticalslider.png", kVerticalSlider, 12, 12, Grey(30, 200), Grey(80, 220), 1, false},
        {"GameSkin/window on.png", kWindowOn, 32, 32, Grey(40, 240), ColorRGBA32(150, 170, 200, 255), 2, false},
        {"GameSkin/window.png", kWindow, 32, 32, Grey(40, 240), Grey(100, 255), 2, false},
        {"GameSkin/textfield.png", kTextField, 12, 12, Grey(20, 230), Grey(110, 255), 1, false},
        {"GameSkin/textfield on.png", kTextFieldOn, 12, 12, Grey(20, 230), ColorRGBA32(170, 200, 255, 255), 1, false},
        {"GameSkin/textfield hover.png", kTextFieldHover, 12, 12, Grey(20, 230), Grey(150, 255), 1, false},
    };
    return pictures;
}

// Tests run from the most specific to the most general, and their order matters: a corner pixel
// also lies within the edge, so the corner has to be ruled out first. The coordinates are expected
// to be inside the picture and are not checked.
ColorRGBA32 ComputeGameSkinPixel(const GameSkinPicture& picture, int x, int y)
{
    const bool left = x == 0;
    const bool right = x == picture.width - 1;
    const bool top = y == 0;
    const bool bottom = y == picture.height - 1;
    // Just one pixel is cut at each corner, whatever the edge width. On a window with an edge of
    // 2, (0, 0) is transparent while (1, 1) still has the edge colour.
    if ((left || right) && (top || bottom))
        return ColorRGBA32(0, 0, 0, 0);
    const int e = picture.edgeWidth;
    // With an edge of 1 on a 16-wide picture this takes columns 0 and 15; with an edge of 2 on a
    // 32-wide one, columns 0, 1, 30 and 31.
    if (x < e || y < e || x >= picture.width - e || y >= picture.height - e)
        return picture.edge;
    // Multiplying by 4 keeps the quarter and three-quarter limits exact where dividing would
    // round. For a width of 14 the tests are 4x >= 14 and 4x < 42, so the mark covers columns 4 to
    // 10, and the same rows.
    if (picture.hasMark && 4 * x >= picture.width && 4 * x < 3 * picture.width && 4 * y >= picture.height &&
        4 * y < 3 * picture.height)
        return ColorRGBA32(220, 220, 220, 255);
    return picture.fill;
}

// The textures and scripts made in AddTo belong to this writer, not to the resources file they are
// added to.
GameSkinWriter::~GameSkinWriter()
{
    DeleteObject(m_TerrainScript);
    DeleteObject(m_Script);
    for (Texture2D* picture : m_Pictures)
        DeleteObject(picture);
}

bool GameSkinWriter::AddTo(SerializedFileWriter& resourcesFile)
{
    if (m_Pictures.empty())
    {
        for (const GameSkinPicture& picture : GetGameSkinPictures())
        {
            Texture2D* texture = DrawPicture(picture);
            if (texture == nullptr)
                return false;
            m_Pictures.push_back(texture);
        }
    }
    if (m_Script == nullptr)
    {
        m_Script = static_cast<MonoScript*>(CreateObjectOfClass(ClassID::MonoScript));
        if (m_Script == nullptr)
        {
            ErrorString("The built-in skin needs the script class");
            return false;
        }
        // The object's own name comes first; the class, namespace and assembly names after it are
        // what identify the managed class this script stands for.
        m_Script->SetName("GUISkin");
        m_Script->SetClassName("GUISkin");
        m_Script->SetNameSpace("QuarnEngine");
        m_Script->SetAssemblyName("QuarnEngine.dll");
    }
    const std::vector<GameSkinPicture>& pictures = GetGameSkinPictures();
    for (size_t i = 0; i < pictures.size(); ++i)
    {
        // The textures were pushed in the order of this same list, so index i pairs each one with
        // its own local ID.
        if (!resourcesFile.AddObject(*m_Pictures[i], pictures[i].localID))
            return false;
    }
    // The skin's envelope below refers to its script by this ID, so the script has to be stored
    // under the same constant.
    if (!resourcesFile.AddObject(*m_Script, kGUISkinScriptLocalID))
        return false;
    if (m_TerrainScript == nullptr)
    {
        m_TerrainScript = static_cast<MonoScript*>(CreateObjectOfClass(ClassID::MonoScript));
        if (m_TerrainScript == nullptr)
            return false;
        m_TerrainScript->SetName("Terrain");
        m_TerrainScript->SetClassName("Terrain");
        m_TerrainScript->SetNameSpace("QuarnEngine");
        m_TerrainScript->SetAssemblyName("QuarnEngine.dll");
    }
    if (!resourcesFile.AddObject(*m_TerrainScript, kTerrainScriptLocalID))
        return false;

    // References inside the resources file are stored as they are: (0, local ID).
    ScriptBehaviourWriter writer([](const SceneObjectReference& reference, FileReference& stored) {
        // The skin makes its object references with StoredReference, such as (0, 11006) for the
        // button picture, and those pass through unchanged. Any other kind is refused, as there is
        // no scene here in which to look an object up.
        if (reference.target != SceneObjectReference::kStored)
            return false;
        stored.fileID = reference.fileID;
        stored.pathID = reference.pathID;
        return true;
    });
    ScriptBehaviourEnvelope envelope;
    envelope.enabled = true;
    envelope.script.pathID = kGUISkinScriptLocalID;
    envelope.name = "GameSkin";
    std::vector<uint8_t> data;
    TypeTree tree;
    // Fills both outputs from the same fields: `data` with the behaviour's bytes and `tree` with
    // the description of their layout. Neither is of use without the other, so they are stored
    // together below.
    if (!writer.Write(envelope, GameSkinFields(), data, tree))
        return false;
    // The object is added as raw bytes, so its layout is known only through the tree registered
    // under its type ID. This call and the next have to use the same ID.
    resourcesFile.SetTypeTree(kGameSkinTypeID, tree);
    return resourcesFile.AddRawObject(kGameSkinLocalID, ClassID::MonoBehaviour, kGameSkinTypeID, data);
}
