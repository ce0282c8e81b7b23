using System.Runtime.InteropServices;

namespace QuarnEngine
{
    // The cloth components. Cloth is the common part of the free and the skinned cloth; its
    // enabled switch is its own, since the engine's cloth is a behaviour that scripts reach as a
    // component.
    public partial class Cloth : Component
    {
    }

    public sealed partial class InteractiveCloth : Cloth
    {
        public void AddForceAtPosition(Vector3 force, Vector3 position, float radius)
        {
            AddForceAtPosition(force, position, radius, ForceMode.Force);
        }

        public void AttachToCollider(Collider collider, bool tearable)
        {
            AttachToCollider(collider, tearable, false);
        }

        public void AttachToCollider(Collider collider)
        {
            AttachToCollider(collider, false, false);
        }
    }

    public sealed partial class SkinnedCloth : Cloth
    {
    }

    // Draws a cloth's simulated mesh.
    public sealed partial class ClothRenderer : Renderer
    {
    }

    // How far each vertex of a skinned cloth may leave its skinned position, and the sphere that
    // keeps it off the body. Laid out as the engine keeps its per-vertex record (four floats), so
    // whole arrays are copied between the two.
    [StructLayout(LayoutKind.Sequential)]
    public struct ClothSkinningCoefficient
    {
        public float maxDistance;
        public float maxDistanceBias;
        public float collisionSphereRadius;
        public float collisionSphereDistance;
    }
}
