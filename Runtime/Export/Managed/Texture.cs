namespace QuarnEngine
{
    public class Texture : Object
    {
    }

    public sealed class RenderTexture : Texture
    {
    }
}
