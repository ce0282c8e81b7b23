using System;
using System.Runtime.Serialization;

namespace QuarnEngine
{
    // Raised by the engine for misuse that scripts must fix (an unknown tag, an index out of
    // bounds ...); the message says what was wrong.
    [Serializable]
    public class QuarnException : Exception
    {
        public QuarnException() : base("A Quarn Runtime error occurred!")
        {
        }

        public QuarnException(string message) : base(message)
        {
        }

        public QuarnException(string message, Exception innerException) : base(message, innerException)
        {
        }

        protected QuarnException(SerializationInfo info, StreamingContext context) : base(info, context)
        {
        }
    }
}
