namespace QuarnEngine
{
    // The joint components; their members come from the binding tables. A fixed joint has no
    // members of its own.
    public sealed partial class SpringJoint : Joint
    {
    }

    public sealed partial class FixedJoint : Joint
    {
    }

    public sealed partial class CharacterJoint : Joint
    {
    }

    public sealed partial class ConfigurableJoint : Joint
    {
    }
}
