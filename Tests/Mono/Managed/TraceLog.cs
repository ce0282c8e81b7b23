using System.Text;

namespace QuarnTestSupport
{
    // What test scripts record for the native test to read back: entries joined by commas (or the
    // separator given), taken (and cleared) all at once.
    public sealed class TraceLog
    {
        private readonly StringBuilder m_Entries = new StringBuilder();
        private readonly string m_Separator;

        public TraceLog() : this(",")
        {
        }

        public TraceLog(string separator)
        {
            m_Separator = separator;
        }

        public void Add(string entry)
        {
            if (m_Entries.Length > 0)
                m_Entries.Append(m_Separator);
            m_Entries.Append(entry);
        }

        // Everything recorded since the last call, separated.
        public string Take()
        {
            string entries = m_Entries.ToString();
            m_Entries.Length = 0;
            return entries;
        }
    }
}
