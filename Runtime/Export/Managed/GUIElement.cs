namespace QuarnEngine
{
    // The screen-space GUI components; their own members come with the graphics bindings.
    public partial class GUIElement : Behaviour
    {
    }

    public sealed partial class GUIText : GUIElement
    {
    }

    public sealed partial class GUITexture : GUIElement
    {
    }
}
