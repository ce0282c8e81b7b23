using System.IO;
using QuarnEngine;

namespace ScriptGames
{
    // Asks for two screenshots in one Update, by names relative to the data folder: the second
    // replaces the first. The frame that asked writes the file after it has drawn, so the next
    // frame finds it, and only it; then the game quits. The test reads the picture itself.
    public class ScreenshotProbe : MonoBehaviour
    {
        const string kGame = "Screenshot";
        const string kReplaced = "replaced.png";
        const string kKept = "screenshot.png";

        int m_Frame;

        void Update()
        {
            if (GameReport.Finished || GameReport.GiveUpIfLate(kGame))
                return;
            m_Frame++;
            string folder = Application.dataPath + "/";
            if (m_Frame == 1)
            {
                Application.CaptureScreenshot(kReplaced);
                Application.CaptureScreenshot(kKept);
                GameReport.Check(!File.Exists(folder + kKept), "nothing is written while the frame runs its scripts");
                return;
            }
            GameReport.Check(File.Exists(folder + kKept), "the frame that asked wrote the screenshot");
            GameReport.Check(!File.Exists(folder + kReplaced), "the replaced request wrote nothing");
            GameReport.Finish(kGame);
        }
    }
}
