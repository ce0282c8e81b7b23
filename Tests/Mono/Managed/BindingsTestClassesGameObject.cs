// Scenarios of the Object, GameObject, Component and Behaviour bindings, run by
// Tests/Mono/ObjectBindingsTests.cpp. Each builds what it needs, reports what a script sees
// (Report) and destroys what it made, so scenarios do not see each other's objects.

using System;
using System.Collections.Generic;
using QuarnEngine;

namespace QuarnBindingsTests
{
    public interface IMarker
    {
    }

    // Records every message it receives as "<game object>.<method>(<value>)".
    public class Receiver : MonoBehaviour, IMarker
    {
        public static List<string> Calls = new List<string>();

        void Ping(int value)
        {
            Calls.Add(name + ".Ping(" + value + ")");
        }

        void Hello()
        {
            Calls.Add(name + ".Hello()");
        }

        public static string TakeCalls()
        {
            string calls = string.Join(",", Calls.ToArray());
            Calls.Clear();
            return calls;
        }
    }

    public sealed class OtherScript : MonoBehaviour
    {
    }

    public static class GameObjectScenarios
    {
        private static bool Contains(QuarnEngine.Object[] objects, QuarnEngine.Object wanted)
        {
            if (objects == null)
                return false;
            foreach (QuarnEngine.Object candidate in objects)
            {
                if (ReferenceEquals(candidate, wanted))
                    return true;
            }
            return false;
        }

        private static void DestroyAll(params QuarnEngine.Object[] objects)
        {
            foreach (QuarnEngine.Object engineObject in objects)
                QuarnEngine.Object.DestroyImmediate(engineObject);
        }

        public static string CreateNameAndDestroy()
        {
            Report report = new Report();
            GameObject hero = new GameObject("Hero");
            GameObject unnamed = new GameObject();
            report.Add("name", hero.name);
            report.Add("unnamed", unnamed.name);
            report.Add("run-time ID", hero.GetInstanceID() < 0);
            report.Add("active", hero.active);
            report.Add("layer", hero.layer);
            report.Add("tag", hero.tag);
            report.Add("isStatic", hero.isStatic);
            report.Add("one wrapper", ReferenceEquals(hero.transform, hero.transform));
            report.Add("back to the game object", ReferenceEquals(hero.transform.gameObject, hero));
            hero.name = "Renamed";
            report.Add("renamed", hero.name);
            report.Add("component name", hero.transform.name);
            report.Add("ToString", hero.ToString());
            report.Add("component ToString", hero.transform.ToString());
            hero.hideFlags = HideFlags.DontSave;
            report.Add("hideFlags", hero.hideFlags);
            report.Add("equal to itself", hero == hero.transform.gameObject);
            report.Add("equal to another", hero == unnamed);
            report.Add("hash", hero.GetHashCode() == hero.GetInstanceID());
            report.Add("primitive 5", GameObject.CreatePrimitive((PrimitiveType)5));
            report.Add("primitive -1", GameObject.CreatePrimitive((PrimitiveType)(-1)));
            Transform transform = hero.transform;
            DestroyAll(hero, unnamed);
            report.Add("destroyed == null", hero == null);
            report.Add("destroyed != null", hero != null);
            report.Add("destroyed as bool", (bool)hero);
            report.Add("destroyed Equals null", hero.Equals(null));
            report.Add("destroyed ToString", hero.ToString());
            report.Add("destroyed component == null", transform == null);
            report.Raises("destroyed name", delegate { string name = hero.name; });
            report.Raises("destroy null", delegate { QuarnEngine.Object.Destroy(null); });
            report.Raises("destroy destroyed", delegate { QuarnEngine.Object.Destroy(hero); });
            report.Raises("destroy immediate null", delegate { QuarnEngine.Object.DestroyImmediate(null); });
            report.Raises("keep null", delegate { QuarnEngine.Object.DontDestroyOnLoad(null); });
            return report.ToString();
        }

        public static bool Compare(QuarnEngine.Object lhs, QuarnEngine.Object rhs)
        {
            return lhs == rhs;
        }

        public static string ComponentsByTypeAndName()
        {
            Report report = new Report();
            GameObject holder = new GameObject("Holder");
            Transform transform = holder.transform;
            report.Add("by type", ReferenceEquals(holder.GetComponent(typeof(Transform)), transform));
            report.Add("generic", ReferenceEquals(holder.GetComponent<Transform>(), transform));
            report.Add("by name", ReferenceEquals(holder.GetComponent("Transform"), transform));
            report.Add("from a component", ReferenceEquals(transform.GetComponent<Transform>(), transform));
            report.Add("null type", holder.GetComponent((Type)null));
            report.Add("missing engine class", holder.GetComponent(typeof(Camera)));
            report.Add("missing shortcut", holder.camera);
            report.Add("missing shortcut from a component", transform.rigidbody);
            report.Add("count", holder.GetComponents(typeof(Component)).Length);
            report.Add("array class", holder.GetComponents(typeof(Transform)).GetType().Name);
            report.Add("typed array class", holder.GetComponents<Transform>().GetType().Name);
            report.Add("null type array", holder.GetComponents((Type)null));

            Receiver receiver = holder.AddComponent<Receiver>();
            report.Add("added", receiver.GetType().Name);
            report.Add("added to", ReferenceEquals(receiver.gameObject, holder));
            report.Add("enabled", receiver.enabled);
            report.Add("script ToString", receiver.ToString());
            report.Add("script by type", ReferenceEquals(holder.GetComponent<Receiver>(), receiver));
            report.Add("script by interface", ReferenceEquals(holder.GetComponent(typeof(IMarker)), receiver));
            report.Add("script by base class", ReferenceEquals(holder.GetComponent(typeof(MonoBehaviour)), receiver));
            report.Add("script by name", ReferenceEquals(holder.GetComponent("Receiver"), receiver));
            report.Add("other script", holder.GetComponent<OtherScript>());
            report.Add("script from a component", ReferenceEquals(transform.GetComponent(typeof(IMarker)), receiver));
            report.Add("count with script", holder.GetComponents(typeof(Component)).Length);
            report.Add("scripts", holder.GetComponents<Receiver>().Length);
            report.Add("added by type", holder.AddComponent(typeof(OtherScript)).GetType().Name);
            report.Add("added by name", holder.AddComponent("OtherScript").GetType().Name);
            report.Add("both", holder.GetComponents<OtherScript>().Length);
            report.Add("unknown name", holder.AddComponent("NoSuchComponent"));
            receiver.enabled = false;
            report.Add("disabled", receiver.enabled);
            GameObject assembled = new GameObject("Assembled", typeof(Receiver), typeof(OtherScript));
            report.Add("made with components", assembled.GetComponents(typeof(Component)).Length);
            DestroyAll(holder, assembled);
            return report.ToString();
        }

        public static string Tags()
        {
            Report report = new Report();
            GameObject first = new GameObject("TaggedFirst");
            GameObject second = new GameObject("TaggedSecond");
            GameObject hidden = new GameObject("TaggedHidden");
            first.tag = "BindingsTag";
            second.tag = "BindingsTag";
            hidden.tag = "BindingsTag";
            hidden.active = false;
            report.Add("tag", first.tag);
            report.Add("CompareTag", first.CompareTag("BindingsTag"));
            report.Add("CompareTag other", first.CompareTag("Player"));
            report.Add("component tag", first.transform.tag);
            report.Add("component CompareTag", first.transform.CompareTag("BindingsTag"));
            report.Add("find one", GameObject.FindGameObjectWithTag("BindingsTag"));
            report.Add("find all", Report.Names(GameObject.FindGameObjectsWithTag("BindingsTag")));
            report.Add("find all class", GameObject.FindGameObjectsWithTag("BindingsTag").GetType().Name);
            report.Add("find one of none", GameObject.FindGameObjectWithTag("Finish"));
            report.Add("find all of none", GameObject.FindGameObjectsWithTag("Finish").Length);
            report.Raises("set unknown", delegate { first.tag = "NoSuchTag"; });
            report.Raises("compare unknown", delegate { first.CompareTag("NoSuchTag"); });
            report.Raises("find unknown", delegate { GameObject.FindGameObjectWithTag("NoSuchTag"); });
            report.Raises("find all unknown", delegate { GameObject.FindGameObjectsWithTag("NoSuchTag"); });
            report.Raises("component set unknown", delegate { first.transform.tag = "NoSuchTag"; });
            report.Add("unchanged", first.tag);
            first.transform.tag = "Player";
            report.Add("set through a component", first.tag);
            DestroyAll(first, second, hidden);
            return report.ToString();
        }

        // The tag of a game object whose tag number has no name, read both ways.
        public static string UndefinedTag(GameObject gameObject)
        {
            Report report = new Report();
            report.Raises("tag", delegate { string tag = gameObject.tag; });
            report.Raises("component tag", delegate { string tag = gameObject.transform.tag; });
            return report.ToString();
        }

        public static string LayersAndActivation()
        {
            Report report = new Report();
            GameObject parent = new GameObject("LayerParent");
            GameObject child = new GameObject("LayerChild");
            child.transform.parent = parent.transform;
            parent.layer = 8;
            report.Add("layer", parent.layer);
            parent.layer = 40;
            report.Add("layer after 40", parent.layer);
            parent.active = false;
            report.Add("inactive", parent.active);
            report.Add("inactive through a component", parent.transform.active);
            report.Add("child", child.active);
            parent.transform.active = true;
            report.Add("activated through a component", parent.active);
            DestroyAll(parent);
            report.Add("child went with the parent", child == null);
            return report.ToString();
        }

        // The animation members that remain from an older interface, and sampling without a clip.
        public static string LegacyAnimation()
        {
            Report report = new Report();
            GameObject actor = new GameObject("Actor");
            report.Raises("play", delegate { actor.PlayAnimation(null); });
            report.Raises("stop", delegate { actor.StopAnimation(); });
            report.Raises("sample without clip", delegate { actor.SampleAnimation(null, 0.5f); });
            DestroyAll(actor);
            return report.ToString();
        }

        public static string FindByPath()
        {
            Report report = new Report();
            GameObject root = new GameObject("BindingsRoot");
            GameObject leaf = new GameObject("BindingsLeaf");
            GameObject hidden = new GameObject("BindingsHidden");
            leaf.transform.parent = root.transform;
            hidden.active = false;
            report.Add("by name", GameObject.Find("BindingsRoot"));
            report.Add("child by name", GameObject.Find("BindingsLeaf"));
            report.Add("path", GameObject.Find("BindingsRoot/BindingsLeaf"));
            report.Add("rooted path", GameObject.Find("/BindingsRoot/BindingsLeaf"));
            report.Add("rooted child", GameObject.Find("/BindingsLeaf"));
            report.Add("missing", GameObject.Find("NoSuchObject"));
            report.Add("inactive", GameObject.Find("BindingsHidden"));
            report.Add("same wrapper", ReferenceEquals(GameObject.Find("BindingsRoot"), root));
            DestroyAll(root, hidden);
            return report.ToString();
        }

        public static string Instantiate()
        {
            Report report = new Report();
            GameObject original = new GameObject("Original");
            GameObject part = new GameObject("Part");
            part.transform.parent = original.transform;
            original.transform.position = new Vector3(1.0f, 2.0f, 3.0f);
            original.AddComponent<Receiver>();

            GameObject copy = (GameObject)QuarnEngine.Object.Instantiate(original);
            report.Add("name", copy.name);
            report.Add("a new object", copy != original);
            report.Add("position", copy.transform.position);
            report.Add("children", copy.transform.childCount);
            report.Add("child", copy.transform.GetChild(0));
            report.Add("child of the copy", ReferenceEquals(copy.transform.GetChild(0).parent, copy.transform));
            report.Add("script copied", copy.GetComponent<Receiver>() != original.GetComponent<Receiver>());

            Vector3 place = new Vector3(5.0f, 0.0f, 0.0f);
            QuarnEngine.Object placed = QuarnEngine.Object.Instantiate(original.transform, place, Quaternion.identity);
            report.Add("placed class", placed.GetType().Name);
            report.Add("placed", placed);
            report.Add("placed position", ((Transform)placed).position);
            report.Add("placed children", ((Transform)placed).childCount);

            report.Raises("null", delegate { QuarnEngine.Object.Instantiate(null); });
            DestroyAll(copy, ((Transform)placed).gameObject, original);
            report.Raises("destroyed", delegate { QuarnEngine.Object.Instantiate(original); });
            report.Raises("destroyed placed",
                          delegate { QuarnEngine.Object.Instantiate(original, Vector3.zero, Quaternion.identity); });
            return report.ToString();
        }

        public static string FindObjects()
        {
            Report report = new Report();
            GameObject visible = new GameObject("Visible");
            GameObject hidden = new GameObject("Hidden");
            Receiver receiver = visible.AddComponent<Receiver>();
            Receiver hiddenReceiver = hidden.AddComponent<Receiver>();
            hidden.active = false;

            QuarnEngine.Object[] gameObjects = QuarnEngine.Object.FindObjectsOfType(typeof(GameObject));
            report.Add("array class", gameObjects.GetType().Name);
            report.Add("active", Contains(gameObjects, visible));
            report.Add("inactive", Contains(gameObjects, hidden));
            report.Add("scene alias", Contains(QuarnEngine.Object.FindSceneObjectsOfType(typeof(GameObject)), visible));
            QuarnEngine.Object[] all = QuarnEngine.Object.FindObjectsOfTypeIncludingAssets(typeof(GameObject));
            report.Add("all has inactive", Contains(all, hidden));
            QuarnEngine.Object[] transforms = QuarnEngine.Object.FindObjectsOfType(typeof(Transform));
            report.Add("transform of active", Contains(transforms, visible.transform));
            report.Add("transform of inactive", Contains(transforms, hidden.transform));
            QuarnEngine.Object[] scripts = QuarnEngine.Object.FindObjectsOfType(typeof(Receiver));
            report.Add("script class", scripts.GetType().Name);
            report.Add("script", Contains(scripts, receiver));
            report.Add("script of inactive", Contains(scripts, hiddenReceiver));
            report.Add("other script", QuarnEngine.Object.FindObjectsOfType(typeof(OtherScript)).Length);
            report.Add("first", ReferenceEquals(QuarnEngine.Object.FindObjectOfType(typeof(Receiver)), receiver));
            report.Add("not an engine type", QuarnEngine.Object.FindObjectsOfType(typeof(string)));
            report.Add("null type", QuarnEngine.Object.FindObjectsOfType(null));
            DestroyAll(visible, hidden);
            report.Add("destroyed left out", QuarnEngine.Object.FindObjectsOfType(typeof(Receiver)).Length);
            return report.ToString();
        }

        public static string Messages()
        {
            Report report = new Report();
            GameObject top = new GameObject("Top");
            GameObject middle = new GameObject("Middle");
            GameObject bottom = new GameObject("Bottom");
            middle.transform.parent = top.transform;
            bottom.transform.parent = middle.transform;
            top.AddComponent<Receiver>();
            Receiver middleReceiver = middle.AddComponent<Receiver>();
            bottom.AddComponent<Receiver>();
            Receiver.Calls.Clear();

            middle.SendMessage("Ping", 1);
            report.Add("send", Receiver.TakeCalls());
            middle.SendMessageUpwards("Ping", 2);
            report.Add("upwards", Receiver.TakeCalls());
            top.BroadcastMessage("Ping", 3);
            report.Add("broadcast", Receiver.TakeCalls());
            middle.transform.SendMessage("Hello");
            report.Add("from a component", Receiver.TakeCalls());
            bottom.transform.SendMessageUpwards("Ping", 4, SendMessageOptions.DontRequireReceiver);
            report.Add("upwards from a component", Receiver.TakeCalls());
            middleReceiver.enabled = false;
            middle.SendMessage("Ping", 5);
            report.Add("disabled receiver", Receiver.TakeCalls());
            report.Raises("no receiver", delegate { middle.SendMessage("NoSuchMethod"); });
            top.active = false;
            top.SendMessage("Ping", 6);
            report.Add("inactive", Receiver.TakeCalls());
            top.BroadcastMessage("Ping", 7);
            report.Add("broadcast below an inactive parent", Receiver.TakeCalls());
            top.transform.BroadcastMessage("Hello");
            report.Add("broadcast from a component", Receiver.TakeCalls());
            DestroyAll(top);
            return report.ToString();
        }

        // A component that belongs to no game object, as the native test made it.
        public static string Unattached(Component component)
        {
            Report report = new Report();
            report.Raises("transform", delegate { Transform transform = component.transform; });
            report.Raises("renderer", delegate { Renderer renderer = component.renderer; });
            report.Add("gameObject", component.gameObject);
            report.Add("active", component.active);
            report.Raises("set active", delegate { component.active = true; });
            report.Raises("tag", delegate { string tag = component.tag; });
            report.Raises("CompareTag", delegate { component.CompareTag("Untagged"); });
            report.Raises("GetComponent", delegate { component.GetComponent(typeof(Transform)); });
            report.Raises("GetComponent by name", delegate { component.GetComponent("Transform"); });
            report.Raises("GetComponents", delegate { component.GetComponents(typeof(Transform)); });
            report.Raises("SendMessage", delegate { component.SendMessage("Hello"); });
            report.Raises("BroadcastMessage", delegate { component.BroadcastMessage("Hello"); });
            report.Raises("SendMessageUpwards", delegate { component.SendMessageUpwards("Hello"); });
            return report.ToString();
        }

        // Every member called on wrappers whose engine objects are gone.
        public static string DestroyedReceivers()
        {
            GameObject gameObject = new GameObject("Gone");
            Transform transform = gameObject.transform;
            Receiver receiver = gameObject.AddComponent<Receiver>();
            GameObject other = new GameObject("Other");
            DestroyAll(gameObject);

            Report report = new Report();
            report.Raises("name", delegate { string name = gameObject.name; });
            report.Raises("set name", delegate { gameObject.name = "x"; });
            report.Raises("hideFlags", delegate { HideFlags flags = gameObject.hideFlags; });
            report.Raises("transform", delegate { Transform value = gameObject.transform; });
            report.Raises("GetComponent", delegate { gameObject.GetComponent(typeof(Transform)); });
            report.Raises("AddComponent", delegate { gameObject.AddComponent<Receiver>(); });
            report.Raises("active", delegate { bool active = gameObject.active; });
            report.Raises("layer", delegate { gameObject.layer = 3; });
            report.Raises("tag", delegate { string tag = gameObject.tag; });
            report.Raises("SendMessage", delegate { gameObject.SendMessage("Hello"); });
            report.Raises("component gameObject", delegate { GameObject value = transform.gameObject; });
            report.Raises("component active", delegate { bool active = transform.active; });
            report.Raises("position", delegate { Vector3 position = transform.position; });
            report.Raises("parent of a live one", delegate { other.transform.IsChildOf(transform); });
            report.Raises("enabled", delegate { bool enabled = receiver.enabled; });
            report.Raises("Invoke", delegate { receiver.Invoke("Hello", 1.0f); });
            report.Raises("StartCoroutine", delegate { receiver.StartCoroutine("Hello"); });
            DestroyAll(other);
            return report.ToString();
        }

        // Destruction after the frame: what a script sees right after Destroy, then after the
        // delayed calls ran (DestroyLaterEnd).
        private static GameObject s_Survivor;
        private static Receiver s_DoomedReceiver;
        private static GameObject s_DoomedParent;
        private static Receiver[] s_DoomedReceivers;

        public static string DestroyLaterBegin()
        {
            Report report = new Report();
            s_Survivor = new GameObject("Survivor");
            s_DoomedReceiver = s_Survivor.AddComponent<Receiver>();
            s_DoomedParent = new GameObject("DoomedParent");
            GameObject child = new GameObject("DoomedChild");
            GameObject grandchild = new GameObject("DoomedGrandchild");
            child.transform.parent = s_DoomedParent.transform;
            grandchild.transform.parent = child.transform;
            s_DoomedReceivers = new Receiver[] {
                s_DoomedParent.AddComponent<Receiver>(), child.AddComponent<Receiver>(),
                grandchild.AddComponent<Receiver>() };

            QuarnEngine.Object.Destroy(s_DoomedReceiver);
            report.Add("behaviour disabled at once", s_DoomedReceiver.enabled);
            report.Add("behaviour still there", s_DoomedReceiver != null);
            QuarnEngine.Object.Destroy(s_DoomedParent);
            report.Add("game object still there", s_DoomedParent != null);
            report.Add("enabled after destroying the game object",
                       s_DoomedReceivers[0].enabled + "," + s_DoomedReceivers[1].enabled + "," +
                       s_DoomedReceivers[2].enabled);
            return report.ToString();
        }

        public static string DestroyLaterEnd()
        {
            Report report = new Report();
            report.Add("behaviour gone", s_DoomedReceiver == null);
            report.Add("its game object stays", s_Survivor != null);
            report.Add("its game object has no script", s_Survivor.GetComponent<Receiver>());
            report.Add("game object gone", s_DoomedParent == null);
            report.Add("its hierarchy gone", s_DoomedReceivers[2] == null);
            DestroyAll(s_Survivor);
            return report.ToString();
        }
    }
}
