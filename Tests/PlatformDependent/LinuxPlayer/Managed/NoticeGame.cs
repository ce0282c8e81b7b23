using System.Collections;
using QuarnEngine;

namespace ScriptGames
{
    // Reads the notice in the game's data folder through a file:// download, as a game reads its
    // own files, says what it read ("NOTICE reads <text>" or "NOTICE failed <error>") and quits.
    public class NoticeProbe : MonoBehaviour
    {
        IEnumerator Start()
        {
            WWW notice = new WWW("file://" + Application.dataPath + "/notice.txt");
            yield return notice;
            if (notice.error != null)
                Debug.Log("NOTICE failed " + notice.error);
            else
                Debug.Log("NOTICE reads " + notice.text);
            Application.Quit();
        }
    }
}
