using System;

namespace QuarnEngine
{
    // Raised when a preference could not be stored.
    public class PlayerPrefsException : Exception
    {
        public PlayerPrefsException(string error) : base(error)
        {
        }
    }

    // Small typed values kept per game across runs. A read answers the default when nothing of
    // that kind is stored under the key.
    public sealed partial class PlayerPrefs
    {
        private PlayerPrefs()
        {
        }

        public static void SetInt(string key, int value)
        {
            if (!TrySetInt(key, value))
                throw new PlayerPrefsException("Could not store preference value");
        }

        public static void SetFloat(string key, float value)
        {
            if (!TrySetFloat(key, value))
                throw new PlayerPrefsException("Could not store preference value");
        }

        public static void SetString(string key, string value)
        {
            if (!TrySetSetString(key, value))
                throw new PlayerPrefsException("Could not store preference value");
        }

        public static int GetInt(string key)
        {
            return GetInt(key, 0);
        }

        public static float GetFloat(string key)
        {
            return GetFloat(key, 0.0f);
        }

        public static string GetString(string key)
        {
            return GetString(key, "");
        }
    }
}
