// Arrays of objects whose class stores no field: valid data in any number, since each element
// occupies no byte of the stream.

using System;
using System.Collections.Generic;
using QuarnEngine;

namespace QuarnFieldTests
{
    [Serializable]
    public class Marker
    {
        public int Tag() { return 1; }
    }

    public class Markers : MonoBehaviour
    {
        public Marker[] marks;
        public List<Marker> markList;
        public int after = 77;

        public void Fill(int count)
        {
            marks = new Marker[count];
            markList = new List<Marker>();
            for (int i = 0; i < count; ++i)
            {
                marks[i] = new Marker();
                markList.Add(new Marker());
            }
            after = 5;
        }
    }
}
