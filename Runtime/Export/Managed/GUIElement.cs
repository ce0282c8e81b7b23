namespace QuarnEngine
{
    // The screen-space GUI components: pictures and text drawn over a camera's image by its
    // GUILayer, placed by their Transform in the camera's view.
    public partial class GUIElement : Behaviour
    {
        // Against the whole window.
        public bool HitTest(Vector3 screenPosition)
        {
            return HitTest(screenPosition, null);
        }

        public Rect GetScreenRect()
        {
            return GetScreenRect(null);
        }
    }

    public sealed partial class GUIText : GUIElement
    {
        public Vector2 pixelOffset
        {
            get { return Internal_GetPixelOffset(); }
            set { Internal_SetPixelOffset(value); }
        }
    }

    public sealed partial class GUITexture : GUIElement
    {
    }

    // The camera component that draws the GUI elements over the camera's image and finds the one
    // under a screen point.
    public sealed partial class GUILayer : Behaviour
    {
    }
}
