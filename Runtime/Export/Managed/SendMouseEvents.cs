namespace QuarnEngine
{
    // The mouse messages of game objects, sent once a frame by the player loop: the object under
    // the mouse is found through each camera, front camera first: a GUI element its GUI layer hits,
    // else the first collider a ray from the camera through the mouse meets within the camera's
    // culling mask. That object hears OnMouseEnter when the mouse comes onto it, OnMouseOver every
    // frame it stays, OnMouseExit when it leaves; OnMouseDown when the left button is pressed over
    // it. The object pressed keeps OnMouseDrag every frame the button is held and hears OnMouseUp
    // at the release, wherever the mouse is by then; a click within one frame sends both.
    internal static class SendMouseEvents
    {
        private static GameObject s_Hovered;
        private static GameObject s_Pressed;
        // The button was down at the end of the last frame.
        private static bool s_Held;

        private static void Press(GameObject under)
        {
            s_Held = true;
            s_Pressed = under;
            Send(s_Pressed, "OnMouseDown");
        }

        private static void Release()
        {
            s_Held = false;
            GameObject pressed = s_Pressed;
            s_Pressed = null;
            Send(pressed, "OnMouseUp");
        }

        private static GameObject FindUnderMouse(Vector3 mouse)
        {
            Camera[] cameras = Camera.allCameras;
            if (cameras == null)
                return null;
            // Front first: the greater depth draws later, over the others.
            System.Array.Sort(cameras, (a, b) => b.depth.CompareTo(a.depth));
            foreach (Camera camera in cameras)
            {
                if (camera == null || !camera.pixelRect.Contains(mouse))
                    continue;
                GUILayer layer = camera.GetComponent<GUILayer>();
                if (layer != null && layer.enabled)
                {
                    GUIElement element = layer.HitTest(mouse);
                    if (element != null)
                        return element.gameObject;
                }
                int mask = camera.cullingMask & Physics.kDefaultRaycastLayers;
                if (mask == 0)
                    continue;
                Ray ray = camera.ScreenPointToRay(mouse);
                RaycastHit hit;
                if (Physics.Raycast(ray, out hit, camera.farClipPlane, mask) && hit.collider != null)
                    return hit.collider.gameObject;
            }
            return null;
        }

        private static void Send(GameObject target, string message)
        {
            if (target != null)
                target.SendMessage(message, null, SendMessageOptions.DontRequireReceiver);
        }

        internal static void DoSendMouseEvents()
        {
            Vector3 mouse = Input.mousePosition;
            GameObject under = FindUnderMouse(mouse);

            // A press and a release may both fall into one frame: a click shorter than a frame
            // (pressed, then released), or a release and a new press while the button was held.
            bool down = Input.GetMouseButtonDown(0);
            bool up = Input.GetMouseButtonUp(0);
            if (down && up && s_Held)
            {
                Release();
                Press(under);
            }
            else
            {
                if (down)
                    Press(under);
                else if (s_Pressed != null && Input.GetMouseButton(0))
                    Send(s_Pressed, "OnMouseDrag");
                if (up)
                    Release();
            }

            if (under == s_Hovered)
            {
                Send(under, "OnMouseOver");
                return;
            }
            GameObject left = s_Hovered;
            s_Hovered = under;
            Send(left, "OnMouseExit");
            Send(under, "OnMouseEnter");
            Send(under, "OnMouseOver");
        }
    }
}
