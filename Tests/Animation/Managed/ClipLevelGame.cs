using System;
using QuarnEngine;

namespace AnimationGames
{
    // Adds the level that holds the clips to the first scene (added levels keep the assets that
    // nothing in the scene uses), names every clip loaded once they are there and quits.
    public class ClipLevelDriver : MonoBehaviour
    {
        const int kFramesToWait = 30;
        int m_Frame;

        void Update()
        {
            ++m_Frame;
            if (m_Frame == 1)
            {
                Debug.Log("Clip game: adding the level with the clips");
                Application.LoadLevelAdditive(1);
                return;
            }
            QuarnEngine.Object[] clips = Resources.FindObjectsOfTypeAll(typeof(AnimationClip));
            if (clips.Length == 0 && m_Frame < kFramesToWait)
                return;
            string[] names = new string[clips.Length];
            for (int i = 0; i < clips.Length; ++i)
                names[i] = clips[i].name;
            Array.Sort(names, StringComparer.Ordinal);
            Debug.Log("Clip game: " + names.Length + " clips loaded: " + string.Join(", ", names));
            enabled = false;
            Application.Quit();
        }
    }
}
