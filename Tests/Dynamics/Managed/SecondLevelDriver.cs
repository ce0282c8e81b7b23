using QuarnEngine;

namespace PhysicsGames
{
    // What the physics games' drivers share: kept across levels, it walks into the game's second
    // level on its first frame, and once WaitSeconds of game time have passed there it calls TimeUp,
    // once.
    public abstract class SecondLevelDriver : MonoBehaviour
    {
        float m_ArrivedAt = -1.0f;
        bool m_Left;
        bool m_TimeUp;

        protected abstract float WaitSeconds { get; }
        protected abstract void Arrived(int level);
        protected abstract void TimeUp();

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
            if (m_ArrivedAt < 0.0f || m_TimeUp || Time.time - m_ArrivedAt < WaitSeconds)
                return;
            m_TimeUp = true;
            TimeUp();
        }

        void OnLevelWasLoaded(int level)
        {
            m_ArrivedAt = Time.time;
            Arrived(level);
        }
    }
}
