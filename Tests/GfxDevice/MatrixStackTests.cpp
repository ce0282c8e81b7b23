/*
 * Exercises push, pop and depth on matrix stacks, both local ones and the three global ones. The
 * pushed translations differ in x, so the x read after a pop tells which saved matrix came back. A
 * captured log shows whether the stack refused an operation.
 */
#include "Runtime/Graphics/MatrixStack/MatrixStack.h"

#include <gtest/gtest.h>

#include "Tests/TestSupport/LogCapture.h"

namespace
{
Matrix4x4f Translation(float x)
{
    Matrix4x4f matrix;
    matrix.SetTranslate(Vector3f(x, 0, 0));
    return matrix;
}

TEST(MatrixStackTest, AFreshStackHoldsIdentityAndPopsNothing)
{
    LogCapture log;
    MatrixStack stack;
    EXPECT_EQ(1, stack.GetDepth());
    EXPECT_TRUE(stack.GetMatrix().IsIdentity());

    stack.Pop();
    EXPECT_EQ(1, log.CountOf("Matrix stack empty"));
    EXPECT_EQ(1, stack.GetDepth());
    EXPECT_TRUE(stack.GetMatrix().IsIdentity());
}

TEST(MatrixStackTest, PushedMatricesComeBackInReverseOrder)
{
    LogCapture log;
    MatrixStack stack;
    // A pop makes the matrix saved by the latest push current, so after 1, 2, 3 the first pop
    // yields 3 and the third yields 1 at depth 1.
    stack.Push(Translation(1));
    stack.Push(Translation(2));
    stack.Push(Translation(3));
    stack.Pop();
    EXPECT_EQ(3.0f, stack.GetMatrix().GetPosition().x);
    stack.Pop();
    EXPECT_EQ(2.0f, stack.GetMatrix().GetPosition().x);
    stack.Pop();
    EXPECT_EQ(1.0f, stack.GetMatrix().GetPosition().x);
    EXPECT_EQ(1, stack.GetDepth());
    EXPECT_TRUE(log.GetEntries().empty());
}

TEST(MatrixStackTest, TheSixteenthPushIsRefusedAndTheSavedMatricesSurvive)
{
    LogCapture log;
    MatrixStack stack;
    for (int i = 1; i <= 15; ++i)
        stack.Push(Translation(static_cast<float>(i)));
    EXPECT_TRUE(log.GetEntries().empty());
    EXPECT_EQ(16, stack.GetDepth());

    // A fresh stack has depth 1, so 15 pushes fill it to 16. The first pop below must give 15, not
    // 99.
    stack.Push(Translation(99));
    EXPECT_EQ(1, log.CountOf("Matrix stack full depth reached"));
    EXPECT_EQ(16, stack.GetDepth());

    for (int i = 15; i >= 1; --i)
    {
        stack.Pop();
        EXPECT_EQ(static_cast<float>(i), stack.GetMatrix().GetPosition().x);
    }
    stack.Pop();
    EXPECT_EQ(1, log.CountOf("Matrix stack empty"));
}

TEST(MatrixStackTest, TheThreeGlobalStacksAreSeparateAndStartEmpty)
{
    MatrixStack& world = GetWorldMatrixStack();
    MatrixStack& view = GetViewMatrixStack();
    MatrixStack& projection = GetProjectionMatrixStack();
    EXPECT_NE(&world, &view);
    EXPECT_NE(&view, &projection);
    EXPECT_EQ(1, world.GetDepth());
    EXPECT_TRUE(projection.GetMatrix().IsIdentity());

    world.Push(Translation(5));
    EXPECT_EQ(2, world.GetDepth());
    EXPECT_EQ(1, view.GetDepth());
    // The stack is global, so the push is undone to leave it at depth 1.
    world.Pop();
}
} // namespace
