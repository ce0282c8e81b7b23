using System.Diagnostics;
using QuarnEngine;
using Debug = QuarnEngine.Debug;

namespace ScriptGames
{
    // A save routine that stores the frame number every frame. In its fifth frame it saves one
    // more value explicitly, then stores the frame number and dies as a killed player would, with
    // no chance to write anything more: the test reads what reached the player's store.
    // In its first frame it also checks that key names ignore letter case, and reports the
    // per-user folders ("FOLDER <which> <path>").
    public class PrefsKilledProbe : MonoBehaviour
    {
        const string kGame = "PrefsKilled";
        int m_Frame;

        void Update()
        {
            ++m_Frame;
            if (m_Frame == 1)
            {
                PlayerPrefs.SetInt("Volume", 7);
                GameReport.CheckEqual(7, PlayerPrefs.GetInt("volume", 0), "Volume written, volume read");
                GameReport.Check(PlayerPrefs.HasKey("VOLUME"), "HasKey ignores letter case");
                PlayerPrefs.SetInt("VOLUME", 8);
                GameReport.CheckEqual(8, PlayerPrefs.GetInt("Volume", 0), "one key, whatever the spelling");
                Debug.Log("FOLDER persistent " + Application.persistentDataPath);
                Debug.Log("FOLDER cache " + Application.temporaryCachePath);
            }
            if (m_Frame == 5)
            {
                PlayerPrefs.SetInt("Saved", m_Frame);
                PlayerPrefs.Save();
                PlayerPrefs.SetInt("Frame", m_Frame);
                PlayerPrefs.SetString("After save", "lost with the frame");
                Debug.Log("KILLING the player in frame " + m_Frame);
                Process.GetCurrentProcess().Kill();
            }
            PlayerPrefs.SetInt("Frame", m_Frame);
        }
    }

    // Stores a value when told of the quit: it reaches the store although no frame follows.
    public class PrefsQuitProbe : MonoBehaviour
    {
        const string kGame = "PrefsQuit";
        int m_Frame;

        void Update()
        {
            ++m_Frame;
            PlayerPrefs.SetInt("Frame", m_Frame);
            if (m_Frame == 3)
                GameReport.Finish(kGame);
        }

        void OnApplicationQuit()
        {
            PlayerPrefs.SetString("Told of the quit", "yes");
        }
    }
}
