// The managed side of the physics binding benchmark: a loop of Physics.Raycast calls as a script
// probing its world makes them, and a frame's worth of Rigidbody.AddForce calls, one per body.
// Each loop sums what it gets, so no call can be left out.

using QuarnEngine;

namespace QuarnPhysicsBench
{
    public static class PhysicsLoops
    {
        // Rays straight down onto the grid of boxes, walking along it; the hit distances summed.
        public static float Raycasts(int count, int columns)
        {
            float sum = 0.0f;
            RaycastHit hit;
            Vector3 down = Vector3.down;
            for (int i = 0; i < count; ++i)
            {
                Vector3 origin = new Vector3((i % columns) * 2.0f, 10.0f, ((i / columns) % columns) * 2.0f);
                if (Physics.Raycast(origin, down, out hit, 100.0f))
                    sum += hit.distance;
            }
            return sum;
        }

        public static int AddForces(Rigidbody[] bodies)
        {
            Vector3 push = new Vector3(0.0f, 1.0f, 0.0f);
            for (int i = 0; i < bodies.Length; ++i)
                bodies[i].AddForce(push, ForceMode.Force);
            return bodies.Length;
        }
    }
}
