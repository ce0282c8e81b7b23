using QuarnEngine;

namespace JointBreakGames
{
    // Walks into the level where a box hangs on a hinge and a weight is about to land on it, and
    // puts a watcher on the hanging box. Gives up after five seconds of game time.
    public class JointGameDriver : PhysicsGames.SecondLevelDriver
    {
        protected override float WaitSeconds { get { return 5.0f; } }

        protected override void TimeUp()
        {
            Debug.Log("Joint game: no break");
            Application.Quit();
        }

        protected override void Arrived(int level)
        {
            GameObject hanger = GameObject.Find("Hanger");
            if (hanger == null)
            {
                Debug.Log("Joint game: Hanger missing");
                return;
            }
            Debug.Log("Joint game: hinge present on arrival " + (hanger.GetComponent("HingeJoint") != null));
            hanger.AddComponent(typeof(JointBreakWatcher));
        }
    }

    // Hears the hinge break, and looks for it again on the next fixed step.
    public class JointBreakWatcher : MonoBehaviour
    {
        bool m_Broke;
        bool m_Done;

        void OnJointBreak(float impulse)
        {
            m_Broke = true;
            GameObject weight = GameObject.Find("Weight");
            float weightHeight = weight != null ? weight.transform.position.y : -1.0f;
            Debug.Log("Joint game: OnJointBreak impulse " + impulse.ToString("F2") + ", hinge present " +
                      (GetComponent("HingeJoint") != null) + ", weight at " + weightHeight.ToString("F2"));
        }

        void FixedUpdate()
        {
            if (!m_Broke || m_Done)
                return;
            m_Done = true;
            Debug.Log("Joint game: after the step hinge present " + (GetComponent("HingeJoint") != null));
            Application.Quit();
        }
    }
}
