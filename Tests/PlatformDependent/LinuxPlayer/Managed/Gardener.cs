using QuarnEngine;

namespace Garden
{
    // A script of the executable tests' game, in its own assembly ("GardenScripts.dll") beside the
    // engine's: the player loads it when the game's MonoManager names it.
    public class Gardener : MonoBehaviour
    {
        public string favouritePlant = "Rosemary";
        public int hedgesTrimmed;

        public void TrimHedge()
        {
            hedgesTrimmed++;
        }
    }
}
