using System.Collections;
using QuarnEngine;

namespace Courtyard
{
    // Runs the demo: lets pigeons loose in the courtyard, rings the clock's bell from a coroutine,
    // counts the player's visits in its preferences, walks over to the garden (the second level) and
    // quits after a fixed number of frames. Every step is logged with "Demo: " so that
    // Tools/run-demo.sh can tell from the log that it happened; a moment after each strike the bell
    // reports whether it is sounding and how far into its clip it is.
    public class Director : MonoBehaviour
    {
        public int pigeonCount = 3;
        public int chimeCount = 3;
        public float secondsBetweenChimes = 0.25f;
        // Frames in the courtyard before the walk to the garden, and in all before the quit.
        public int courtyardFrames = 90;
        public int totalFrames = 150;
        public Fountain fountain;
        // Its AudioSource holds the bell.
        public GameObject clock;
        // The bell that swings under the clock, on its Animation's clips "swing" and "fast swing".
        public GameObject bell;
        // The hill beyond the courtyard, a terrain stored in the scene.
        public Terrain hill;

        const string kVisitsKey = "Courtyard.Visits";
        const int kGardenLevel = 1;
        // How long after a strike the bell is asked how it sounds.
        const float kListenSeconds = 0.1f;
        const float kMixerPatienceSeconds = 2.0f;

        int m_Frames;
        bool m_ChimesDone;
        bool m_LeftCourtyard;
        bool m_QuitAsked;
        bool m_PlayingTogether;
        Transform[] m_Pigeons;
        // The bell's lowest and highest turn about z seen so far, in degrees.
        float m_LowestSwing = 360.0f;
        float m_HighestSwing = -360.0f;

        void Awake()
        {
            // The director walks with the player into the garden.
            DontDestroyOnLoad(gameObject);
            // Paced frames give the clock's chimes their seconds within the courtyard's frames.
            Application.targetFrameRate = 60;
            Debug.Log("Demo: the director wakes in level " + Application.loadedLevel);
        }

        void Start()
        {
            if (PlayTogether())
                return;
            CountVisit();
            LetPigeonsLoose();
            DropABall();
            StartCoroutine(RaiseTheHill());
            StartCoroutine(RingTheClock());
            StartCoroutine(ReadTheNotice());
            StartCoroutine(HurryTheBell());
        }

        // Cross-fades the bell to its fast swing for a while, then back to its calm one.
        IEnumerator HurryTheBell()
        {
            Animation swing = bell != null ? bell.animation : null;
            if (swing == null)
            {
                Debug.Log("Demo: the bell does not swing");
                yield break;
            }
            yield return new WaitForSeconds(0.4f);
            swing.CrossFade("fast swing", 0.2f);
            Debug.Log("Demo: the bell swings faster");
            yield return new WaitForSeconds(0.5f);
            swing.CrossFade("swing", 0.2f);
            Debug.Log("Demo: the bell swings calmly again");
        }

        void WatchTheBell()
        {
            if (bell == null)
                return;
            float turn = bell.transform.localRotation.eulerAngles.z;
            if (turn > 180.0f)
                turn -= 360.0f;
            m_LowestSwing = Mathf.Min(m_LowestSwing, turn);
            m_HighestSwing = Mathf.Max(m_HighestSwing, turn);
        }

        // The notice board's text lies in the data folder; it arrives as a download.
        IEnumerator ReadTheNotice()
        {
            WWW notice = new WWW("file://" + Application.dataPath + "/notice.txt");
            yield return notice;
            if (notice.error != null)
                Debug.Log("Demo: the notice board is blank (" + notice.error + ")");
            else
                Debug.Log("Demo: the notice board reads \"" + notice.text + "\"");
        }

        // A ball falls from two units onto the paving, a body and colliders made from here; it
        // logs its landing.
        void DropABall()
        {
            GameObject floor = new GameObject("courtyard floor");
            floor.transform.position = new Vector3(0.0f, -0.1f, 0.0f);
            floor.AddComponent<BoxCollider>().size = new Vector3(20.0f, 0.2f, 20.0f);
            GameObject ball = GameObject.CreatePrimitive(PrimitiveType.Sphere);
            ball.name = "Ball";
            ball.transform.position = new Vector3(0.0f, 2.0f, 2.0f);
            // The collider's own size: the primitive's mesh is not among the game's resources.
            ((SphereCollider)ball.collider).radius = 0.5f;
            ball.transform.localScale = new Vector3(0.5f, 0.5f, 0.5f);
            ball.AddComponent<Rigidbody>();
            ball.AddComponent<Ball>();
            Debug.Log("Demo: a ball drops onto the courtyard");
        }

        // The grassy hill beyond the courtyard, stored in the scene as a terrain with a flat top; a
        // second ball dropped onto the top logs where it comes to rest.
        IEnumerator RaiseTheHill()
        {
            if (hill == null || hill.terrainData == null)
            {
                Debug.Log("Demo: the hill is missing");
                yield break;
            }
            Terrain terrain = hill;
            Vector3 size = terrain.terrainData.size;
            Vector3 middle = terrain.transform.position + new Vector3(0.5f * size.x, 0.0f, 0.5f * size.z);
            Debug.Log("Demo: the hill stands at " + Describe(terrain.transform.position) + ", " + Describe(size.x) +
                      " by " + Describe(size.z) + " and " + Describe(size.y) + " high, with " +
                      terrain.terrainData.treeInstances.Length + " trees");
            GameObject ball = GameObject.CreatePrimitive(PrimitiveType.Sphere);
            ball.name = "Hill ball";
            ball.transform.position = middle + new Vector3(0.0f, terrain.SampleHeight(middle) + 1.0f, 0.0f);
            ((SphereCollider)ball.collider).radius = 0.5f;
            ball.transform.localScale = new Vector3(0.5f, 0.5f, 0.5f);
            ball.AddComponent<Rigidbody>();
            Debug.Log("Demo: a second ball drops onto the hill");
            // Settled once it has stood still for a few frames; the courtyard is left after 150.
            int still = 0;
            for (int frame = 0; frame < 120 && still < 5 && ball != null; ++frame)
            {
                yield return null;
                still = frame >= 30 && ball.rigidbody.velocity.magnitude < 0.05f ? still + 1 : 0;
            }
            if (ball != null)
                Debug.Log("Demo: the second ball rests at " + ball.transform.position.y.ToString("F2") + " on the hill of height " +
                          terrain.SampleHeight(ball.transform.position).ToString("F2"));
        }

        void CountVisit()
        {
            int visits = PlayerPrefs.GetInt(kVisitsKey, 0) + 1;
            PlayerPrefs.SetInt(kVisitsKey, visits);
            Debug.Log("Demo: visit " + visits + " to the courtyard (kept in the player preferences)");
        }

        // One pigeon made by hand, the others cloned from it, each placed on a ring round the fountain.
        void LetPigeonsLoose()
        {
            m_Pigeons = new Transform[pigeonCount];
            GameObject first = new GameObject("Pigeon");
            first.AddComponent<Pigeon>();
            // A short ribbon behind each pigeon, cloned with it.
            TrailRenderer trail = (TrailRenderer)first.AddComponent("TrailRenderer");
            trail.time = 0.5f;
            trail.startWidth = 0.1f;
            trail.endWidth = 0.0f;
            // A renderer without a material draws in the error colour: the trails glow instead.
            Shader glow = Shader.Find("Particles/Additive");
            if (glow != null)
                trail.material = new Material(glow);
            else
                Debug.Log("Demo: the trails have no glow shader");
            for (int i = 0; i < pigeonCount; i++)
            {
                GameObject pigeon = i == 0 ? first : (GameObject)Instantiate(first);
                pigeon.name = "Pigeon " + i;
                pigeon.transform.position = new Vector3(2.0f * i, 0.5f, -2.0f);
                m_Pigeons[i] = pigeon.transform;
            }
            Debug.Log("Demo: " + pigeonCount + " pigeons flutter round the fountain");
        }

        IEnumerator RingTheClock()
        {
            AudioSource bell = clock != null ? clock.audio : null;
            if (bell == null)
                Debug.Log("Demo: the clock has no bell");
            for (int chime = 1; chime <= chimeCount; chime++)
            {
                yield return new WaitForSeconds(secondsBetweenChimes);
                if (bell != null)
                    bell.Play();
                Debug.Log("Demo: the clock chimes " + chime);
                if (bell == null)
                    continue;
                yield return new WaitForSeconds(kListenSeconds);
                // The mixer runs on its own thread: on a busy machine it may not have mixed the
                // first block yet, so keep listening a little longer before telling what was heard.
                float deadline = Time.realtimeSinceStartup + kMixerPatienceSeconds;
                while (bell.isPlaying && bell.time <= 0.0f && Time.realtimeSinceStartup < deadline)
                    yield return null;
                Debug.Log("Demo: the bell rings (" + (bell.isPlaying ? "playing" : "silent") + ", " +
                          Describe(bell.time) + " s of " + Describe(bell.clip.length) + " s)");
            }
            m_ChimesDone = true;
        }

        // Given a role ("host" or "guest", NetPlay.Role), the game is played by two over the
        // network: the NetPlay script on the clock runs it instead of the walk through the courtyard.
        bool PlayTogether()
        {
            string role = NetPlay.Role();
            if (role == null)
                return false;
            NetPlay play = clock != null ? (NetPlay)clock.GetComponent(typeof(NetPlay)) : null;
            if (play == null)
            {
                Debug.Log("Demo: the clock cannot be rung over the network; playing alone");
                return false;
            }
            m_PlayingTogether = true;
            Debug.Log("Demo: the director plays the courtyard as " + role);
            play.Play(role);
            return true;
        }

        void Update()
        {
            if (m_PlayingTogether)
                return;
            m_Frames++;
            if (!m_LeftCourtyard)
                WatchTheBell();
            if (!m_LeftCourtyard && m_ChimesDone && m_Frames >= courtyardFrames)
                WalkToTheGarden();
            else if (m_LeftCourtyard && !m_QuitAsked && m_Frames >= totalFrames)
                Leave();
        }

        void WalkToTheGarden()
        {
            m_LeftCourtyard = true;
            for (int i = 0; i < m_Pigeons.Length; i++)
            {
                Vector3 at = m_Pigeons[i].position;
                Debug.Log("Demo: pigeon " + i + " flew to " + Describe(at));
            }
            int trails = 0;
            for (int i = 0; i < m_Pigeons.Length; i++)
            {
                TrailRenderer trail = (TrailRenderer)m_Pigeons[i].GetComponent(typeof(TrailRenderer));
                if (trail != null && trail.time == 0.5f)
                    trails++;
            }
            Debug.Log("Demo: " + trails + " pigeons leave trails of 0.5 s behind them");
            if (fountain != null)
                Debug.Log("Demo: the fountain's jets stand " + Describe(fountain.transform.localPosition.y) + " high");
            Debug.Log("Demo: the bell swung between " + Describe(m_LowestSwing) + " and " + Describe(m_HighestSwing) +
                      " degrees");
            Debug.Log("Demo: walking to the garden after " + m_Frames + " frames");
            Application.LoadLevel(kGardenLevel);
        }

        void OnLevelWasLoaded(int level)
        {
            GameObject hedge = GameObject.Find("Hedge");
            GameObject pigeon = GameObject.Find("Pigeon 0");
            Debug.Log("Demo: arrived in level " + level + ": the hedge " +
                      (hedge != null ? "stands at " + Describe(hedge.transform.position) : "is missing") +
                      ", the pigeons " + (pigeon == null ? "stayed behind" : "followed"));
        }

        void Leave()
        {
            m_QuitAsked = true;
            Debug.Log("Demo: leaving after " + m_Frames + " frames");
            Application.Quit();
        }

        void OnApplicationQuit()
        {
            Debug.Log("Demo: goodbye");
        }

        static string Describe(float value)
        {
            return value.ToString("0.00");
        }

        static string Describe(Vector3 value)
        {
            return "(" + Describe(value.x) + ", " + Describe(value.y) + ", " + Describe(value.z) + ")";
        }
    }
}
