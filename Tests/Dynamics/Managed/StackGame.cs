using QuarnEngine;

namespace StackGames
{
    // Walks into the level with the falling boxes, lets them settle for three seconds of game time,
    // logs each box's height and quits.
    public class StackDriver : PhysicsGames.SecondLevelDriver
    {
        const int kBoxCount = 4;

        protected override float WaitSeconds { get { return 3.0f; } }

        protected override void TimeUp()
        {
            for (int i = 0; i < kBoxCount; ++i)
            {
                GameObject box = GameObject.Find("Box" + i);
                if (box == null)
                    Debug.Log("Stack game: Box" + i + " missing");
                else
                    Debug.Log("Stack game: Box" + i + " height " + box.transform.position.y.ToString("F3"));
            }
            Debug.Log("Stack game: done");
            Application.Quit();
        }

        protected override void Arrived(int level)
        {
            Debug.Log("Stack game: arrived in level " + level);
        }
    }
}
