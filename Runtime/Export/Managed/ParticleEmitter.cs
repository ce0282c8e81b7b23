namespace QuarnEngine
{
    // The particle emitter component; its own members come with the graphics bindings.
    public partial class ParticleEmitter : Component
    {
        public void Emit(int count)
        {
            Emit2(count);
        }

        public void Emit(Vector3 pos, Vector3 velocity, float size, float energy, Color color)
        {
            Emit(pos, velocity, size, energy, color, 0.0f, 0.0f);
        }

        public void Emit(Vector3 pos, Vector3 velocity, float size, float energy, Color color, float rotation,
                         float angularVelocity)
        {
            ParticleEmitRecord record;
            record.pos = pos;
            record.velocity = velocity;
            record.size = size;
            record.energy = energy;
            record.color = color;
            record.rotation = rotation;
            record.angularVelocity = angularVelocity;
            Emit3(ref record);
        }
    }

    // Animates the particles of the emitter on its game object.
    public sealed partial class ParticleAnimator : Component
    {
    }

    // One particle handed to ParticleEmitter.Emit: 14 floats, angles in degrees.
    internal struct ParticleEmitRecord
    {
        public Vector3 pos;
        public Vector3 velocity;
        public float size;
        public float energy;
        public Color color;
        public float rotation;
        public float angularVelocity;
    }
}
