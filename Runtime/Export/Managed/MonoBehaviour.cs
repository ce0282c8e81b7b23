using System.Collections;

namespace QuarnEngine
{
    // Base of every script component. Its constructor is an internal call.
    public partial class MonoBehaviour : Behaviour
    {
        // Cancels every Invoke and InvokeRepeating of this behaviour.
        public void CancelInvoke()
        {
            Internal_CancelInvokeAll();
        }

        // Whether some Invoke or InvokeRepeating of this behaviour is pending.
        public bool IsInvoking()
        {
            return Internal_IsInvokingAll();
        }

        // Runs the enumerator as a coroutine of this behaviour: its first step now, the others as
        // its yielded values ask.
        public Coroutine StartCoroutine(IEnumerator routine)
        {
            return StartCoroutine_Auto(routine);
        }

        // Calls the script method of that name and runs its enumerator as a coroutine; StopCoroutine
        // with the same name stops it.
        public Coroutine StartCoroutine(string methodName)
        {
            return StartCoroutine(methodName, null);
        }
    }
}
