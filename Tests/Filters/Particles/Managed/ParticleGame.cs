using QuarnEngine;

namespace ParticleGames
{
    // Walks into the level where a one-shot spray falls onto a basin, runs at a fixed 50 frames a
    // second, puts a listener on the spray and on the basin, and reports when the spray's object
    // has destroyed itself. Gives up after five seconds of game time.
    public class ParticleGameDriver : PhysicsGames.SecondLevelDriver
    {
        int m_ArrivedFrame = -1;
        bool m_Reported;

        protected override float WaitSeconds { get { return 5.0f; } }

        void Start()
        {
            Time.captureFramerate = 50;
        }

        protected override void TimeUp()
        {
            Debug.Log("Particle game: spray still there");
            Application.Quit();
        }

        protected override void Arrived(int level)
        {
            GameObject spray = GameObject.Find("Spray");
            GameObject basin = GameObject.Find("Basin");
            if (spray == null || basin == null)
            {
                Debug.Log("Particle game: level incomplete");
                return;
            }
            m_ArrivedFrame = Time.frameCount;
            spray.AddComponent(typeof(CollisionListener));
            basin.AddComponent(typeof(CollisionListener));
        }

        void LateUpdate()
        {
            if (m_ArrivedFrame < 0 || m_Reported || GameObject.Find("Spray") != null)
                return;
            m_Reported = true;
            Debug.Log("Particle game: spray gone after " + (Time.frameCount - m_ArrivedFrame) + " frames, collisions heard " +
                      CollisionListener.Heard);
            Application.Quit();
        }
    }

    // Logs the first "OnParticleCollision" its object hears, with the other object.
    public class CollisionListener : MonoBehaviour
    {
        public static int Heard;
        bool m_Logged;

        void OnParticleCollision(GameObject other)
        {
            ++Heard;
            if (m_Logged)
                return;
            m_Logged = true;
            Debug.Log("Particle game: " + gameObject.name + " heard OnParticleCollision from " +
                      (other != null ? other.name : "null"));
        }
    }
}
