using System;
using System.Collections;
using System.IO;
using System.Reflection;
using System.Runtime.Serialization;
using QuarnEngine;

namespace WebBindingsGames
{
    // Drives the WWW, Caching and log-writer bindings in the player against the test's loopback
    // server (its URL and served folder come in the environment). Every failing row logs
    // "Web bindings: FAIL <row> <detail>"; the run ends with "Web bindings: done, <n> checks, <m>
    // failed" and a quit request. Rows whose rule is a logged error print a marker line first.
    public class WebBindingsDriver : MonoBehaviour
    {
        int m_Checks;
        int m_Failures;
        string m_Server;
        string m_Folder;

        void Check(string name, bool passed, string detail)
        {
            ++m_Checks;
            if (!passed)
            {
                ++m_Failures;
                Debug.Log("Web bindings: FAIL " + name + " " + detail);
            }
        }

        void Marker(string text)
        {
            Debug.Log("Web bindings: marker " + text);
        }

        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.NoInlining)]
        void Abandon()
        {
            new WWW(m_Server + "/stall/finalized");
        }

        IEnumerator Fetch(string path, Action<string> answer)
        {
            WWW fetch = new WWW(m_Server + path);
            yield return fetch;
            answer(fetch.text);
            fetch.Dispose();
        }

        void Start()
        {
            m_Server = Environment.GetEnvironmentVariable("QUARN_TEST_WEB_SERVER");
            m_Folder = Environment.GetEnvironmentVariable("QUARN_TEST_WEB_FOLDER");
            StartCoroutine(Run());
        }

        // Whatever a row raises, the run ends and says how far it came.
        IEnumerator Run()
        {
            try
            {
                IEnumerator rows = Rows();
                while (rows.MoveNext())
                    yield return rows.Current;
            }
            finally
            {
                Debug.Log("Web bindings: done, " + m_Checks + " checks, " + m_Failures + " failed");
                Application.Quit();
            }
        }

        IEnumerator Rows()
        {
            // A cache is cleaned once its scan has ended, before any download uses it.
            for (int frame = 0; frame < 600 && !Caching.ready; ++frame)
                yield return null;
            // The test left an entry larger than 2^32 bytes in the cache: the 64-bit spaces carry it
            // whole, the 32-bit ones its low 32 bits.
            long occupied = long.Parse(Environment.GetEnvironmentVariable("QUARN_TEST_CACHE_OCCUPIED"));
            long free = 52428800L - occupied;
            Check("space occupied 64", Caching.spaceOccupied == occupied, Caching.spaceOccupied + "");
            Check("space used 32", Caching.spaceUsed == unchecked((int)occupied), Caching.spaceUsed + "");
            Check("space free 64", Caching.spaceFree == free, Caching.spaceFree + "");
            Check("space available 32", Caching.spaceAvailable == unchecked((int)free), Caching.spaceAvailable + "");
            Marker("clean cache");
            Check("clean cache", Caching.CleanCache(), "ready " + Caching.ready);
            Check("cleaned cache occupies nothing", Caching.spaceOccupied == 0, Caching.spaceOccupied + "");

            // Three header elements: one header (the dangling name is dropped) on a GET: refused.
            WWW refused = (WWW)FormatterServices.GetUninitializedObject(typeof(WWW));
            typeof(WWW).GetMethod("InitWWW", BindingFlags.NonPublic | BindingFlags.Instance)
                .Invoke(refused, new object[] { m_Server + "/fixed/10", null, new string[] { "X-Key", "v", "Dangling" } });
            Check("header refusal done", refused.isDone, "");
            Check("header refusal error",
                  refused.error == "Error when creating request. GET request with custom headers is not supported.",
                  "error \"" + refused.error + "\"");

            // Disposed: the error says so and every other member raises.
            WWW disposed = new WWW(m_Server + "/stall");
            disposed.Dispose();
            Check("disposed error", disposed.error == "WWW request was cancelled", "error \"" + disposed.error + "\"");
            try
            {
                bool done = disposed.isDone;
                Check("disposed isDone raises", false, "answered " + done);
            }
            catch (NullReferenceException e)
            {
                Check("disposed isDone message", e.Message == "WWW class has already been disposed.",
                      "message \"" + e.Message + "\"");
            }

            // Too early: a download of the stall route cannot be read yet.
            WWW early = new WWW(m_Server + "/stall");
            Marker("bytes too early");
            byte[] earlyBytes = early.bytes;
            Check("early bytes empty", earlyBytes.Length == 0, "length " + earlyBytes.Length);
            early.Dispose();

            // A yielded download resumes the coroutine once it is done.
            WWW fixedBytes = new WWW(m_Server + "/fixed/1000");
            yield return fixedBytes;
            Check("yield resumes done", fixedBytes.isDone, "");
            Check("fixed error", fixedBytes.error == null, "error \"" + fixedBytes.error + "\"");
            byte[] bytes = fixedBytes.bytes;
            bool pattern = bytes.Length == 1000;
            for (int i = 0; pattern && i < bytes.Length; ++i)
                pattern = bytes[i] == (byte)(i & 255);
            Check("fixed bytes", pattern, "length " + bytes.Length);
            Check("fixed size", fixedBytes.size == 1000, "size " + fixedBytes.size);
            Check("fixed progress", fixedBytes.progress == 1.0f, "progress " + fixedBytes.progress);
            Check("response headers", fixedBytes.responseHeadersString.Contains("Content-Length: 1000\r\n"),
                  fixedBytes.responseHeadersString);

            // Text, and a POST echoed back.
            File.WriteAllText(Path.Combine(m_Folder, "notice.txt"), "Notice from the web");
            WWW notice = new WWW(m_Server + "/files/notice.txt");
            yield return notice;
            Check("text", notice.text == "Notice from the web", "text \"" + notice.text + "\"");
            // The one-shot fetch: a local file at once; a download that never ends is let go of.
            string fetched = WWW.GetURL("file://" + Path.Combine(m_Folder, "notice.txt"));
            Check("GetURL of a file", fetched == "Notice from the web", "text \"" + fetched + "\"");
            Check("GetURL of a stall", WWW.GetURL(m_Server + "/stall") == "", "");
            Hashtable headers = new Hashtable();
            headers["X-Key"] = "posted";
            WWW post = new WWW(m_Server + "/echo", new byte[] { 65, 66, 0, 67 }, headers);
            yield return post;
            string echoed = post.text;
            Check("post header", echoed.Contains("X-Key: posted\r\n"), echoed);
            Check("post body", echoed.EndsWith("\r\n\r\nAB\0C"), echoed);

            // A picture made here, served, and loaded into a texture.
            Texture2D source = new Texture2D(4, 2, TextureFormat.ARGB32, false);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 4; ++x)
                    source.SetPixel(x, y, new Color(x / 3.0f, y, 0.5f, 1.0f));
            source.Apply();
            File.WriteAllBytes(Path.Combine(m_Folder, "picture.png"), source.EncodeToPNG());
            WWW picture = new WWW(m_Server + "/files/picture.png");
            yield return picture;
            Texture2D loaded = new Texture2D(1, 1);
            picture.LoadImageIntoTexture(loaded);
            Check("texture size", loaded.width == 4 && loaded.height == 2, loaded.width + "x" + loaded.height);
            bool pixels = true;
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 4; ++x)
                {
                    Color c = loaded.GetPixel(x, y);
                    pixels &= Mathf.Abs(c.r - x / 3.0f) < 0.01f && Mathf.Abs(c.g - y) < 0.01f;
                }
            Check("texture pixels", pixels, "");
            Texture2D made = picture.texture;
            bool madePixels = made != null && made.width == 4 && made.height == 2;
            for (int y = 0; madePixels && y < 2; ++y)
                for (int x = 0; x < 4; ++x)
                    madePixels &= Mathf.Abs(made.GetPixel(x, y).r - x / 3.0f) < 0.01f;
            Check("texture property", madePixels, made == null ? "null" : made.width + "x" + made.height);
            WWW stalled = new WWW(m_Server + "/stall");
            Texture2D placeholder = stalled.texture;
            Check("texture placeholder", placeholder != null && placeholder.width == 8 && placeholder.height == 8,
                  placeholder == null ? "null" : placeholder.width + "x" + placeholder.height);
            stalled.Dispose();

            // A cached download gives its bundle only.
            WWW cached = WWW.LoadFromCacheOrDownload(m_Server + "/fixed/100", 1);
            yield return cached;
            Marker("cached bytes");
            Check("cached bytes null", cached.bytes == null, "");
            Marker("cached media");
            Check("cached sound null", cached.GetAudioClip(false) == null, "");
            Check("cached ogg null", cached.oggVorbis == null, "");
            Check("cached movie null", cached.movie == null, "");
            cached.Dispose();

            // A movie of a download: ready once its headers are in and the rest will arrive in time.
            WWW movieDownload = new WWW(m_Server + "/files/movie.ogv");
            MovieTexture movie = movieDownload.movie;
            Check("movie", movie != null, "");
            yield return movieDownload;
            for (int frame = 0; frame < 600 && movie != null && !movie.isReadyToPlay; ++frame)
                yield return null;
            Check("movie ready", movie != null && movie.isReadyToPlay,
                  "error \"" + movieDownload.error + "\" progress " + movieDownload.progress + " size " + movieDownload.size);
            Check("movie size", movie != null && movie.width == 32 && movie.height == 16,
                  movie == null ? "null" : movie.width + "x" + movie.height);
            Check("movie sound track", movie != null && movie.audioClip != null, "");
            movieDownload.Dispose();

            // The download cache.
            Caching.expirationDelay = 20000000;
            Check("expiration delay", Caching.expirationDelay == 12960000, "delay " + Caching.expirationDelay);
            CacheIndex[] index = Caching.index;
            Check("cache index", index != null && index.Length >= 1, index == null ? "null" : "length " + index.Length);
            bool shared = false;
            for (int i = 0; index != null && i < index.Length; ++i)
                shared |= index[i].name == "Shared";
            Check("cache index names", shared, "");
            Check("version from cache", Caching.GetVersionFromCache("x") == -1, "");
            // The index's caches are still being scanned: cleaning now must not race them.
            Marker("clean cache after the index");
            Check("clean cache after the index", Caching.CleanCache(), "");

            // A download nobody holds any more: once the collector finalizes it, the transfer ends.
            Abandon();
            string opened = "";
            for (int frame = 0; frame < 300 && opened != "1"; ++frame)
                yield return StartCoroutine(Fetch("/stall-opened/finalized", value => opened = value));
            GC.Collect();
            GC.WaitForPendingFinalizers();
            string closed = "";
            for (int frame = 0; frame < 300 && closed != "1"; ++frame)
                yield return StartCoroutine(Fetch("/stall-closed/finalized", value => closed = value));
            Check("finalized download let go", opened == "1" && closed == "1", "opened " + opened + " closed " + closed);

            QuarnLogWriter.WriteStringToQuarnLog("Web bindings: written by the log writer\n");

            // A text asset of the second level, added to this one, whose text holds a NUL byte.
            Application.LoadLevelAdditive(1);
            TextAsset note = null;
            for (int frame = 0; frame < 30 && note == null; ++frame)
            {
                yield return null;
                foreach (QuarnEngine.Object found in Resources.FindObjectsOfTypeAll(typeof(TextAsset)))
                    if (found.name == "Note")
                        note = (TextAsset)found;
            }
            Check("text asset", note != null, "");
            if (note != null)
            {
                Check("text asset text", note.text == "before", "text \"" + note.text + "\"");
                byte[] noteBytes = note.bytes;
                Check("text asset bytes", noteBytes.Length == 12 && noteBytes[6] == 0 && noteBytes[11] == (byte)'r',
                      "length " + noteBytes.Length);
            }
        }
    }
    // Plays sounds of downloads in the second level's "Source" (listener at the origin): a low tone
    // streamed from a download (GetAudioClip), then a high one decoded from a finished download
    // (oggVorbis), a second each. The test reads what the mixer wrote. Rows as the bindings game.
    public class WebSoundDriver : MonoBehaviour
    {
        int m_Checks;
        int m_Failures;
        string m_Server;

        void Check(string name, bool passed, string detail)
        {
            ++m_Checks;
            if (!passed)
            {
                ++m_Failures;
                Debug.Log("Web sound: FAIL " + name + " " + detail);
            }
        }

        void Start()
        {
            m_Server = Environment.GetEnvironmentVariable("QUARN_TEST_WEB_SERVER");
            DontDestroyOnLoad(gameObject);
            Application.LoadLevel(1);
            StartCoroutine(Run());
        }

        IEnumerator PlayFor(AudioSource source, AudioClip clip, string name)
        {
            source.clip = clip;
            source.Play();
            Check(name + " playing", source.isPlaying, "");
            Debug.Log("Web sound: playing " + name);
            float start = Time.realtimeSinceStartup;
            while (Time.realtimeSinceStartup - start < 1.0f)
                yield return null;
            source.Stop();
            Debug.Log("Web sound: stopped " + name);
        }

        IEnumerator Run()
        {
            try
            {
                IEnumerator rows = Rows();
                while (rows.MoveNext())
                    yield return rows.Current;
            }
            finally
            {
                Debug.Log("Web sound: done, " + m_Checks + " checks, " + m_Failures + " failed");
                Application.Quit();
            }
        }

        IEnumerator Rows()
        {
            yield return null;
            GameObject sourceObject = GameObject.Find("Source");
            Check("source", sourceObject != null, "");
            AudioSource source = (AudioSource)sourceObject.GetComponent(typeof(AudioSource));

            // A download that never ends gives a clip that never becomes ready.
            WWW stalled = new WWW(m_Server + "/stall/sound.ogg");
            AudioClip waiting = stalled.GetAudioClip(false);
            Check("stalled clip", waiting != null && !waiting.isReadyToPlay, "");
            Debug.Log("Web sound: marker stalled ogg");
            Check("stalled oggVorbis null", stalled.oggVorbis == null, "");
            stalled.Dispose();
            Debug.Log("Web sound: marker no extension");
            WWW plain = new WWW(m_Server + "/fixed/10");
            yield return plain;
            Check("no type from the URL", plain.GetAudioClip(false) == null, "");

            WWW low = new WWW(m_Server + "/files/low.ogg");
            AudioClip streamed = low.GetAudioClip(false);
            yield return low;
            for (int frame = 0; frame < 600 && !streamed.isReadyToPlay; ++frame)
                yield return null;
            Check("streamed ready", streamed.isReadyToPlay, "");
            Check("streamed length", Mathf.Abs(streamed.length - 1.5f) < 0.05f, "length " + streamed.length);
            yield return StartCoroutine(PlayFor(source, streamed, "low"));

            WWW high = new WWW(m_Server + "/files/high.ogg");
            yield return high;
            AudioClip decoded = high.oggVorbis;
            Check("decoded", decoded != null, "");
            Check("decoded name", decoded != null && decoded.name == "high.ogg", decoded == null ? "" : decoded.name);
            Check("decoded length", decoded != null && Mathf.Abs(decoded.length - 1.5f) < 0.05f,
                  decoded == null ? "" : "length " + decoded.length);
            if (decoded != null)
                yield return StartCoroutine(PlayFor(source, decoded, "high"));
        }
    }
    // Rendered: plays the movie of a download whose second half the server holds back, blitting
    // each new picture into a small target and logging the colour read back at its centre
    // ("Web movie: frame r g b done <isDone>"). Once three pictures have been shown while the rest
    // was still to come, it lets the rest go; when the movie has played to its end it quits.
    public class WebMovieDriver : MonoBehaviour
    {
        string m_Server;
        WWW m_Download;
        WWW m_Gate;
        MovieTexture m_Movie;
        RenderTexture m_Target;
        Texture2D m_ReadBack;
        float m_Start;
        bool m_Played;
        bool m_GateOpened;
        bool m_Finished;
        int m_PicturesWhileArriving;
        string m_Last = "";

        void Start()
        {
            m_Server = Environment.GetEnvironmentVariable("QUARN_TEST_WEB_SERVER");
            string held = Environment.GetEnvironmentVariable("QUARN_TEST_HELD_BYTES");
            m_Download = new WWW(m_Server + "/gated/" + held + "/movie.ogv");
            m_Movie = m_Download.movie;
            m_Target = new RenderTexture(16, 16, 0);
            m_Target.Create();
            m_ReadBack = new Texture2D(16, 16, TextureFormat.ARGB32, false);
            m_Start = Time.realtimeSinceStartup;
        }

        void Finish(string why)
        {
            m_Finished = true;
            Debug.Log("Web movie: done, " + why);
            Application.Quit();
        }

        void Update()
        {
            if (m_Finished)
                return;
            if (Time.realtimeSinceStartup - m_Start > 60.0f)
            {
                Finish("timed out");
                return;
            }
            if (!m_Movie.isPlaying)
            {
                if (m_Played)
                {
                    Finish("the movie ended");
                    return;
                }
                // Nothing happens until the movie's headers have arrived.
                m_Movie.Play();
                if (!m_Movie.isPlaying)
                    return;
                m_Played = true;
                Debug.Log("Web movie: playing, download done " + m_Download.isDone);
            }
            Graphics.Blit(m_Movie, m_Target);
            RenderTexture.active = m_Target;
            m_ReadBack.ReadPixels(new Rect(0, 0, 16, 16), 0, 0, false);
            m_ReadBack.Apply(false);
            RenderTexture.active = null;
            Color c = m_ReadBack.GetPixel(8, 8);
            string text = (int)(c.r * 255.0f + 0.5f) + " " + (int)(c.g * 255.0f + 0.5f) + " " + (int)(c.b * 255.0f + 0.5f);
            if (text != m_Last)
            {
                m_Last = text;
                bool done = m_Download.isDone;
                Debug.Log("Web movie: frame " + text + " done " + done);
                // Black is what the target holds before the first picture is decoded.
                if (!done && text != "0 0 0")
                    ++m_PicturesWhileArriving;
            }
            if (!m_GateOpened && m_PicturesWhileArriving >= 3)
            {
                m_GateOpened = true;
                Debug.Log("Web movie: letting the rest go");
                m_Gate = new WWW(m_Server + "/open-gate/movie.ogv");
            }
        }
    }
}
