using QuarnEngine;

namespace ScriptGames
{
    // Reports each engine callback it gets as an event: Awake, OnEnable, Start, OnDisable and
    // OnDestroy every time, the updates the first time only. Its label comes from the scene; one
    // added by code takes the label the code set beforehand (its Awake runs inside AddComponent).
    public class LifecycleProbe : MonoBehaviour
    {
        public static string s_NextLabel = "";

        public string label = "";
        [System.NonSerialized] public int awakes;
        [System.NonSerialized] public int enables;
        [System.NonSerialized] public int starts;
        [System.NonSerialized] public int updates;
        [System.NonSerialized] public int fixedUpdates;
        [System.NonSerialized] public int lateUpdates;
        [System.NonSerialized] public int disables;
        [System.NonSerialized] public int destroys;

        void Awake()
        {
            if (label == "")
                label = s_NextLabel;
            awakes++;
            GameReport.Event(label, "Awake");
        }

        void OnEnable()
        {
            enables++;
            GameReport.Event(label, "OnEnable");
        }

        void Start()
        {
            starts++;
            GameReport.Event(label, "Start");
        }

        void Update()
        {
            if (updates++ == 0)
                GameReport.Event(label, "Update");
        }

        void FixedUpdate()
        {
            if (fixedUpdates++ == 0)
                GameReport.Event(label, "FixedUpdate");
        }

        void LateUpdate()
        {
            if (lateUpdates++ == 0)
                GameReport.Event(label, "LateUpdate");
        }

        void OnDisable()
        {
            disables++;
            GameReport.Event(label, "OnDisable");
        }

        void OnDestroy()
        {
            destroys++;
            GameReport.Event(label, "OnDestroy");
        }
    }

    // A script without OnEnable: its Awake waits for the first pass of delayed calls.
    public class QuietProbe : MonoBehaviour
    {
        public string label = "";
        [System.NonSerialized] public int disables;
        [System.NonSerialized] public int destroys;

        void Awake()
        {
            GameReport.Event(label, "Awake");
        }

        void Start()
        {
            GameReport.Event(label, "Start");
        }

        void OnDisable()
        {
            disables++;
            GameReport.Event(label, "OnDisable");
        }

        void OnDestroy()
        {
            destroys++;
            GameReport.Event(label, "OnDestroy");
        }
    }

    // Drives the lifecycle game frame by frame: adds a probe by code, activates an inactive object,
    // enables a disabled probe, deactivates and destroys objects, each between "begin" and "end"
    // events so the test sees which callbacks ran inside the call and which later.
    public class LifecycleDirector : MonoBehaviour
    {
        const string kGame = "Lifecycle";

        public GameObject alpha;
        public LifecycleProbe alphaProbe;
        public GameObject sleeper;
        public LifecycleProbe sleeperProbe;
        public LifecycleProbe dormant;
        public GameObject quiet;
        public QuietProbe quietProbe;
        public LifecycleProbe ticker;

        int m_Frame;
        GameObject m_Added;
        LifecycleProbe m_AddedProbe;
        int m_AlphaUpdatesWhenDeactivated;

        void Update()
        {
            if (GameReport.Finished || GameReport.GiveUpIfLate(kGame))
                return;
            m_Frame++;
            switch (m_Frame)
            {
                case 1:
                    CheckTheSceneStarted();
                    AddAProbe();
                    break;
                case 2:
                    ActivateTheSleeper();
                    EnableTheDormantProbe();
                    break;
                case 3:
                    CheckTheLateStarts();
                    DeactivateAlpha();
                    break;
                case 4:
                    DestroyTheAddedObject();
                    DestroyTheQuietObject();
                    break;
                default:
                    // The fixed-rate step runs as time accumulates; wait for the ticker's first.
                    if (m_Frame >= 6 && ticker.fixedUpdates > 0)
                        FinishTheGame();
                    break;
            }
        }

        void OnApplicationQuit()
        {
            GameReport.Event("Director", "OnApplicationQuit");
        }

        void CheckTheSceneStarted()
        {
            GameReport.Check(alphaProbe.awakes == 1 && alphaProbe.enables == 1 && alphaProbe.starts == 1,
                             "a scene behaviour had Awake, OnEnable and Start before the first Update");
            GameReport.Check(sleeperProbe.awakes == 0 && sleeperProbe.enables == 0 && sleeperProbe.starts == 0,
                             "a behaviour on an inactive game object got no callback");
            GameReport.Check(dormant.awakes == 1 && dormant.enables == 0 && dormant.starts == 0,
                             "a disabled behaviour had Awake only");
            GameReport.Check(dormant.updates == 0, "a disabled behaviour gets no Update");
        }

        void AddAProbe()
        {
            GameReport.Event("Director", "AddComponent begin");
            m_Added = new GameObject("Added");
            LifecycleProbe.s_NextLabel = "Added";
            m_AddedProbe = m_Added.AddComponent<LifecycleProbe>();
            GameReport.Event("Director", "AddComponent end");
            GameReport.Check(m_AddedProbe != null, "AddComponent returns the script");
            GameReport.Check(m_AddedProbe != null && m_AddedProbe.awakes == 1 && m_AddedProbe.enables == 1 &&
                                 m_AddedProbe.starts == 0,
                             "AddComponent runs Awake and OnEnable at once and Start later");
        }

        void ActivateTheSleeper()
        {
            GameReport.Event("Director", "activate Sleeper begin");
            sleeper.active = true;
            GameReport.Event("Director", "activate Sleeper end");
            GameReport.Check(sleeperProbe.awakes == 1 && sleeperProbe.enables == 1 && sleeperProbe.starts == 0,
                             "activation runs Awake and OnEnable at once and Start later");
        }

        void EnableTheDormantProbe()
        {
            GameReport.Event("Director", "enable Dormant begin");
            dormant.enabled = true;
            GameReport.Event("Director", "enable Dormant end");
            GameReport.Check(dormant.awakes == 1 && dormant.enables == 1 && dormant.starts == 0,
                             "enabling runs OnEnable at once, no second Awake, and Start later");
        }

        // A behaviour that joins the update list during the Update pass is first updated in the
        // frame's LateUpdate pass; its Start came in the pass of delayed calls between the two.
        void CheckTheLateStarts()
        {
            GameReport.Check(m_AddedProbe.starts == 1 && m_AddedProbe.lateUpdates > 0,
                             "the added script started and updates");
            GameReport.Check(sleeperProbe.starts == 1 && sleeperProbe.lateUpdates > 0,
                             "the activated script started and updates");
            GameReport.Check(dormant.starts == 1 && dormant.lateUpdates > 0, "the enabled script started and updates");
        }

        void DeactivateAlpha()
        {
            GameReport.Event("Director", "deactivate Alpha begin");
            alpha.active = false;
            GameReport.Event("Director", "deactivate Alpha end");
            m_AlphaUpdatesWhenDeactivated = alphaProbe.updates;
            GameReport.Check(alphaProbe.disables == 1 && alphaProbe.destroys == 0,
                             "deactivation runs OnDisable at once");
        }

        void DestroyTheAddedObject()
        {
            GameReport.Event("Director", "destroy Added begin");
            Object.DestroyImmediate(m_Added);
            GameReport.Event("Director", "destroy Added end");
            GameReport.Check(m_Added == null, "a game object destroyed at once compares equal to null");
        }

        void DestroyTheQuietObject()
        {
            GameReport.Event("Director", "destroy Quiet begin");
            Object.Destroy(quiet);
            GameReport.Event("Director", "destroy Quiet end");
            GameReport.Check(quietProbe.disables == 1 && quietProbe.destroys == 0,
                             "Destroy disables the behaviours at once and destroys them later");
            GameReport.Check(quiet != null, "a game object given to Destroy lives until the delayed call");
        }

        void FinishTheGame()
        {
            GameReport.Check(alphaProbe.updates == m_AlphaUpdatesWhenDeactivated,
                             "a deactivated game object's behaviour gets no more Update");
            GameReport.Check(quiet == null && quietProbe.destroys == 1, "the delayed destruction came with OnDestroy");
            GameReport.Check(ticker.starts == 1 && ticker.updates >= 3 && ticker.lateUpdates >= 3,
                             "a running behaviour gets Update and LateUpdate every frame");
            GameReport.Finish(kGame);
        }
    }
}
