#pragma once

// A fixed-depth stack of matrices: what GL.PushMatrix saves and GL.PopMatrix restores. Entry 0
// starts as identity; at most 15 matrices can be saved above it. Overflow and underflow are
// logged and change nothing, so a script's unbalanced push or pop cannot corrupt the stack.

#include "Runtime/Math/Matrix4x4.h"

class MatrixStack
{
public:
    enum
    {
        kMaxDepth = 16
    };

    MatrixStack();

    // Stores the matrix as the current entry and moves up one; at depth 16 logs
    // "Matrix stack full depth reached".
    void Push(const Matrix4x4f& matrix);
    // Moves down one; below depth 2 logs "Matrix stack empty".
    void Pop();
    // The entry at depth − 1: identity on a fresh stack, and m after Push(m), Pop().
    const Matrix4x4f& GetMatrix() const { return m_Matrices[m_Depth - 1]; }
    int GetDepth() const { return m_Depth; }

private:
    Matrix4x4f m_Matrices[kMaxDepth];
    int m_Depth;
};

// The three process-wide stacks of the world, view and projection matrices. Main thread only.
MatrixStack& GetWorldMatrixStack();
MatrixStack& GetViewMatrixStack();
MatrixStack& GetProjectionMatrixStack();
