// The managed side of the camera point benchmark: a loop of Camera.WorldToScreenPoint calls as a
// script projecting its objects makes them, and the same projection written as Vector3 arithmetic
// in C# (the camera's axes and the perspective divide), the cost of the math without the call.
// Each loop sums what it gets, so no call can be left out, and returns the sum.

using QuarnEngine;

namespace QuarnCameraBench
{
    public static class PointLoops
    {
        public static float WorldToScreenPoint(Camera camera, int count)
        {
            float sum = 0.0f;
            Vector3 point = new Vector3(0.5f, 0.25f, 4.0f);
            for (int i = 0; i < count; ++i)
            {
                point.x = i * 0.0001f;
                sum += camera.WorldToScreenPoint(point).x;
            }
            return sum;
        }

        // A camera at the origin looking along +z with the given focal scale and screen half-size.
        public static float ManagedProjection(int count)
        {
            float sum = 0.0f;
            Vector3 point = new Vector3(0.5f, 0.25f, 4.0f);
            Vector3 eye = Vector3.zero;
            Vector3 right = Vector3.right;
            Vector3 up = Vector3.up;
            Vector3 forward = Vector3.forward;
            float focal = 1.7320508f;
            float halfWidth = 320.0f;
            float halfHeight = 240.0f;
            for (int i = 0; i < count; ++i)
            {
                point.x = i * 0.0001f;
                Vector3 relative = point - eye;
                float depth = Vector3.Dot(relative, forward);
                float x = Vector3.Dot(relative, right) * focal / depth;
                float y = Vector3.Dot(relative, up) * focal / depth;
                Vector3 screen = new Vector3((x + 1.0f) * halfWidth, (y + 1.0f) * halfHeight, depth);
                sum += screen.x;
            }
            return sum;
        }
    }
}
