using System;
using QuarnEngine;
using Object = QuarnEngine.Object;

namespace ScriptGames
{
    // Turns its transform about the up axis by 10 degrees every Update.
    public class Spinner : MonoBehaviour
    {
        [NonSerialized] public int turns;

        void Update()
        {
            transform.Rotate(Vector3.up, 10.0f);
            turns++;
        }
    }

    // Uses the engine's object, game object, component, behaviour and transform members from a
    // script: creates, finds, adds and gets components, parents, moves, rotates, deactivates and
    // destroys, and checks each result.
    public class BindingsProbe : MonoBehaviour
    {
        const string kGame = "Bindings";

        int m_Frame;
        GameObject m_Made;
        GameObject m_Pivot;
        GameObject m_Child;
        Spinner m_Spinner;
        int m_SpinnerTurnsAtCheck;
        float m_SpinnerAngleAtCheck;
        Transform m_DestroyedChild;

        void Update()
        {
            if (GameReport.Finished || GameReport.GiveUpIfLate(kGame))
                return;
            m_Frame++;
            switch (m_Frame)
            {
                case 1:
                    FindSceneObjects();
                    CreateAndAddComponents();
                    ParentAndMove();
                    Rotate();
                    break;
                case 2:
                    Deactivate();
                    DestroyTheChild();
                    break;
                case 3:
                    CheckTheDestroyedChild();
                    CheckTheSpinner();
                    DestroyTheSpinner();
                    GameReport.Finish(kGame);
                    break;
            }
        }

        void FindSceneObjects()
        {
            GameObject bench = GameObject.Find("Bench");
            GameReport.Check(bench != null && bench.name == "Bench", "GameObject.Find finds a scene object by name");
            GameReport.Check(GameObject.Find("Courtyard/Bench") == bench, "GameObject.Find follows a path");
            GameReport.Check(GameObject.Find("Nowhere") == null, "GameObject.Find of an unknown name is null");
            GameReport.Check(bench.transform.parent != null && bench.transform.parent.name == "Courtyard",
                             "a scene object's parent");
            GameReport.Check(Near(bench.transform.localPosition, new Vector3(3.0f, 0.0f, 1.5f)),
                             "a scene object's stored position");
            GameReport.Check(gameObject.GetComponent<BindingsProbe>() == this &&
                                 GetComponent(typeof(BindingsProbe)) == this,
                             "GetComponent finds the script itself");
            GameReport.Check(gameObject.name == "Bindings" && name == "Bindings",
                             "a component's name is its game object's");
            GameReport.Check(Application.isPlaying && Application.loadedLevel == 0, "the first level is playing");
        }

        void CreateAndAddComponents()
        {
            m_Made = new GameObject("Made");
            GameReport.Check(m_Made.name == "Made" && m_Made.active, "a new game object is named and active");
            GameReport.Check(m_Made.transform != null && m_Made.GetComponent<Transform>() == m_Made.transform,
                             "a new game object has a Transform");
            m_Spinner = m_Made.AddComponent<Spinner>();
            GameReport.Check(m_Spinner != null && m_Spinner.gameObject == m_Made, "AddComponent of a script type");
            GameReport.Check(m_Made.GetComponent<Spinner>() == m_Spinner && m_Made.GetComponent("Spinner") == m_Spinner,
                             "GetComponent by type and by name");
            GameReport.Check(m_Made.GetComponents(typeof(Component)).Length == 2,
                             "GetComponents lists the Transform and the script");
            GameReport.Check(m_Spinner.enabled, "an added script is enabled");
            m_Made.name = "Renamed";
            GameReport.Check(m_Spinner.name == "Renamed", "renaming a game object renames its components");
            Object[] spinners = Object.FindObjectsOfType(typeof(Spinner));
            GameReport.Check(spinners != null && spinners.Length == 1 && spinners[0] == (Object)m_Spinner,
                             "FindObjectsOfType finds the script");
        }

        void ParentAndMove()
        {
            m_Pivot = new GameObject("Pivot");
            m_Child = new GameObject("Child");
            Transform parent = m_Pivot.transform;
            Transform child = m_Child.transform;
            parent.position = new Vector3(1.0f, 2.0f, 3.0f);
            child.parent = parent;
            GameReport.Check(child.parent == parent && parent.childCount == 1 && parent.GetChild(0) == child,
                             "parenting a transform");
            GameReport.Check(child.root == parent && child.IsChildOf(parent) && parent.Find("Child") == child,
                             "root, IsChildOf and Find of a child");
            child.localPosition = new Vector3(0.0f, 1.0f, 0.0f);
            GameReport.Check(Near(child.position, new Vector3(1.0f, 3.0f, 3.0f)),
                             "a child moves with its parent's position");
            parent.position = new Vector3(0.0f, 0.0f, 0.0f);
            GameReport.Check(Near(child.position, new Vector3(0.0f, 1.0f, 0.0f)), "moving the parent moves the child");
            child.Translate(new Vector3(0.0f, 0.0f, 2.0f));
            GameReport.Check(Near(child.localPosition, new Vector3(0.0f, 1.0f, 2.0f)),
                             "Translate moves along the transform's axes");
            bool raised = false;
            try
            {
                parent.GetChild(5);
            }
            catch (QuarnException exception)
            {
                raised = exception.Message == "Transform child out of bounds";
            }
            GameReport.Check(raised, "GetChild out of range raises");
        }

        void Rotate()
        {
            Transform parent = m_Pivot.transform;
            Transform child = m_Child.transform;
            parent.localEulerAngles = new Vector3(0.0f, 90.0f, 0.0f);
            GameReport.Check(Near(parent.forward, new Vector3(1.0f, 0.0f, 0.0f)),
                             "a rotation of 90 degrees about y turns forward to x");
            GameReport.Check(Near(child.position, new Vector3(2.0f, 1.0f, 0.0f)), "a child turns with its parent");
            parent.Rotate(Vector3.up, -90.0f);
            GameReport.Check(Near(parent.forward, new Vector3(0.0f, 0.0f, 1.0f)), "Rotate turns back");
            parent.rotation = Quaternion.identity;
            GameReport.Check(Near(child.position, new Vector3(0.0f, 1.0f, 2.0f)), "setting the rotation");
            m_SpinnerTurnsAtCheck = m_Spinner.turns;
            m_SpinnerAngleAtCheck = m_Made.transform.localEulerAngles.y;
        }

        void Deactivate()
        {
            m_Child.active = false;
            GameReport.Check(!m_Child.active && GameObject.Find("Child") == null,
                             "an inactive game object is not found");
            m_Child.active = true;
            GameReport.Check(GameObject.Find("Child") == m_Child, "an activated game object is found again");
        }

        void DestroyTheChild()
        {
            m_DestroyedChild = m_Child.transform;
            Object.Destroy(m_Child);
            GameReport.Check(m_Child != null, "Destroy leaves the object for the rest of the frame");
        }

        void CheckTheDestroyedChild()
        {
            GameReport.Check(m_Child == null && !m_Child, "a destroyed game object compares equal to null");
            GameReport.CheckEqual(0, m_Pivot.transform.childCount, "the destroyed child left its parent");
            bool raised = false;
            try
            {
                Vector3 unused = m_DestroyedChild.position;
            }
            catch (NullReferenceException)
            {
                raised = true;
            }
            GameReport.Check(raised, "using a destroyed object raises NullReferenceException");
        }

        void CheckTheSpinner()
        {
            int turns = m_Spinner.turns - m_SpinnerTurnsAtCheck;
            float turned = m_Made.transform.localEulerAngles.y - m_SpinnerAngleAtCheck - 10.0f * turns;
            float error = Math.Abs(turned - 360.0f * (float)Math.Round(turned / 360.0f));
            GameReport.Check(turns >= 1 && error < 0.01f, "a script turning its transform by 10 degrees every Update");
        }

        void DestroyTheSpinner()
        {
            Object.DestroyImmediate(m_Spinner);
            GameReport.Check(m_Made.GetComponent<Spinner>() == null, "DestroyImmediate removes the script at once");
            GameReport.Check(m_Made.GetComponents(typeof(Component)).Length == 1, "only the Transform is left");
        }

        static bool Near(Vector3 a, Vector3 b)
        {
            return GameReport.Near(a, b);
        }
    }
}
