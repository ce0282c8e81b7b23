namespace QuarnEngine
{
    // Text laid out as a mesh in the world, drawn by its game object's MeshRenderer.
    public sealed partial class TextMesh : Component
    {
    }

    // A font asset: glyph rectangles and the texture they sit in.
    public sealed partial class Font : Object
    {
    }
}
