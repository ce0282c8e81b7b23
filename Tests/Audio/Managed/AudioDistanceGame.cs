using QuarnEngine;

namespace AudioGames
{
    // Walks from the first scene into the level that holds the listener and the sound, lets the
    // sound play for a second of real time there and quits.
    public class AudioDistanceDriver : MonoBehaviour
    {
        const float kListeningSeconds = 1.2f;
        float m_ArrivedAt = -1.0f;
        bool m_Left;
        bool m_QuitAsked;

        void Awake()
        {
            DontDestroyOnLoad(gameObject);
        }

        void Update()
        {
            if (!m_Left)
            {
                m_Left = true;
                Debug.Log("Audio game: walking to the level with the sound");
                Application.LoadLevel(1);
                return;
            }
            if (m_ArrivedAt >= 0.0f && !m_QuitAsked && Time.realtimeSinceStartup - m_ArrivedAt >= kListeningSeconds)
            {
                m_QuitAsked = true;
                Debug.Log("Audio game: leaving after listening");
                Application.Quit();
            }
        }

        void OnLevelWasLoaded(int level)
        {
            m_ArrivedAt = Time.realtimeSinceStartup;
            Debug.Log("Audio game: arrived in level " + level);
        }
    }
}
