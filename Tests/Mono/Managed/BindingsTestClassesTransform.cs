// Scenarios of the Transform bindings, run by Tests/Mono/TransformBindingsTests.cpp.

using System.Collections.Generic;
using QuarnEngine;

namespace QuarnBindingsTests
{
    public static class TransformScenarios
    {
        // 90 degrees about y: x goes to -z.
        private static readonly Quaternion kQuarterTurnAboutY = new Quaternion(0.0f, 0.70710678f, 0.0f, 0.70710678f);

        private static Transform Make(string name, Transform parent)
        {
            Transform transform = new GameObject(name).transform;
            transform.parent = parent;
            return transform;
        }

        private static string Translation(Matrix4x4 matrix)
        {
            return Report.Show(new Vector3(matrix.m03, matrix.m13, matrix.m23));
        }

        public static string Placement()
        {
            Report report = new Report();
            Transform parent = Make("PlacementParent", null);
            parent.position = new Vector3(1.0f, 0.0f, 0.0f);
            parent.localScale = new Vector3(2.0f, 2.0f, 2.0f);
            // Parenting keeps the child's world scale of 1, so its own becomes 0.5.
            Transform child = Make("PlacementChild", parent);
            child.localPosition = new Vector3(1.0f, 0.0f, 0.0f);
            report.Add("child position", child.position);
            report.Add("child local position", child.localPosition);
            report.Add("lossy scale", child.lossyScale);
            report.Add("local scale", child.localScale);

            parent.rotation = kQuarterTurnAboutY;
            report.Add("turned child position", child.position);
            report.Add("child rotation", child.rotation);
            report.Add("child local rotation", child.localRotation);
            report.Add("euler angles", parent.localEulerAngles);
            report.Add("forward", parent.forward);
            report.Add("right", parent.right);
            report.Add("up", parent.up);
            report.Add("point", parent.TransformPoint(new Vector3(1.0f, 0.0f, 0.0f)));
            report.Add("point back", parent.InverseTransformPoint(1.0f, 0.0f, -2.0f));
            report.Add("direction", parent.TransformDirection(1.0f, 0.0f, 0.0f));
            report.Add("direction back", parent.InverseTransformDirection(new Vector3(0.0f, 0.0f, -1.0f)));
            report.Add("local to world translation", Translation(parent.localToWorldMatrix));
            report.Add("local to world x axis",
                       Report.Show(new Vector3(parent.localToWorldMatrix.m00, parent.localToWorldMatrix.m10,
                                               parent.localToWorldMatrix.m20)));

            parent.localEulerAngles = new Vector3(0.0f, 0.0f, 0.0f);
            report.Add("euler angles reset", parent.rotation);
            report.Add("world to local translation", Translation(parent.worldToLocalMatrix));
            child.rotation = kQuarterTurnAboutY;
            report.Add("world rotation made local", child.localRotation);
            child.localRotation = new Quaternion(0.0f, 0.0f, 0.0f, 2.0f);
            report.Add("local rotation normalised", child.localRotation);
            child.position = new Vector3(5.0f, 0.0f, 0.0f);
            report.Add("world position made local", child.localPosition);
            QuarnEngine.Object.DestroyImmediate(parent.gameObject);
            return report.ToString();
        }

        public static string Hierarchy()
        {
            Report report = new Report();
            Transform a = Make("A", null);
            a.position = new Vector3(1.0f, 0.0f, 0.0f);
            Transform b = Make("B", a);
            Transform c = Make("C", a);
            Transform d = Make("D", b);
            report.Add("childCount", a.childCount);
            report.Add("GetChildCount", a.GetChildCount());
            report.Add("first child", a.GetChild(0));
            report.Add("last child", a.GetChild(1));
            report.Raises("child -1", delegate { a.GetChild(-1); });
            report.Raises("child 2", delegate { a.GetChild(2); });
            report.Raises("child of a leaf", delegate { d.GetChild(0); });
            List<QuarnEngine.Object> children = new List<QuarnEngine.Object>();
            foreach (Transform child in a)
                children.Add(child);
            report.Add("enumerated", Report.Names(children));
            report.Add("root", d.root);
            report.Add("root of a root", a.root);
            report.Add("parent", d.parent);
            report.Add("parent of a root", a.parent);
            report.Add("child of its parent", d.IsChildOf(b));
            report.Add("child of its grandparent", d.IsChildOf(a));
            report.Add("child of itself", d.IsChildOf(d));
            report.Add("parent is no child", a.IsChildOf(d));
            report.Add("sibling", b.IsChildOf(c));
            report.Raises("child of null", delegate { d.IsChildOf(null); });
            report.Add("find", a.Find("B"));
            report.Add("find path", a.Find("B/D"));
            report.Add("find up", d.Find(".."));
            report.Add("find missing", a.Find("D"));

            b.position = new Vector3(5.0f, 0.0f, 0.0f);
            b.parent = null;
            report.Add("detached keeps its place", b.position);
            report.Add("detached is a root", b.root);
            b.parent = a;
            report.Add("attached keeps its place", b.position);
            report.Add("attached local position", b.localPosition);
            Transform gone = Make("Gone", null);
            QuarnEngine.Object.DestroyImmediate(gone.gameObject);
            b.parent = gone;
            report.Add("destroyed parent detaches", b.parent);
            report.Add("and keeps the place", b.position);
            b.parent = a;
            report.Raises("parent loop", delegate { a.parent = d; });
            report.Add("loop refused", a.parent);

            c.localPosition = new Vector3(2.0f, 0.0f, 0.0f);
            a.DetachChildren();
            report.Add("children after detaching", a.childCount);
            report.Add("detached child parent", c.parent);
            report.Add("detached child place", c.position);
            report.Add("grandchild stays", d.parent);
            foreach (Transform root in new Transform[] { a, b, c })
                QuarnEngine.Object.DestroyImmediate(root.gameObject);
            return report.ToString();
        }

        private static Quaternion s_Turned = new Quaternion(0.0f, 0.38268343f, 0.0f, 0.92387953f);

        public static string Turning()
        {
            Report report = new Report();
            Transform t = Make("Turner", null);
            t.LookAt(new Vector3(10.0f, 0.0f, 0.0f));
            report.Add("look along x", t.forward);
            t.LookAt(new Vector3(0.0f, 10.0f, 0.0f));
            report.Add("look up", t.forward);
            t.rotation = s_Turned;
            t.LookAt(t.position);
            report.Add("look at itself", t.rotation);
            Transform target = Make("Target", null);
            target.position = new Vector3(0.0f, 0.0f, -3.0f);
            t.LookAt(target);
            report.Add("look at a transform", t.forward);
            t.LookAt((Transform)null);
            report.Add("look at nothing", t.forward);

            t.rotation = s_Turned;
            t.RotateAround(Vector3.zero, 1.0f);
            report.Add("zero axis", t.rotation);
            t.RotateAroundLocal(Vector3.zero, 1.0f);
            report.Add("zero local axis", t.rotation);

            t.rotation = Quaternion.identity;
            t.Rotate(Vector3.up, 90.0f);
            report.Add("rotate", t.forward);
            t.Rotate(Vector3.right, 90.0f);
            report.Add("rotate about own x", t.forward);
            t.rotation = Quaternion.identity;
            t.Rotate(Vector3.up, 90.0f);
            t.Rotate(Vector3.right, 90.0f, Space.World);
            report.Add("rotate about world x", t.forward);

            t.rotation = Quaternion.identity;
            t.position = new Vector3(1.0f, 0.0f, 0.0f);
            t.RotateAround(Vector3.zero, Vector3.up, 90.0f);
            report.Add("orbit position", t.position);
            report.Add("orbit forward", t.forward);

            t.position = Vector3.zero;
            t.rotation = Quaternion.identity;
            t.Rotate(Vector3.up, 90.0f);
            t.Translate(Vector3.forward);
            report.Add("translate along own axes", t.position);
            t.Translate(Vector3.forward, Space.World);
            report.Add("translate along world axes", t.position);
            t.Translate(Vector3.forward, target);
            report.Add("translate along another", t.position);
            QuarnEngine.Object.DestroyImmediate(t.gameObject);
            QuarnEngine.Object.DestroyImmediate(target.gameObject);
            return report.ToString();
        }
    }
}
