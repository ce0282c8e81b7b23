// The managed side of the preference benchmark: a script storing values as a save routine would,
// one PlayerPrefs.SetInt per value, beside the same loop around a Dictionary insert (what keeping
// the values in a script's own table costs).

using System.Collections.Generic;
using QuarnEngine;

namespace QuarnPrefsBench
{
    public static class PrefsLoops
    {
        static string[] s_Keys = new string[0];
        static Dictionary<string, int> s_Table = new Dictionary<string, int>();

        // The key names the loops cycle through: "Key0" .. "Key<count - 1>".
        public static int MakeKeys(int count)
        {
            s_Keys = new string[count];
            for (int i = 0; i < count; ++i)
                s_Keys[i] = "Key" + i;
            return count;
        }

        public static int SetInts(int calls)
        {
            int length = s_Keys.Length;
            for (int i = 0; i < calls; ++i)
                PlayerPrefs.SetInt(s_Keys[i % length], i);
            return calls;
        }

        public static int DictionaryInserts(int calls)
        {
            int length = s_Keys.Length;
            for (int i = 0; i < calls; ++i)
                s_Table[s_Keys[i % length]] = i;
            return calls;
        }
    }
}
