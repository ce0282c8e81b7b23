namespace QuarnEngine
{
    public sealed partial class Debug
    {
        private Debug()
        {
        }

        public static void DrawLine(Vector3 start, Vector3 end)
        {
            DrawLine(start, end, Color.white, 0.0f);
        }

        public static void DrawLine(Vector3 start, Vector3 end, Color color)
        {
            DrawLine(start, end, color, 0.0f);
        }
    }
}
