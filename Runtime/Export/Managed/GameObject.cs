using System;
using System.Collections.Generic;

namespace QuarnEngine
{
    // The shapes CreatePrimitive makes.
    public enum PrimitiveType
    {
        Sphere = 0,
        Capsule = 1,
        Cylinder = 2,
        Cube = 3,
        Plane = 4,
    }

    // Whether a message without receiver is an error. The player sends the message either way and
    // reports nothing when no script has the method.
    public enum SendMessageOptions
    {
        RequireReceiver = 0,
        DontRequireReceiver = 1,
    }

    public sealed partial class GameObject : Object
    {
        // A new active game object with a Transform, named "New Game Object".
        public GameObject()
        {
            Internal_CreateGameObject(this, null);
        }

        public GameObject(string name)
        {
            Internal_CreateGameObject(this, name);
        }

        // A new game object with a Transform and the components of the types, added in order.
        public GameObject(string name, params Type[] components)
        {
            Internal_CreateGameObject(this, name);
            foreach (Type componentType in components)
                AddComponent(componentType);
        }

        public GameObject gameObject
        {
            get { return this; }
        }

        public T GetComponent<T>() where T : Component
        {
            return GetComponent(typeof(T)) as T;
        }

        // The first component of the engine class or script of that name.
        public Component GetComponent(string type)
        {
            return GetComponentByName(type);
        }

        public T[] GetComponents<T>() where T : Component
        {
            return (T[])GetComponentsWithCorrectReturnType(typeof(T));
        }

        // The first component of the type on this game object or below it, searched depth first
        // from this game object in child order. Components of inactive game objects are passed
        // over; their children are still searched, as a child keeps its own active flag.
        public Component GetComponentInChildren(Type type)
        {
            if (type == null)
                return null;
            Stack<GameObject> pending = new Stack<GameObject>();
            pending.Push(this);
            while (pending.Count > 0)
            {
                GameObject current = pending.Pop();
                if (current.active)
                {
                    Component found = current.GetComponent(type);
                    if ((object)found != null)
                        return found;
                }
                PushChildren(current, pending);
            }
            return null;
        }

        public T GetComponentInChildren<T>() where T : Component
        {
            return GetComponentInChildren(typeof(T)) as T;
        }

        // Every component of the type on this game object and below it, in the same depth-first
        // order, inactive game objects included. A behaviour whose script class is missing has a
        // null element, as in GetComponents. Null for a null type.
        public Component[] GetComponentsInChildren(Type type)
        {
            return GetComponentsInChildren(type, true);
        }

        public Component[] GetComponentsInChildren(Type type, bool includeInactive)
        {
            if (type == null)
                return null;
            List<Component> found = new List<Component>();
            foreach (GameObject current in HierarchyDepthFirst(includeInactive))
                found.AddRange(current.GetComponents(type));
            return found.ToArray();
        }

        public T[] GetComponentsInChildren<T>() where T : Component
        {
            return GetComponentsInChildren<T>(true);
        }

        public T[] GetComponentsInChildren<T>(bool includeInactive) where T : Component
        {
            List<T> found = new List<T>();
            foreach (GameObject current in HierarchyDepthFirst(includeInactive))
                found.AddRange(current.GetComponents<T>());
            return found.ToArray();
        }

        // This game object and those below it, each before its children and the children in
        // order. An explicit stack, so a deep hierarchy cannot exhaust the thread's stack.
        private List<GameObject> HierarchyDepthFirst(bool includeInactive)
        {
            List<GameObject> visited = new List<GameObject>();
            Stack<GameObject> pending = new Stack<GameObject>();
            pending.Push(this);
            while (pending.Count > 0)
            {
                GameObject current = pending.Pop();
                if (includeInactive || current.active)
                    visited.Add(current);
                PushChildren(current, pending);
            }
            return visited;
        }

        // Pushed last child first, so the first child is taken next.
        private static void PushChildren(GameObject gameObject, Stack<GameObject> pending)
        {
            Transform transform = gameObject.transform;
            if ((object)transform == null)
                return;
            for (int i = transform.childCount - 1; i >= 0; --i)
                pending.Push(transform.GetChild(i).gameObject);
        }

        public Component AddComponent(Type componentType)
        {
            return Internal_AddComponentWithType(componentType);
        }

        public T AddComponent<T>() where T : Component
        {
            return AddComponent(typeof(T)) as T;
        }

        public void SendMessageUpwards(string methodName, object value)
        {
            SendMessageUpwards(methodName, value, SendMessageOptions.RequireReceiver);
        }

        public void SendMessageUpwards(string methodName)
        {
            SendMessageUpwards(methodName, null, SendMessageOptions.RequireReceiver);
        }

        public void SendMessageUpwards(string methodName, SendMessageOptions options)
        {
            SendMessageUpwards(methodName, null, options);
        }

        public void SendMessage(string methodName, object value)
        {
            SendMessage(methodName, value, SendMessageOptions.RequireReceiver);
        }

        public void SendMessage(string methodName)
        {
            SendMessage(methodName, null, SendMessageOptions.RequireReceiver);
        }

        public void SendMessage(string methodName, SendMessageOptions options)
        {
            SendMessage(methodName, null, options);
        }

        public void BroadcastMessage(string methodName, object parameter)
        {
            BroadcastMessage(methodName, parameter, SendMessageOptions.RequireReceiver);
        }

        public void BroadcastMessage(string methodName)
        {
            BroadcastMessage(methodName, null, SendMessageOptions.RequireReceiver);
        }

        public void BroadcastMessage(string methodName, SendMessageOptions options)
        {
            BroadcastMessage(methodName, null, options);
        }
    }
}
