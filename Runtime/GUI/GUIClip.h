#pragma once

// The immediate-mode GUI's coordinates and clipping. GUI coordinates are window pixels from the
// top left with y growing downward; script code opens the clip once per OnGUI call (Begin), pushes
// a rectangle for every group or scroll view and pops it again. Each entry knows where its
// rectangle lies on the screen (already cut to its parent's) and how its contents are scrolled;
// from the top entry come the event's local mouse position and movement, whether the mouse is
// inside, the visible rectangle in local coordinates and, on repaint, the device matrices that
// put local coordinates in their place on the screen under the user matrix (GUI.matrix). Pixels
// outside the clip are cut by the GUI shaders through a 16 × 16 clip texture whose matrix maps
// the visible rectangle onto its opaque centre.
//
// Main thread only.

#include <vector>

#include "Runtime/Input/GUIInputEvent.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

struct GUIClipEntry
{
    // Absolute, before the matrix, cut to the parent's.
    Rectf rect;
    // Where the contents lie relative to the rect (negative when the group starts outside its
    // parent's clip).
    Vector2f scrollOffset;
    // The scroll offsets down the stack, summed.
    Vector2f globalScrollOffset;
    // Subtracted from the rect when it becomes device matrices.
    Vector2f renderOffset;
};

class GUIClip
{
public:
    // The root entry (40000 pixels wide around the window) under the absolute GUI scroll; the
    // matrix back to identity; the mouse from the event.
    void Begin(GUIInputEvent& event, int type);
    // Removes the root again; an unbalanced stack is reported unless the event was ignored (11) or
    // used (12).
    void End(int type);
    // After script code threw: the stack emptied, nothing reported.
    void EndThroughException() { m_Stack.clear(); }
    void Push(GUIInputEvent& event, int type, const Rectf& screenRect, const Vector2f& scrollOffset,
              const Vector2f& renderOffset, bool resetOffset);
    // Never below the root.
    void Pop(GUIInputEvent& event, int type);
    // The top entry applied again (nothing with an empty stack).
    void Reapply(GUIInputEvent& event, int type);
    // A matrix without an inverse is refused with an error and the previous one kept.
    void SetMatrix(GUIInputEvent& event, int type, const Matrix4x4f& matrix);
    const Matrix4x4f& GetMatrix() const { return m_Matrix; }

    // A zero rect with an empty stack.
    Rectf GetTopmostRect() const;
    const Rectf& GetVisibleRect() const { return m_VisibleRect; }
    bool GetEnabled() const { return m_Enabled; }
    void SetEnabled(bool enabled) { m_Enabled = enabled; }
    const Vector2f& GetAbsoluteMousePosition() const { return m_AbsoluteMousePosition; }
    void SetAbsoluteMousePosition(const Vector2f& position) { m_AbsoluteMousePosition = position; }
    void SetAbsoluteGUIScroll(const Vector2f& scroll) { m_AbsoluteGUIScroll = scroll; }
    size_t GetStackSize() const { return m_Stack.size(); }
    const GUIClipEntry* GetTopEntry() const { return m_Stack.empty() ? nullptr : &m_Stack.back(); }

    // Absolute to local and back against the top entry; zeros with an empty stack. Points go
    // through the matrix (its inverse for Clip); rects do not, and Clip of a rect subtracts the
    // global scroll offset where the others use the entry's own.
    Vector2f Clip(const Vector2f& absolute) const;
    Vector2f Unclip(const Vector2f& local) const;
    Rectf Clip(const Rectf& absolute) const;
    Rectf Unclip(const Rectf& local) const;

private:
    void Apply(const GUIClipEntry& entry, GUIInputEvent& event, int type);
    void SetUpDevice(const GUIClipEntry& entry);

    std::vector<GUIClipEntry> m_Stack;
    Matrix4x4f m_Matrix = Matrix4x4f::identity;
    Matrix4x4f m_InverseMatrix = Matrix4x4f::identity;
    Vector2f m_AbsoluteMousePosition;
    Vector2f m_PreviousAbsoluteMousePosition;
    Vector2f m_AbsoluteGUIScroll;
    Rectf m_VisibleRect;
    bool m_Enabled = false;
};

GUIClip& GetGUIClip();

// Remembers the rect as the current GUI clip rect and points the clip texture's matrix at it, so
// that the rect covers the texture's opaque centre. A rect without area (a child wholly outside
// its parent), or one that is not finite, hides everything: every point maps to the transparent
// border, with a finite matrix.
void SetGUIClipRect(const Rectf& rect);
const Rectf& GetGUIClipRect();
// The clip texture and its global property "_GUIClipTexture", made once (needs the device and the
// shader layer).
void InitializeGUIClipTexture();
