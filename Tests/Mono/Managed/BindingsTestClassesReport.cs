// What the binding scenarios saw, as text the native tests compare: "name=value" entries joined
// by "; ". Values print the same on every run: floats with two decimals (no negative zero),
// engine objects by name, exceptions as "<class>:<message>".

using System;
using System.Collections.Generic;
using System.Globalization;
using QuarnEngine;

namespace QuarnBindingsTests
{
    public sealed class Report
    {
        private readonly List<string> m_Entries = new List<string>();

        public void Add(string name, object value)
        {
            m_Entries.Add(name + "=" + Show(value));
        }

        // What the action raised, "<exception class>:<message>", or "none".
        public void Raises(string name, Action action)
        {
            string outcome = "none";
            try
            {
                action();
            }
            catch (Exception exception)
            {
                outcome = exception.GetType().Name + ":" + exception.Message;
            }
            m_Entries.Add(name + "=" + outcome);
        }

        public override string ToString()
        {
            return string.Join("; ", m_Entries.ToArray());
        }

        // The message of an exception the engine raised.
        public static string MessageOf(Exception exception)
        {
            return exception.Message;
        }

        // The whole text of an exception a scenario let through, inner exceptions included.
        public static string Describe(Exception exception)
        {
            return exception.ToString();
        }

        public static string Show(object value)
        {
            if ((object)value == null)
                return "null";
            if (value is bool)
                return (bool)value ? "true" : "false";
            if (value is float)
                return Number((float)value);
            if (value is Vector3)
            {
                Vector3 v = (Vector3)value;
                return "(" + Number(v.x) + ", " + Number(v.y) + ", " + Number(v.z) + ")";
            }
            if (value is Quaternion)
            {
                Quaternion q = (Quaternion)value;
                return "(" + Number(q.x) + ", " + Number(q.y) + ", " + Number(q.z) + ", " + Number(q.w) + ")";
            }
            QuarnEngine.Object engineObject = value as QuarnEngine.Object;
            if ((object)engineObject != null)
                return engineObject ? engineObject.name : "destroyed";
            return Convert.ToString(value, CultureInfo.InvariantCulture);
        }

        // The names of the objects, comma-separated.
        public static string Names(IEnumerable<QuarnEngine.Object> objects)
        {
            List<string> names = new List<string>();
            foreach (QuarnEngine.Object engineObject in objects)
                names.Add(Show(engineObject));
            return string.Join(",", names.ToArray());
        }

        // Two decimals without the runtime's number formatting, which needs a native library the
        // test runtime does not ship.
        private static string Number(float value)
        {
            long hundredths = (long)Math.Round(value * 100.0);
            string sign = hundredths < 0 ? "-" : "";
            hundredths = Math.Abs(hundredths);
            long fraction = hundredths % 100;
            return sign + (hundredths / 100) + "." + (fraction < 10 ? "0" : "") + fraction;
        }
    }
}
