using System;
using System.Collections;

namespace QuarnEngine
{
    // The space a translation or rotation is given in.
    public enum Space
    {
        World = 0,
        Self = 1,
    }

    // A game object's place in the scene and in the hierarchy. Enumerating a transform visits its
    // children in order.
    public partial class Transform : Component, IEnumerable
    {
        private const float kDegreesToRadians = (float)(Math.PI / 180.0);

        // The transform's blue axis in the world.
        public Vector3 forward
        {
            get { return TransformDirection(Vector3.forward); }
        }

        // Its green axis.
        public Vector3 up
        {
            get { return TransformDirection(Vector3.up); }
        }

        // Its red axis.
        public Vector3 right
        {
            get { return TransformDirection(Vector3.right); }
        }

        // The world rotation as Euler angles in degrees, each in 0 ... 360.
        public Vector3 eulerAngles
        {
            get { return rotation.eulerAngles; }
            set { rotation = Quaternion.Euler(value); }
        }

        // Rotates by Euler angles in degrees: z, then x, then y, about the transform's own axes
        // unless the world is named.
        public void Rotate(Vector3 eulerAngles)
        {
            Rotate(eulerAngles, Space.Self);
        }

        public void Rotate(Vector3 eulerAngles, Space relativeTo)
        {
            Quaternion turn = Quaternion.Euler(eulerAngles);
            if (relativeTo == Space.Self)
                localRotation = localRotation * turn;
            else
                rotation = turn * rotation;
        }

        public void Rotate(float xAngle, float yAngle, float zAngle)
        {
            Rotate(new Vector3(xAngle, yAngle, zAngle), Space.Self);
        }

        public void Rotate(float xAngle, float yAngle, float zAngle, Space relativeTo)
        {
            Rotate(new Vector3(xAngle, yAngle, zAngle), relativeTo);
        }

        public Vector3 TransformDirection(float x, float y, float z)
        {
            return TransformDirection(new Vector3(x, y, z));
        }

        public Vector3 InverseTransformDirection(float x, float y, float z)
        {
            return InverseTransformDirection(new Vector3(x, y, z));
        }

        public Vector3 TransformPoint(float x, float y, float z)
        {
            return TransformPoint(new Vector3(x, y, z));
        }

        public Vector3 InverseTransformPoint(float x, float y, float z)
        {
            return InverseTransformPoint(new Vector3(x, y, z));
        }

        // Moves by the translation along the transform's own axes.
        public void Translate(Vector3 translation)
        {
            Translate(translation, Space.Self);
        }

        public void Translate(Vector3 translation, Space relativeTo)
        {
            if (relativeTo == Space.World)
                position = position + translation;
            else
                position = position + TransformDirection(translation);
        }

        public void Translate(float x, float y, float z)
        {
            Translate(new Vector3(x, y, z), Space.Self);
        }

        public void Translate(float x, float y, float z, Space relativeTo)
        {
            Translate(new Vector3(x, y, z), relativeTo);
        }

        // Moves along the axes of another transform; along the world axes without one.
        public void Translate(Vector3 translation, Transform relativeTo)
        {
            if (relativeTo)
                position = position + relativeTo.TransformDirection(translation);
            else
                position = position + translation;
        }

        // Rotates by the angle in degrees about the axis, an axis of the transform's own unless
        // the world is named.
        public void Rotate(Vector3 axis, float angle)
        {
            Rotate(axis, angle, Space.Self);
        }

        public void Rotate(Vector3 axis, float angle, Space relativeTo)
        {
            Vector3 worldAxis = relativeTo == Space.Self ? TransformDirection(axis) : axis;
            RotateAround(worldAxis, angle * kDegreesToRadians);
        }

        // Rotates by the angle in degrees about the world axis through the point, moving the
        // position with it.
        public void RotateAround(Vector3 point, Vector3 axis, float angle)
        {
            Vector3 offset = position - point;
            position = point + AngleAxis(angle * kDegreesToRadians, axis) * offset;
            RotateAround(axis, angle * kDegreesToRadians);
        }

        public void LookAt(Vector3 worldPosition)
        {
            LookAt(worldPosition, Vector3.up);
        }

        public void LookAt(Transform target)
        {
            LookAt(target, Vector3.up);
        }

        // Turns the forward axis to the target; nothing without one.
        public void LookAt(Transform target, Vector3 worldUp)
        {
            if (target)
                LookAt(target.position, worldUp);
        }

        public IEnumerator GetEnumerator()
        {
            return new ChildEnumerator(this);
        }

        // The rotation by the angle (radians) about the axis; the identity for a zero axis.
        private static Quaternion AngleAxis(float radians, Vector3 axis)
        {
            float length = (float)Math.Sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
            if (length < 0.000001f)
                return Quaternion.identity;
            float scale = (float)Math.Sin(radians * 0.5f) / length;
            return new Quaternion(axis.x * scale, axis.y * scale, axis.z * scale, (float)Math.Cos(radians * 0.5f));
        }

        // Reads the child count at every step, so children detached while enumerating end the walk
        // instead of raising.
        private sealed class ChildEnumerator : IEnumerator
        {
            private readonly Transform m_Outer;
            private int m_Index = -1;

            internal ChildEnumerator(Transform outer)
            {
                m_Outer = outer;
            }

            public object Current
            {
                get { return m_Outer.GetChild(m_Index); }
            }

            public bool MoveNext()
            {
                return ++m_Index < m_Outer.childCount;
            }

            public void Reset()
            {
                m_Index = -1;
            }
        }
    }
}
