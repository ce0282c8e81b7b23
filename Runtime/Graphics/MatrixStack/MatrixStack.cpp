/*
 * Saves and restores matrices on three shared stacks: a push fills the current entry before
 * stepping up, so it takes a pop to read that matrix back.
 */
#include "Runtime/Graphics/MatrixStack/MatrixStack.h"

#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StaticInitOrder.h"

MatrixStack::MatrixStack() : m_Depth(1)
{
    // Not Matrix4x4f::identity: the stacks are built before that constant exists.
    m_Matrices[0].SetIdentity();
}

void MatrixStack::Push(const Matrix4x4f& matrix)
{
    if (m_Depth >= kMaxDepth)
    {
        ErrorString("Matrix stack full depth reached");
        return;
    }
    // On a fresh stack this fills entry 0 and the depth becomes 2.
    m_Matrices[m_Depth - 1] = matrix;
    ++m_Depth;
}

void MatrixStack::Pop()
{
    if (m_Depth < 2)
    {
        ErrorString("Matrix stack empty");
        return;
    }
    --m_Depth;
}

namespace
{
struct GlobalMatrixStacks
{
    MatrixStack world;
    MatrixStack view;
    MatrixStack projection;

    // Members are constructed before this body runs, so the record is made once all three stacks
    // exist.
    GlobalMatrixStacks() { RecordStaticInit(kStaticInitMatrixStacks); }
};

QUARN_STATIC_INIT(kStaticInitMatrixStacks) GlobalMatrixStacks s_MatrixStacks;
} // namespace

MatrixStack& GetWorldMatrixStack()
{
    return s_MatrixStacks.world;
}

MatrixStack& GetViewMatrixStack()
{
    return s_MatrixStacks.view;
}

MatrixStack& GetProjectionMatrixStack()
{
    return s_MatrixStacks.projection;
}
