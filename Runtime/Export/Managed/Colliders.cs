namespace QuarnEngine
{
    public partial class Collider
    {
        // The ray against this collider alone; the hit's collider is this collider.
        public bool Raycast(Ray ray, out RaycastHit hitInfo, float distance)
        {
            return INTERNAL_CALL_Internal_Raycast(this, ref ray, out hitInfo, distance);
        }
    }

    public sealed partial class BoxCollider : Collider
    {
    }

    public sealed partial class SphereCollider : Collider
    {
    }

    public sealed partial class MeshCollider : Collider
    {
    }

    public sealed partial class CapsuleCollider : Collider
    {
    }
}
