// Script classes the GUI delivery tests drive through the player's GUI calls: each OnGUI call is
// written into CallLog with the script's game object's name.

using QuarnEngine;

namespace QuarnBehaviourTests
{
    public class GUIRecorder : MonoBehaviour
    {
        void OnGUI() { CallLog.Add(name + ".OnGUI"); }
    }
}
