namespace QuarnEngine
{
    // A colour of 4 floats r, g, b, a (0..1), the engine's float colour layout.
    public struct Color
    {
        public float r;
        public float g;
        public float b;
        public float a;

        public Color(float r, float g, float b, float a)
        {
            this.r = r;
            this.g = g;
            this.b = b;
            this.a = a;
        }

        public Color(float r, float g, float b) : this(r, g, b, 1.0f)
        {
        }

        public static Color white
        {
            get { return new Color(1.0f, 1.0f, 1.0f, 1.0f); }
        }

        public static Color black
        {
            get { return new Color(0.0f, 0.0f, 0.0f, 1.0f); }
        }

        public override string ToString()
        {
            return string.Format("RGBA({0:F3}, {1:F3}, {2:F3}, {3:F3})", r, g, b, a);
        }
    }

    // A colour of 4 bytes r, g, b, a in memory order, the engine's packed colour layout.
    public struct Color32
    {
        public byte r;
        public byte g;
        public byte b;
        public byte a;

        public Color32(byte r, byte g, byte b, byte a)
        {
            this.r = r;
            this.g = g;
            this.b = b;
            this.a = a;
        }
    }
}
