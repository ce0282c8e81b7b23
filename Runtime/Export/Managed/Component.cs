using System;

namespace QuarnEngine
{
    // Base of everything attached to a game object. The members that act on the game object
    // raise a QuarnException when the component has none; the shorter message overloads are the
    // game object's own, so their defaults live in one place.
    public partial class Component : Object
    {
        public T GetComponent<T>() where T : Component
        {
            return GetComponent(typeof(T)) as T;
        }

        // The first component of the engine class or script of that name on the game object.
        public Component GetComponent(string type)
        {
            return AttachedGameObject().GetComponent(type);
        }

        public T[] GetComponents<T>() where T : Component
        {
            return (T[])GetComponentsWithCorrectReturnType(typeof(T));
        }

        // The searches of the game object and the game objects below it (GameObject's members).
        public Component GetComponentInChildren(Type type)
        {
            return AttachedGameObject().GetComponentInChildren(type);
        }

        public T GetComponentInChildren<T>() where T : Component
        {
            return AttachedGameObject().GetComponentInChildren<T>();
        }

        public Component[] GetComponentsInChildren(Type type)
        {
            return AttachedGameObject().GetComponentsInChildren(type);
        }

        public Component[] GetComponentsInChildren(Type type, bool includeInactive)
        {
            return AttachedGameObject().GetComponentsInChildren(type, includeInactive);
        }

        public T[] GetComponentsInChildren<T>() where T : Component
        {
            return AttachedGameObject().GetComponentsInChildren<T>();
        }

        public T[] GetComponentsInChildren<T>(bool includeInactive) where T : Component
        {
            return AttachedGameObject().GetComponentsInChildren<T>(includeInactive);
        }

        public void SendMessageUpwards(string methodName, object value)
        {
            AttachedGameObject().SendMessageUpwards(methodName, value);
        }

        public void SendMessageUpwards(string methodName)
        {
            AttachedGameObject().SendMessageUpwards(methodName);
        }

        public void SendMessageUpwards(string methodName, SendMessageOptions options)
        {
            AttachedGameObject().SendMessageUpwards(methodName, options);
        }

        public void SendMessage(string methodName, object value)
        {
            AttachedGameObject().SendMessage(methodName, value);
        }

        public void SendMessage(string methodName)
        {
            AttachedGameObject().SendMessage(methodName);
        }

        public void SendMessage(string methodName, SendMessageOptions options)
        {
            AttachedGameObject().SendMessage(methodName, options);
        }

        public void BroadcastMessage(string methodName, object parameter)
        {
            AttachedGameObject().BroadcastMessage(methodName, parameter);
        }

        public void BroadcastMessage(string methodName)
        {
            AttachedGameObject().BroadcastMessage(methodName);
        }

        public void BroadcastMessage(string methodName, SendMessageOptions options)
        {
            AttachedGameObject().BroadcastMessage(methodName, options);
        }

        // The game object, with the same complaint the engine members make when there is none.
        private GameObject AttachedGameObject()
        {
            GameObject owner = gameObject;
            if ((object)owner == null)
                throw new QuarnException("The component is not attached to any game object!");
            return owner;
        }
    }
}
