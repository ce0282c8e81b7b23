using System;
using QuarnEngine;

namespace AnimationGames
{
    // Runs the game at a fixed 8 frames a second and walks into the level where "Mover" loops its
    // default clip "Move"; logs the pose the clip gave it after every frame's animation, then poses
    // "Posed" from the clip "Pose" with GameObject.SampleAnimation and logs that, and quits.
    public class AnimationSamplingDriver : MonoBehaviour
    {
        const int kFramesInLevel = 20;
        int m_Frame;
        int m_ArrivedAt = -1;
        GameObject m_Mover;

        void Awake()
        {
            Time.captureFramerate = 8;
            DontDestroyOnLoad(gameObject);
        }

        void Update()
        {
            ++m_Frame;
            if (m_Frame == 1)
            {
                Application.LoadLevel(1);
                return;
            }
            if (m_ArrivedAt < 0 || m_Frame - m_ArrivedAt < kFramesInLevel)
                return;
            GameObject posed = GameObject.Find("Posed");
            QuarnEngine.Object[] clips = Resources.FindObjectsOfTypeAll(typeof(AnimationClip));
            foreach (QuarnEngine.Object clip in clips)
            {
                if (clip.name == "Pose" && posed != null)
                {
                    posed.SampleAnimation((AnimationClip)clip, 0.25f);
                    Vector3 p = posed.transform.localPosition;
                    QuarnEngine.Debug.Log("Anim sampled: " + p.x.ToString("R") + " " + p.y.ToString("R") + " " +
                                          p.z.ToString("R"));
                }
            }
            QuarnEngine.Debug.Log("Anim game: done");
            enabled = false;
            Application.Quit();
        }

        void LateUpdate()
        {
            if (m_Mover == null)
                return;
            Vector3 p = m_Mover.transform.localPosition;
            QuarnEngine.Debug.Log("Anim pose: " + p.x.ToString("R") + " " + p.y.ToString("R"));
        }

        void OnLevelWasLoaded(int level)
        {
            m_ArrivedAt = m_Frame;
            m_Mover = GameObject.Find("Mover");
            if (m_Mover == null)
                QuarnEngine.Debug.Log("Anim game: Mover missing");
        }
    }
}
