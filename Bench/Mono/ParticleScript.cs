// The managed side of the particle benchmark: a script reading a whole emitter's particles and
// writing them back, and, for comparison, copying a Particle[] of the same length in C#.

using System;
using QuarnEngine;

namespace QuarnParticleBench
{
    public static class ParticleLoops
    {
        public static int ReadAndWrite(ParticleEmitter emitter)
        {
            Particle[] particles = emitter.particles;
            emitter.particles = particles;
            return particles.Length;
        }

        public static int CopyInManagedCode(Particle[] source)
        {
            Particle[] copy = new Particle[source.Length];
            for (int i = 0; i < source.Length; ++i)
                copy[i] = source[i];
            return copy.Length;
        }

        public static Particle[] MakeRecords(int count)
        {
            Particle[] particles = new Particle[count];
            for (int i = 0; i < count; ++i)
            {
                particles[i].position = new Vector3(i * 0.001f, 1.0f, 2.0f);
                particles[i].size = 0.5f;
                particles[i].energy = 3.0f;
                particles[i].startEnergy = 3.0f;
                particles[i].color = new Color(1.0f, 0.5f, 0.25f, 1.0f);
            }
            return particles;
        }
    }
}
