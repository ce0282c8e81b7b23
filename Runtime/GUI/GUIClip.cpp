/*
 * Keeps a stack of nested GUI clip rectangles and fits the input event and the device to the
 * topmost one. Begin saves the absolute mouse position and lays down a huge root clip, Push and
 * Pop nest inside it, and End takes the root off again. Each change of the stack top or of the GUI
 * matrix goes through Apply, which rewrites the event's mouse position and, on repaint, sets the
 * projection. The cutting itself is done with a small alpha texture: SetGUIClipRect stores the
 * rectangle and maps it onto the texture that InitializeGUIClipTexture creates.
 */
#include "Runtime/GUI/GUIClip.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "External/korvex/Library/FastPropertyName.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/TexEnv.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/RenderSetupUtility.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The root clip reaches from -10000 to 30000 on both axes, large enough not to cut anything on an
// ordinary screen.
const float kGUIClipRootOrigin = -10000.0f;
const float kGUIClipRootSize = 40000.0f;
const int kGUIClipTextureSize = 16;
const int32_t kScrollWheelEventType = 6;
const int32_t kIgnoreEventType = 11;
const int32_t kUsedEventType = 12;

Rectf s_GUIClipRect;
// Held as an instance ID rather than a pointer, so InitializeGUIClipTexture can notice that the
// texture was destroyed and make a new one.
int s_GUIClipTexture = 0;

float RoundGUIClip(float value)
{
    // Halves go up on both sides of zero (2.5 gives 3, -2.5 gives -2), so snapping does not change
    // direction at the origin.
    return std::floor(value + 0.5f);
}

// The matrix applied to (x, y, 0, 1) with the w divide.
Vector2f TransformGUIPoint(const Matrix4x4f& matrix, float x, float y)
{
    Vector3f out;
    matrix.PerspectiveMultiplyPoint3(Vector3f(x, y, 0.0f), out);
    return Vector2f(out.x, out.y);
}

bool IsFiniteMatrix(const Matrix4x4f& matrix)
{
    for (float value : matrix.m_Data)
        if (!std::isfinite(value))
            return false;
    return true;
}
} // namespace

GUIClip& GetGUIClip()
{
    static GUIClip clip;
    return clip;
}

void GUIClip::Begin(GUIInputEvent& event, int type)
{
    // The event must still hold absolute coordinates here, because Apply overwrites them below.
    // Later clips start from these saved values.
    m_AbsoluteMousePosition = Vector2f(event.mousePosition[0], event.mousePosition[1]);
    m_PreviousAbsoluteMousePosition =
        Vector2f(event.mousePosition[0] - event.delta[0], event.mousePosition[1] - event.delta[1]);
    m_Stack.clear();
    m_Matrix.SetIdentity();
    m_InverseMatrix.SetIdentity();
    GUIClipEntry root;
    root.rect = Rectf(kGUIClipRootOrigin, kGUIClipRootOrigin, kGUIClipRootSize, kGUIClipRootSize);
    // Cancels the root's far-off origin: without GUI scroll it is 10000, so a child placed at 20
    // lands at -10000 + 10000 + 20 = 20.
    root.scrollOffset = Vector2f(m_AbsoluteGUIScroll.x - kGUIClipRootOrigin, m_AbsoluteGUIScroll.y - kGUIClipRootOrigin);
    root.globalScrollOffset = m_AbsoluteGUIScroll;
    m_Stack.push_back(root);
    Apply(m_Stack.back(), event, type);
}

// A balanced event leaves just the root. Ignored and used events are let off the report. One entry
// is removed whatever the count, and any left over stay until the next Begin clears the stack.
void GUIClip::End(int type)
{
    const size_t count = m_Stack.size();
    if (count != 1 && type != kIgnoreEventType && type != kUsedEventType)
    {
        const char* what = count < 2 ? "popping more GUIClips than you are pushing"
                                     : "pushing more GUIClips than you are popping";
        ErrorString(std::string("GUI Error: You are ") + what + ". Make sure they are balanced (type:" +
                    std::to_string(type) + ")");
    }
    if (!m_Stack.empty())
        m_Stack.pop_back();
}

void GUIClip::Push(GUIInputEvent& event, int type, const Rectf& screenRect, const Vector2f& scrollOffset,
                   const Vector2f& renderOffset, bool resetOffset)
{
    if (m_Stack.empty())
    {
        ErrorString("GUIClip pushing empty stack not allowed.");
        return;
    }
    // A reference into the vector, so everything needed from the parent is read before push_back,
    // which may move the entries.
    const GUIClipEntry& parent = m_Stack.back();
    Vector2f scroll = scrollOffset;
    // The rectangle is given relative to the parent's contents; adding the parent's clip origin
    // and scroll puts it in the space the stack's rectangles share.
    float x0 = screenRect.x + parent.rect.x + parent.scrollOffset.x;
    float x1 = screenRect.x + screenRect.width + parent.rect.x + parent.scrollOffset.x;
    float y0 = screenRect.y + parent.rect.y + parent.scrollOffset.y;
    float y1 = screenRect.y + screenRect.height + parent.rect.y + parent.scrollOffset.y;
    // A start before the parent's clip moves to it; the contents keep their place through the
    // scroll offset.
    if (parent.rect.x > x0)
    {
        // With the parent at 100 and a child from 80 to 130, the clip becomes 100 to 130 and the
        // scroll -20, so content zero is still at 80.
        scroll.x += x0 - parent.rect.x;
        x0 = parent.rect.x;
    }
    if (parent.rect.y > y0)
    {
        scroll.y += y0 - parent.rect.y;
        y0 = parent.rect.y;
    }
    // Cutting the far side does not move the content's zero point, so the scroll offset needs no
    // correction.
    x1 = std::min(x1, parent.rect.x + parent.rect.width);
    y1 = std::min(y1, parent.rect.y + parent.rect.height);
    // A child wholly outside gets size zero instead of a negative one: 250 to 300 in a parent
    // ending at 200 gives x1 = 200, raised to 250.
    x1 = std::max(x1, x0);
    y1 = std::max(y1, y0);

    GUIClipEntry entry;
    entry.rect = Rectf(x0, y0, x1 - x0, y1 - y0);
    entry.scrollOffset = scroll;
    entry.globalScrollOffset =
        Vector2f(parent.globalScrollOffset.x + scroll.x, parent.globalScrollOffset.y + scroll.y);
    // SetUpDevice subtracts the render offset from the clip origin. A reset measures from this
    // clip's own content origin; otherwise the child goes on using its parent's.
    entry.renderOffset = resetOffset ? Vector2f(x0 + scroll.x + renderOffset.x, y0 + scroll.y + renderOffset.y)
                                     : parent.renderOffset;
    m_Stack.push_back(entry);
    Apply(m_Stack.back(), event, type);
}

void GUIClip::Pop(GUIInputEvent& event, int type)
{
    // The root cannot be popped here; End does that.
    if (m_Stack.size() < 2)
    {
        ErrorString("Invalid GUIClip stack popping");
        return;
    }
    m_Stack.pop_back();
    Apply(m_Stack.back(), event, type);
}

// Starts from the saved absolute positions, not from the event's current ones, so repeated calls
// do not add up.
void GUIClip::Reapply(GUIInputEvent& event, int type)
{
    if (!m_Stack.empty())
        Apply(m_Stack.back(), event, type);
}

void GUIClip::SetMatrix(GUIInputEvent& event, int type, const Matrix4x4f& matrix)
{
    // A matrix that is not finite has no usable inverse either.
    Matrix4x4f inverse;
    // Everything is checked before anything is stored, so a rejected matrix leaves the old matrix
    // and its matching inverse in force. The inverse is checked too, as a tiny scale can make it
    // overflow.
    if (!IsFiniteMatrix(matrix) || !InvertMatrix4x4General(matrix, inverse) || !IsFiniteMatrix(inverse))
    {
        ErrorString("Ignoring invalid matrix assinged to GUI.matrix - the matrix needs to be invertible. Did you "
                    "scale by 0 on Z-axis?");
        return;
    }
    m_Matrix = matrix;
    m_InverseMatrix = inverse;
    if (!m_Stack.empty())
        Apply(m_Stack.back(), event, type);
}

Rectf GUIClip::GetTopmostRect() const
{
    return m_Stack.empty() ? Rectf() : m_Stack.back().rect;
}

Vector2f GUIClip::Clip(const Vector2f& absolute) const
{
    if (m_Stack.empty())
        return Vector2f();
    const GUIClipEntry& top = m_Stack.back();
    // The GUI matrix is undone first, then the scroll and clip origin come off. With an identity
    // matrix, a clip at 100 and a scroll of -20, an absolute x of 90 becomes 90 + 20 - 100 = 10.
    const Vector2f q = TransformGUIPoint(m_InverseMatrix, absolute.x, absolute.y);
    return Vector2f(q.x - top.scrollOffset.x - top.rect.x, q.y - top.scrollOffset.y - top.rect.y);
}

Vector2f GUIClip::Unclip(const Vector2f& local) const
{
    if (m_Stack.empty())
        return Vector2f();
    const GUIClipEntry& top = m_Stack.back();
    const Vector2f q = TransformGUIPoint(m_Matrix, local.x, local.y);
    return Vector2f(q.x + top.scrollOffset.x + top.rect.x, q.y + top.scrollOffset.y + top.rect.y);
}

Rectf GUIClip::Clip(const Rectf& absolute) const
{
    if (m_Stack.empty())
        return Rectf();
    const GUIClipEntry& top = m_Stack.back();
    return Rectf(absolute.x - top.globalScrollOffset.x - top.rect.x, absolute.y - top.globalScrollOffset.y - top.rect.y,
                 absolute.width, absolute.height);
}

Rectf GUIClip::Unclip(const Rectf& local) const
{
    if (m_Stack.empty())
        return Rectf();
    const GUIClipEntry& top = m_Stack.back();
    return Rectf(local.x + top.scrollOffset.x + top.rect.x, local.y + top.scrollOffset.y + top.rect.y, local.width,
                 local.height);
}

// The entry has to be the top of the stack, because Clip reads the top itself.
void GUIClip::Apply(const GUIClipEntry& entry, GUIInputEvent& event, int type)
{
    const Vector2f mouse = Clip(m_AbsoluteMousePosition);
    event.mousePosition[0] = mouse.x;
    event.mousePosition[1] = mouse.y;
    const Vector2f inside = TransformGUIPoint(m_InverseMatrix, m_AbsoluteMousePosition.x, m_AbsoluteMousePosition.y);
    const Rectf& r = entry.rect;
    // Tested in the space of the stack's rectangles, after undoing just the matrix. The far edges
    // are excluded, so of two clips side by side at most one holds the mouse.
    m_Enabled = r.x <= inside.x && inside.x < r.x + r.width && r.y <= inside.y && inside.y < r.y + r.height;
    // A scroll wheel's delta is its scroll amount, not a movement.
    if (type != kScrollWheelEventType)
    {
        // Both ends of the movement are converted, so the delta follows the matrix: under a scale
        // of 2, a move of 10 becomes 5.
        const Vector2f previous = Clip(m_PreviousAbsoluteMousePosition);
        event.delta[0] = mouse.x - previous.x;
        event.delta[1] = mouse.y - previous.y;
    }
    // The visible part in the contents' own coordinates: a scroll of -20 and a width of 30 show 20
    // to 50.
    m_VisibleRect = Rectf(-entry.scrollOffset.x, -entry.scrollOffset.y, r.width, r.height);
    if (type == GUIInputEvent::kRepaint)
        SetUpDevice(entry);
}

void GUIClip::SetUpDevice(const GUIClipEntry& entry)
{
    const ScreenManager* screen = GetScreenManagerPtr();
    const float screenWidth = screen != nullptr ? static_cast<float>(screen->GetWidth()) : 0.0f;
    const float screenHeight = screen != nullptr ? static_cast<float>(screen->GetHeight()) : 0.0f;
    const float w = RoundGUIClip(std::max(entry.rect.width, 0.0f));
    const float h = RoundGUIClip(std::max(entry.rect.height, 0.0f));
    const float x = RoundGUIClip(entry.rect.x - entry.renderOffset.x);
    const float y = RoundGUIClip(entry.rect.y - entry.renderOffset.y);
    // Without a screen there is nothing to scale to.
    const float sx = screenWidth > 0.0f ? w / screenWidth : 0.0f;
    const float sy = screenHeight > 0.0f ? h / screenHeight : 0.0f;
    const Vector2f t = TransformGUIPoint(m_Matrix, x, y);
    Matrix4x4f clipMatrix;
    clipMatrix.SetTRS(Vector3f(sx * t.x, sy * t.y, 0.0f), Quaternionf::identity(), Vector3f(sx, sy, 1.0f));

    SetViewportFromRect(Rectf(0.0f, 0.0f, screenWidth, screenHeight));
    SetGUIClipRect(m_VisibleRect);

    Vector2f d = TransformGUIPoint(m_Matrix, -entry.scrollOffset.x, -entry.scrollOffset.y);
    d.x *= sx;
    d.y *= sy;
    const float width = RoundGUIClip(entry.rect.width);
    const float height = RoundGUIClip(entry.rect.height);
    Matrix4x4f ortho;
    // Bottom and top are given in swapped order so that y grows downwards on the screen.
    ortho.SetOrtho(d.x, d.x + width, d.y + height, d.y, -1.0f, 100.0f);
    Matrix4x4f placed;
    // A point goes through the GUI matrix, then clipMatrix, then ortho. The clip's width cancels
    // out: on an 800 wide screen, a clip 200 wide scales x = 400 to 100, which is half of 200 and
    // so the screen's centre. The clip therefore sets no scale of its own.
    MatrixProduct4x4(clipMatrix, m_Matrix, placed);
    Matrix4x4f projection;
    MatrixProduct4x4(ortho, placed, projection);
    ApplyHalfTexelOffset(true, projection);
    GfxDevice& device = GetGfxDevice();
    device.SetProjectionMatrix(projection);
    Matrix4x4f identity;
    identity.SetIdentity();
    // All placement is in the projection, so the view must add nothing.
    device.SetViewMatrix(identity);
}

void SetGUIClipRect(const Rectf& rect)
{
    s_GUIClipRect = rect;
    Matrix4x4f matrix;
    matrix.SetIdentity();
    // A NaN size fails the first comparisons; infinities and bad origins need the finite tests.
    const bool visible = rect.width > 0.0f && rect.height > 0.0f && std::isfinite(rect.x) && std::isfinite(rect.y) &&
                         std::isfinite(rect.width) && std::isfinite(rect.height);
    if (visible)
    {
        // Maps the rectangle onto 1/16 to 15/16 of the texture, inside its one texel border. For x
        // = 100 and width 50 the scale is 0.0175 and the offset -1.6875, so 100 gives 0.0625 and
        // 150 gives 0.9375.
        matrix.Get(0, 0) = 0.875f / rect.width;
        matrix.Get(1, 1) = 0.875f / rect.height;
        matrix.Get(0, 3) = 0.0625f - matrix.Get(0, 0) * rect.x;
        matrix.Get(1, 3) = 0.0625f - matrix.Get(1, 1) * rect.y;
    }
    else
    {
        // Every point onto the texture's transparent corner.
        matrix.Get(0, 0) = 0.0f;
        matrix.Get(1, 1) = 0.0f;
    }
    // The third coordinate becomes a constant 1 whatever the point's z.
    matrix.Get(2, 2) = 0.0f;
    matrix.Get(2, 3) = 1.0f;
    GetGfxDevice().GetBuiltinParamValues().SetMatrixParam(kShaderMatGUIClipTextureMatrix, matrix);
}

const Rectf& GetGUIClipRect()
{
    return s_GUIClipRect;
}

// Does nothing while the texture made earlier still exists, so it can be called repeatedly.
void InitializeGUIClipTexture()
{
    if (PPtr<Texture2D>(s_GUIClipTexture).ResolveChecked() != nullptr)
        return;
    Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(ClassID::Texture2D));
    if (texture == nullptr)
        return;
    texture->SetHideFlags(kHideAndDontSaveFlags);
    if (!texture->InitTexture(kGUIClipTextureSize, kGUIClipTextureSize, kTexFormatAlpha8, 0, 1))
    {
        // The half-made texture is deleted and its ID not recorded, so a later call tries again.
        DeleteObject(texture);
        return;
    }
    uint8_t* alpha = texture->GetRawImageData(0);
    for (int y = 0; y < kGUIClipTextureSize; ++y)
        for (int x = 0; x < kGUIClipTextureSize; ++x)
        {
            // One transparent texel on each side leaves 14 of 16 opaque, which is the 0.875 that
            // SetGUIClipRect scales by. Change one and the other must follow.
            const bool border = x == 0 || y == 0 || x == kGUIClipTextureSize - 1 || y == kGUIClipTextureSize - 1;
            alpha[y * kGUIClipTextureSize + x] = border ? 0 : 255;
        }
    // Nearest filtering keeps the cut sharp, and clamping makes points outside the rectangle read
    // the transparent border instead of a repeat of the opaque middle.
    texture->GetSettings().m_FilterMode = kTexFilterNearest;
    texture->GetSettings().m_WrapMode = kTexWrapClamp;
    texture->ApplySettings();
    texture->UpdateImageData();
    s_GUIClipTexture = texture->GetInstanceID();

    PropertySheet* global = GetGlobalProperties();
    if (global == nullptr)
        return;
    const FastPropertyName name("_GUIClipTexture");
    const ShaderTexture record = texture->GetShaderTexture();
    if (TexEnv* env = global->SetTexture(name, &record))
    {
        env->SetMatrixProperty(FastPropertyName("_GUIClipTextureMatrix"));
        // Texture coordinates are generated from eye-space positions, so GUI vertices need none
        // for clipping. This relies on the identity view matrix set in SetUpDevice.
        env->SetTexGen(kTexGenEyeLinear);
    }
}
