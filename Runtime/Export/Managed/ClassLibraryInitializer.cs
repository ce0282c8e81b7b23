namespace QuarnEngine
{
    // The hook the engine calls once after the script assemblies are loaded and before any script
    // runs. The player's class library needs no set-up, so it does nothing.
    internal static class ClassLibraryInitializer
    {
        private static void Init()
        {
        }
    }
}
