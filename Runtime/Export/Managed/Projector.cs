namespace QuarnEngine
{
    // Projects a material onto the objects in its frustum.
    public sealed partial class Projector : Behaviour
    {
    }
}
