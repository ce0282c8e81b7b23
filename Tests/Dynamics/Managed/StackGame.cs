using QuarnEngine;

namespace StackGames
{
    // Walks into the level with the falling boxes, lets them settle for three seconds of game time,
    // logs each box's height and quits.
    public class StackDriver : MonoBehaviour
    {
        const float kSettleSeconds = 3.0f;
        const int kBoxCount = 4;
        float m_ArrivedAt = -1.0f;
        bool m_Left;
        bool m_Reported;

        void Awake()
        {
            DontDestroyOnLoad(gameObject);
        }

        void Update()
        {
            if (!m_Left)
            {
                m_Left = true;
                Application.LoadLevel(1);
                return;
            }
            if (m_ArrivedAt < 0.0f || m_Reported || Time.time - m_ArrivedAt < kSettleSeconds)
                return;
            m_Reported = true;
            for (int i = 0; i < kBoxCount; ++i)
            {
                GameObject box = GameObject.Find("Box" + i);
                if (box == null)
                    Debug.Log("Stack game: Box" + i + " missing");
                else
                    Debug.Log("Stack game: Box" + i + " height " + box.transform.position.y.ToString("F3"));
            }
            Debug.Log("Stack game: done");
            Application.Quit();
        }

        void OnLevelWasLoaded(int level)
        {
            m_ArrivedAt = Time.time;
            Debug.Log("Stack game: arrived in level " + level);
        }
    }
}
