using System;
using System.Collections;
using System.Runtime.InteropServices;
using System.Text;

namespace QuarnEngine
{
    // A download (or upload) that runs while the game goes on; a coroutine may yield it to resume
    // once it is done. Its first field is the native download, which it holds one reference to
    // until it is disposed or collected.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class WWW : IDisposable
    {
        internal IntPtr m_Ptr;

        public WWW(string url)
        {
            InitWWW(url, null, new string[0]);
        }

        public WWW(string url, byte[] postData)
        {
            InitWWW(url, postData, new string[0]);
        }

        // Header names and values, name first, as the native side reads them.
        public WWW(string url, byte[] postData, Hashtable headers)
        {
            string[] flattened = new string[headers != null ? headers.Count * 2 : 0];
            int index = 0;
            if (headers != null)
            {
                foreach (DictionaryEntry entry in headers)
                {
                    flattened[index++] = entry.Key.ToString();
                    flattened[index++] = entry.Value.ToString();
                }
            }
            InitWWW(url, postData, flattened);
        }

        ~WWW()
        {
            DestroyWWW(false);
        }

        public void Dispose()
        {
            DestroyWWW(true);
        }

        // The downloaded bytes as UTF-8 text.
        public string text
        {
            get
            {
                byte[] data = bytes;
                return data.Length == 0 ? "" : Encoding.UTF8.GetString(data, 0, data.Length);
            }
        }

        // A bundle from the download cache when it holds this version, else downloaded and cached.
        public static WWW LoadFromCacheOrDownload(string url, int version)
        {
            return new WWW(url, version);
        }
    }

    // Script text written into the player's log.
    public sealed partial class QuarnLogWriter
    {
        private QuarnLogWriter()
        {
        }
    }

    // A block of text or bytes of the game's assets.
    public partial class TextAsset : Object
    {
        public override string ToString()
        {
            return text;
        }
    }
}
