using System.Collections.Generic;
using QuarnEngine;

namespace AddedBehavioursGames
{
    // A script behaviour with a method for each kind of callback the engine makes: the lifecycle
    // calls, the three update lists, the camera's messages, the render-object list, the image
    // effect, a message sent by name with an argument and the quit message. It logs each callback
    // the first time it comes: "Added behaviours: <way> <callback>", the way it was added
    // (AddedBehavioursDriver sets it before adding one).
    public class CallbackProbe : MonoBehaviour
    {
        public static string s_NextWay = "";
        string m_Way;
        readonly HashSet<string> m_Seen = new HashSet<string>();

        void Report(string callback)
        {
            if (m_Seen.Add(callback))
                Debug.Log("Added behaviours: " + m_Way + " " + callback);
        }

        void Awake()
        {
            m_Way = s_NextWay;
            Report("Awake");
        }

        void OnEnable() { Report("OnEnable"); }
        void Start() { Report("Start"); }
        void Update() { Report("Update"); }
        void LateUpdate() { Report("LateUpdate"); }
        void FixedUpdate() { Report("FixedUpdate"); }
        void OnPreCull() { Report("OnPreCull"); }
        void OnPreRender() { Report("OnPreRender"); }
        void OnPostRender() { Report("OnPostRender"); }
        void OnRenderObject() { Report("OnRenderObject"); }

        void OnRenderImage(RenderTexture source, RenderTexture destination)
        {
            Report("OnRenderImage");
            Graphics.Blit(source, destination);
        }

        void Ping(int value) { Report("Ping " + value); }
        void OnApplicationQuit() { Report("OnApplicationQuit"); }
        void OnDisable() { Report("OnDisable"); }
        void OnDestroy() { Report("OnDestroy"); }
    }

    // Adds a camera and two probes to a game object of its own, one by class name and one by type,
    // lets the camera render some frames, sends them a message by name, takes them away, and quits.
    public class AddedBehavioursDriver : MonoBehaviour
    {
        int m_Frame;
        GameObject m_Viewer;

        static void Add(GameObject target, string way, bool byName)
        {
            CallbackProbe.s_NextWay = way;
            Component added = byName ? target.AddComponent("CallbackProbe") : target.AddComponent(typeof(CallbackProbe));
            Debug.Log("Added behaviours: " + way + " gave " + (added == null ? "null" : added.GetType().Name));
        }

        void Start()
        {
            m_Viewer = new GameObject("Viewer");
            m_Viewer.AddComponent(typeof(Camera));
            Add(m_Viewer, "by name", true);
            Add(m_Viewer, "by type", false);
        }

        void Update()
        {
            ++m_Frame;
            if (m_Frame == 10)
                m_Viewer.SendMessage("Ping", 7);
            else if (m_Frame == 15)
                Application.Quit();
        }

        void OnApplicationQuit()
        {
            // After the probes heard the quit: they go first, then the player ends.
            Destroy(m_Viewer);
        }
    }
}
