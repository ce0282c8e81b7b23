using QuarnEngine;

namespace AnimationGames
{
    // What the animation games' drivers share: run at a captured frame rate and kept across
    // levels, the driver walks into the game's second level on its first frame, calls Arrived once
    // that level has loaded, and every later frame calls FrameInLevel with how many frames ago that
    // was. Done logs the end of the game and quits.
    public abstract class AnimationLevelDriver : MonoBehaviour
    {
        int m_Frame;
        int m_ArrivedAt = -1;

        protected abstract int CapturedFramerate { get; }
        protected abstract void Arrived();
        protected abstract void FrameInLevel(int framesSinceArrival);

        protected void Done()
        {
            QuarnEngine.Debug.Log("Anim game: done");
            enabled = false;
            Application.Quit();
        }

        void Awake()
        {
            Time.captureFramerate = CapturedFramerate;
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
            if (m_ArrivedAt >= 0)
                FrameInLevel(m_Frame - m_ArrivedAt);
        }

        void OnLevelWasLoaded(int level)
        {
            m_ArrivedAt = m_Frame;
            Arrived();
        }
    }
}
