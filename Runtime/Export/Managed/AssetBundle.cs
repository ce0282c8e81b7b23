namespace QuarnEngine
{
    public sealed class AssetBundle : Object
    {
    }
}
