// The script of the script-field benchmark: ten serialized fields of the common kinds.

using QuarnEngine;

namespace QuarnFieldBench
{
    public enum Mode { Idle, Walking, Running }

    public class TenFields : MonoBehaviour
    {
        public int count;
        public float speed;
        public bool active;
        public string label;
        public Vector3 position;
        public Color tint;
        public Mode mode;
        public double weight;
        public TenFields peer;
        public int[] values;

        public void Fill(int index)
        {
            count = index;
            speed = index * 0.5f;
            active = (index & 1) != 0;
            label = "object " + index;
            position = new Vector3(index, -index, 1);
            tint = new Color(0.25f, 0.5f, 0.75f, 1);
            mode = (Mode)(index % 3);
            weight = index / 7.0;
            values = new int[] { index, index + 1, index + 2 };
        }
    }
}
