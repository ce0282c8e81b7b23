using System;
using System.Collections.Generic;
using QuarnEngine;

namespace ScriptGames
{
    public interface ILabelled
    {
        string Label { get; }
    }

    // Marks a game object of the searched hierarchy with its label.
    public class SearchMarker : MonoBehaviour, ILabelled
    {
        public string label;

        public string Label
        {
            get { return label; }
        }
    }

    // A behaviour class no game object carries.
    public class UnusedBehaviour : MonoBehaviour
    {
    }

    // Classes a script may hand to AddComponent by mistake: neither is a behaviour.
    public class PlainThing
    {
    }

    public class SettingsAsset : ScriptableObject
    {
    }

    // Searches the hierarchy below the scene's Root the way scripts do (GetComponentInChildren and
    // GetComponentsInChildren on game objects and components, generic and by type), lists the
    // components of a game object whose script is missing, and adds components of classes that are
    // no behaviour. The test built the scene:
    //   Root [root]
    //     A [a]
    //       A1, inactive [a1]
    //         A1x [a1x]
    //       A2 [a2]
    //     B, inactive [b]
    //     C
    //       C1 [c1]
    //   Broken: a behaviour whose script class is missing, then [broken]
    public class ComponentSearchProbe : MonoBehaviour
    {
        const string kGame = "ComponentSearch";

        public GameObject root;
        public GameObject a;
        public GameObject a1;
        public GameObject b;
        public GameObject c;
        public GameObject broken;

        void Start()
        {
            SearchOne();
            SearchAll();
            SearchFromComponents();
            ListMissingScripts();
            AddNonBehaviours();
            GameReport.Finish(kGame);
        }

        void SearchOne()
        {
            GameReport.CheckEqual("root", LabelOf(root.GetComponentInChildren<SearchMarker>()),
                                  "GetComponentInChildren finds the game object's own component first");
            GameReport.CheckEqual("root", LabelOf(root.GetComponentInChildren(typeof(SearchMarker))),
                                  "GetComponentInChildren by type");
            GameReport.CheckEqual("c1", LabelOf(c.GetComponentInChildren<SearchMarker>()),
                                  "GetComponentInChildren goes down to a child");
            GameReport.CheckEqual("a1x", LabelOf(a1.GetComponentInChildren<SearchMarker>()),
                                  "an inactive game object's own component is passed over, its active child's not");
            GameReport.CheckEqual("none", LabelOf(b.GetComponentInChildren<SearchMarker>()),
                                  "an inactive game object without children yields nothing");
            GameReport.Check((object)root.GetComponentInChildren<UnusedBehaviour>() == null,
                             "GetComponentInChildren of a class nothing carries is null");
            GameReport.CheckEqual("root", LabelOf(root.GetComponentInChildren(typeof(ILabelled))),
                                  "GetComponentInChildren by an interface the script implements");
            Transform deepest = a1.GetComponentInChildren<Transform>();
            GameReport.CheckEqual("A1x", deepest != null ? deepest.name : "none",
                                  "engine components of an inactive game object are passed over too");
            GameReport.Check((object)root.GetComponentInChildren(null) == null,
                             "GetComponentInChildren of a null type is null");
        }

        void SearchAll()
        {
            GameReport.CheckEqual("root a a1 a1x a2 b c1", Labels(root.GetComponentsInChildren<SearchMarker>()),
                                  "GetComponentsInChildren lists depth first, inactive game objects included");
            GameReport.CheckEqual("root a a1x a2 c1", Labels(root.GetComponentsInChildren<SearchMarker>(false)),
                                  "GetComponentsInChildren without the inactive game objects");
            Component[] byType = root.GetComponentsInChildren(typeof(SearchMarker));
            GameReport.CheckEqual("root a a1 a1x a2 b c1", Labels(byType), "GetComponentsInChildren by type");
            GameReport.CheckEqual("Component[]", byType.GetType().Name,
                                  "GetComponentsInChildren by type answers a Component array");
            GameReport.CheckEqual("root a a1x a2 c1", Labels(root.GetComponentsInChildren(typeof(SearchMarker), false)),
                                  "GetComponentsInChildren by type without the inactive game objects");
            GameReport.CheckEqual("Root A A1 A1x A2 B C C1", Names(root.GetComponentsInChildren<Transform>()),
                                  "GetComponentsInChildren of an engine class");
            GameReport.CheckEqual(0, b.GetComponentsInChildren<UnusedBehaviour>().Length,
                                  "GetComponentsInChildren of a class nothing carries is empty");
            GameReport.Check(root.GetComponentsInChildren(null) == null,
                             "GetComponentsInChildren of a null type is null");
        }

        void SearchFromComponents()
        {
            SearchMarker marker = a.GetComponent<SearchMarker>();
            GameReport.Check(marker.GetComponentInChildren<SearchMarker>() == marker &&
                                 marker.GetComponentInChildren(typeof(SearchMarker)) == marker,
                             "a component's GetComponentInChildren starts at its game object");
            GameReport.CheckEqual("a a1 a1x a2", Labels(marker.GetComponentsInChildren<SearchMarker>()),
                                  "a component's GetComponentsInChildren");
            GameReport.CheckEqual("a a1x a2", Labels(marker.GetComponentsInChildren<SearchMarker>(false)),
                                  "a component's GetComponentsInChildren without the inactive game objects");
            GameReport.CheckEqual("a a1 a1x a2", Labels(marker.GetComponentsInChildren(typeof(SearchMarker))),
                                  "a component's GetComponentsInChildren by type");
            GameReport.CheckEqual("a a1x a2", Labels(marker.GetComponentsInChildren(typeof(SearchMarker), false)),
                                  "a component's GetComponentsInChildren by type without the inactive game objects");
            GameReport.Check(c.transform.GetComponentInChildren<SearchMarker>().label == "c1",
                             "the transform's GetComponentInChildren");
        }

        // The behaviour whose script class is missing keeps its place, as null.
        void ListMissingScripts()
        {
            GameReport.CheckEqual("Transform null broken", Describe(broken.GetComponents<Component>()),
                                  "GetComponents<Component> keeps a missing script's slot as null");
            GameReport.CheckEqual("Transform null broken", Describe(broken.GetComponents(typeof(Component))),
                                  "GetComponents(typeof(Component)) keeps a missing script's slot as null");
            GameReport.CheckEqual("null broken", Describe(broken.GetComponents<Behaviour>()),
                                  "GetComponents<Behaviour> keeps a missing script's slot as null");
            GameReport.CheckEqual("broken", Describe(broken.GetComponents<SearchMarker>()),
                                  "GetComponents of a script class lists only that class");
            GameReport.CheckEqual("Transform null broken", Describe(broken.GetComponentsInChildren<Component>()),
                                  "GetComponentsInChildren keeps a missing script's slot as null");
        }

        void AddNonBehaviours()
        {
            foreach (Type type in new Type[] {typeof(PlainThing), typeof(SettingsAsset)})
            {
                Debug.Log("SEARCH AddComponent of " + type.Name);
                GameReport.Check((object)gameObject.AddComponent(type) == null,
                                 "AddComponent of " + type.Name + ", which is no behaviour, adds nothing");
            }
            GameReport.CheckEqual(2, GetComponents<Component>().Length, "the probe's game object kept its components");
        }

        static string LabelOf(Component component)
        {
            ILabelled labelled = component as ILabelled;
            return labelled != null ? labelled.Label : "none";
        }

        static string Labels(Component[] components)
        {
            List<string> labels = new List<string>();
            foreach (Component component in components)
                labels.Add(LabelOf(component));
            return string.Join(" ", labels.ToArray());
        }

        static string Names(Component[] components)
        {
            List<string> names = new List<string>();
            foreach (Component component in components)
                names.Add(component.name);
            return string.Join(" ", names.ToArray());
        }

        // Each element: null, a marker's label, or an engine component's class name.
        static string Describe(Component[] components)
        {
            List<string> parts = new List<string>();
            foreach (Component component in components)
            {
                if ((object)component == null)
                    parts.Add("null");
                else if (component is ILabelled)
                    parts.Add(LabelOf(component));
                else
                    parts.Add(component.GetType().Name);
            }
            return string.Join(" ", parts.ToArray());
        }
    }
}
