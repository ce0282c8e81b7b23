using System.Collections;
using System.Collections.Generic;
using QuarnEngine;

namespace ScriptGames
{
    // Receives engine messages and messages sent by name, and remembers what arrived.
    public class MessageReceiver : MonoBehaviour
    {
        public string label = "";
        [System.NonSerialized] public int focusMessages;
        [System.NonSerialized] public bool focused;
        [System.NonSerialized] public int pauseMessages;
        [System.NonSerialized] public bool paused = true;
        [System.NonSerialized] public List<float> floats = new List<float>();
        [System.NonSerialized] public List<int> ints = new List<int>();
        [System.NonSerialized] public List<string> strings = new List<string>();
        [System.NonSerialized] public List<bool> bools = new List<bool>();
        [System.NonSerialized] public GameObject receivedGameObject;
        [System.NonSerialized] public Component receivedComponent;
        [System.NonSerialized] public int noArgumentCalls;
        [System.NonSerialized] public int twoParameterCalls;
        [System.NonSerialized] public bool coroutineFinished;

        void OnApplicationFocus(bool hasFocus)
        {
            focusMessages++;
            focused = hasFocus;
        }

        void OnApplicationPause(bool isPaused)
        {
            pauseMessages++;
            paused = isPaused;
        }

        void OnApplicationQuit()
        {
            GameReport.Event(label, "OnApplicationQuit");
        }

        void TakeFloat(float value)
        {
            floats.Add(value);
        }

        void TakeInt(int value)
        {
            ints.Add(value);
        }

        void TakeString(string value)
        {
            strings.Add(value);
        }

        void TakeBool(bool value)
        {
            bools.Add(value);
        }

        void TakeGameObject(GameObject value)
        {
            receivedGameObject = value;
        }

        void TakeComponent(Component value)
        {
            receivedComponent = value;
        }

        void NoArguments()
        {
            noArgumentCalls++;
        }

        void TakeTwo(int a, int b)
        {
            twoParameterCalls++;
        }

        IEnumerator RunOverAFrame()
        {
            yield return null;
            coroutineFinished = true;
        }
    }

    // A second script on the same game object, disabled in the scene: messages reach it too.
    public class SecondReceiver : MonoBehaviour
    {
        [System.NonSerialized] public int noArgumentCalls;

        void NoArguments()
        {
            noArgumentCalls++;
        }
    }

    // Sends messages by name to the scene's receivers and checks what each got.
    public class MessageSender : MonoBehaviour
    {
        const string kGame = "Messages";

        public GameObject receiverObject;
        public MessageReceiver receiver;
        public SecondReceiver second;
        public GameObject sleepyObject;
        public MessageReceiver sleepy;
        public GameObject parentObject;
        public MessageReceiver parent;
        public GameObject childObject;
        public MessageReceiver child;

        int m_Frame;

        void Update()
        {
            if (GameReport.Finished || GameReport.GiveUpIfLate(kGame))
                return;
            m_Frame++;
            if (m_Frame == 1)
            {
                CheckEngineMessages();
                SendToOneObject();
                SendAlongTheHierarchy();
            }
            else if (m_Frame == 3)
            {
                GameReport.Check(receiver.coroutineFinished,
                                 "a message whose method is a coroutine runs as a coroutine");
                GameReport.Finish(kGame);
            }
        }

        void CheckEngineMessages()
        {
            GameReport.Check(receiver.focusMessages == 1 && receiver.focused,
                             "OnApplicationFocus(true) reached the script with its bool");
            GameReport.Check(receiver.pauseMessages == 1 && !receiver.paused,
                             "OnApplicationPause(false) reached the script with its bool");
            GameReport.Check(sleepy.focusMessages == 0, "engine messages skip inactive game objects");
        }

        void SendToOneObject()
        {
            receiverObject.SendMessage("TakeFloat", 3);
            GameReport.Check(receiver.floats.Count == 1 && receiver.floats[0] == 3.0f,
                             "an int sent to a float parameter arrives as 3.0");
            receiverObject.SendMessage("TakeInt", 2.75f);
            receiverObject.SendMessage("TakeInt", -7.9);
            GameReport.Check(receiver.ints.Count == 2 && receiver.ints[0] == 2 && receiver.ints[1] == -7,
                             "a float or double sent to an int parameter is truncated toward zero");
            receiverObject.SendMessage("TakeString", "hello");
            GameReport.Check(receiver.strings.Count == 1 && receiver.strings[0] == "hello",
                             "a string arrives as it is");
            receiverObject.SendMessage("TakeBool", 1);
            GameReport.Check(receiver.bools.Count == 1 && receiver.bools[0],
                             "an int sent to a bool parameter is converted by the managed fallback");
            receiverObject.SendMessage("TakeGameObject", gameObject);
            GameReport.Check(receiver.receivedGameObject == gameObject, "a game object arrives as it is");
            receiverObject.SendMessage("TakeComponent", transform);
            GameReport.Check(receiver.receivedComponent == transform, "a Transform arrives at a Component parameter");
            receiverObject.SendMessage("NoArguments");
            receiverObject.SendMessage("NoArguments", 5);
            GameReport.Check(receiver.noArgumentCalls == 2,
                             "a method without parameters is called with or without a value");
            GameReport.Check(second.noArgumentCalls == 2, "a disabled script of the game object receives messages too");
            receiverObject.SendMessage("NotThere");
            GameReport.Check(true, "a message nobody has passes without an exception");
            receiverObject.SendMessage("TakeTwo", 1);
            GameReport.Check(receiver.twoParameterCalls == 0, "a method of two parameters is not called by a message");
            receiverObject.SendMessage("RunOverAFrame");
            GameReport.Check(!receiver.coroutineFinished, "the message's coroutine waits for the next frame");
            sleepyObject.SendMessage("NoArguments");
            GameReport.Check(sleepy.noArgumentCalls == 0, "SendMessage to an inactive game object calls nothing");
        }

        void SendAlongTheHierarchy()
        {
            parentObject.BroadcastMessage("NoArguments");
            GameReport.Check(parent.noArgumentCalls == 1 && child.noArgumentCalls == 1,
                             "BroadcastMessage reaches the object and its children");
            childObject.SendMessageUpwards("TakeString", "up");
            GameReport.Check(child.strings.Count == 1 && parent.strings.Count == 1 && parent.strings[0] == "up",
                             "SendMessageUpwards reaches the object and its parents");
            childObject.SendMessage("TakeInt", 4);
            GameReport.Check(child.ints.Count == 1 && parent.ints.Count == 0,
                             "SendMessage reaches the one object only");
        }
    }
}
