namespace QuarnEngine
{
    public sealed partial class Physics
    {
        private Physics()
        {
        }
    }

    // The physics components scripts reach through the game object's shortcuts; their own members
    // come with the physics bindings.
    public sealed partial class Rigidbody : Component
    {
    }

    public sealed partial class ConstantForce : Behaviour
    {
    }

    public partial class Collider : Component
    {
    }

    public partial class Joint : Component
    {
    }

    public sealed partial class HingeJoint : Joint
    {
    }
}
