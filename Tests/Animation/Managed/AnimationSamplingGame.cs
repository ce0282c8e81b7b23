using System;
using QuarnEngine;

namespace AnimationGames
{
    // Runs the game at a fixed 8 frames a second and walks into the level where "Mover" loops its
    // default clip "Move"; logs the pose the clip gave it after every frame's animation, then poses
    // "Posed" from the clip "Pose" with GameObject.SampleAnimation and logs that, and quits.
    public class AnimationSamplingDriver : AnimationLevelDriver
    {
        const int kFramesInLevel = 20;
        GameObject m_Mover;

        protected override int CapturedFramerate
        {
            get { return 8; }
        }

        protected override void FrameInLevel(int framesSinceArrival)
        {
            if (framesSinceArrival < kFramesInLevel)
                return;
            GameObject posed = GameObject.Find("Posed");
            QuarnEngine.Object[] clips = Resources.FindObjectsOfTypeAll(typeof(AnimationClip));
            foreach (QuarnEngine.Object clip in clips)
            {
                if (clip.name == "Pose" && posed != null)
                {
                    posed.SampleAnimation((AnimationClip)clip, 0.25f);
                    Vector3 p = posed.transform.localPosition;
                    QuarnEngine.Debug.Log("Anim sampled: " + p.x.ToString("R") + " " + p.y.ToString("R") + " " +
                                          p.z.ToString("R"));
                }
            }
            Done();
        }

        void LateUpdate()
        {
            if (m_Mover == null)
                return;
            Vector3 p = m_Mover.transform.localPosition;
            QuarnEngine.Debug.Log("Anim pose: " + p.x.ToString("R") + " " + p.y.ToString("R"));
        }

        protected override void Arrived()
        {
            m_Mover = GameObject.Find("Mover");
            if (m_Mover == null)
                QuarnEngine.Debug.Log("Anim game: Mover missing");
        }
    }
}
