using System;
using QuarnEngine;

namespace ParticleLineTextGames
{
    // Drives the particle emitter, animator and renderer, trail, line and text mesh members through
    // their edge cases and bad input as tables of rows; each failing row is logged "Particle
    // bindings: FAIL ...". Calls whose rules log an error are fenced by "Particle bindings: marker
    // <name>" lines so the test finds each error right after its call. Then quits.
    public class ParticleLineTextDriver : MonoBehaviour
    {
        const string kPrefix = "Particle bindings: ";
        int m_Checks;
        int m_Failures;

        void Check(string name, bool passed, string detail)
        {
            ++m_Checks;
            if (!passed)
            {
                ++m_Failures;
                Debug.Log(kPrefix + "FAIL " + name + " " + detail);
            }
        }

        static void Marker(string name)
        {
            Debug.Log(kPrefix + "marker " + name);
        }

        void ExpectRaises(string name, Type exceptionType, string message, Action action)
        {
            try
            {
                action();
                Check(name, false, "raised nothing, expected " + exceptionType.Name);
            }
            catch (Exception e)
            {
                Check(name, exceptionType.IsInstanceOfType(e) && (message == null || e.Message == message),
                      "raised " + e.GetType().Name + ": '" + e.Message + "'");
            }
        }

        void ExpectNoRaise(string name, Action action)
        {
            try
            {
                action();
                Check(name, true, "");
            }
            catch (Exception e)
            {
                Check(name, false, "raised " + e.GetType().Name + ": " + e.Message);
            }
        }

        static bool Near(float a, float b)
        {
            return Mathf.Abs(a - b) <= 1e-4f;
        }

        static Particle Record(float energy, float startEnergy)
        {
            Particle p = new Particle();
            p.position = new Vector3(1, 2, 3);
            p.size = 1;
            p.energy = energy;
            p.startEnergy = startEnergy;
            p.color = new Color(1, 1, 1, 1);
            return p;
        }

        void Start()
        {
            ParticleTables();
            LineTrailTables();
            TextMeshTables();
            BadInput();
            Debug.Log(kPrefix + "done, " + m_Checks + " checks, " + m_Failures + " failed");
            Application.Quit();
        }

        ParticleEmitter MakeEmitter(string name)
        {
            GameObject system = new GameObject(name);
            ParticleEmitter emitter = (ParticleEmitter)system.AddComponent("EllipsoidParticleEmitter");
            emitter.emit = false;
            return emitter;
        }

        void ParticleTables()
        {
            ParticleEmitter emitter = MakeEmitter("Emitter");
            // Energies 1, 0, 2: the dead one is dropped, the order kept.
            emitter.particles = new Particle[] { Record(1, 1), Record(0, 0), Record(2, 2) };
            Particle[] read = emitter.particles;
            Check("energies 1 0 2", read.Length == 2 && read[0].energy == 1 && read[1].energy == 2 &&
                  emitter.particleCount == 2, "read " + read.Length);
            // Start energy 0.5 with energy 2 reads 2; rotation 90 round trips; the colour is clamped
            // and rounded to bytes.
            Particle p = Record(2, 0.5f);
            p.rotation = 90;
            p.angularVelocity = -45;
            p.color = new Color(1.2f, -0.1f, 0.5f, 1);
            emitter.particles = new Particle[] { p };
            Particle back = emitter.particles[0];
            Check("start energy", back.startEnergy == 2, "" + back.startEnergy);
            Check("rotation", Near(back.rotation, 90) && Near(back.angularVelocity, -45), back.rotation + " " + back.angularVelocity);
            Check("colour", back.color.r == 1 && back.color.g == 0 && Near(back.color.b, 128 / 255.0f) && back.color.a == 1,
                  back.color.r + " " + back.color.g + " " + back.color.b + " " + back.color.a);
            emitter.particles = null;
            Check("null empties", emitter.particleCount == 0, "" + emitter.particleCount);
            Marker("20000 particles");
            emitter.particles = new Particle[20000];
            Marker("after 20000");
            Particle[] many = new Particle[20000];
            for (int i = 0; i < many.Length; ++i)
                many[i] = Record(1, 1);
            emitter.particles = many;
            Check("cap", emitter.particleCount == 16250, "" + emitter.particleCount);
            Particle[] almost = new Particle[16245];
            Array.Copy(many, almost, almost.Length);
            emitter.particles = almost;
            emitter.minEnergy = emitter.maxEnergy = 5;
            emitter.Emit(10);
            Check("Emit 10 at 16245", emitter.particleCount == 16250, "" + emitter.particleCount);
            ExpectNoRaise("Emit record when full", () => emitter.Emit(Vector3.zero, Vector3.zero, 1, 1, new Color(1, 0, 0, 1)));
            Check("Emit record when full adds nothing", emitter.particleCount == 16250, "" + emitter.particleCount);
            emitter.Emit(-3);
            Check("Emit -3", emitter.particleCount == 16250, "" + emitter.particleCount);
            emitter.ClearParticles();
            emitter.Emit(new Vector3(4, 5, 6), Vector3.up, 0.5f, 3, new Color(0, 1, 0, 1), 30, 60);
            Particle emitted = emitter.particles[0];
            Check("Emit record", emitter.particleCount == 1 && emitted.position == new Vector3(4, 5, 6) &&
                  emitted.startEnergy == 3 && Near(emitted.rotation, 30) && Near(emitted.angularVelocity, 60) &&
                  emitted.color.g == 1, "" + emitter.particleCount);

            // Range rules: energies and the random angular velocity not below 0; everything else as given.
            emitter.minEnergy = -1;
            emitter.maxEnergy = -1;
            emitter.rndAngularVelocity = -1;
            emitter.minSize = -1;
            emitter.angularVelocity = 45;
            Check("minEnergy -1", emitter.minEnergy == 0, "" + emitter.minEnergy);
            Check("maxEnergy -1", emitter.maxEnergy == 0, "" + emitter.maxEnergy);
            Check("rndAngularVelocity -1", emitter.rndAngularVelocity == 0, "" + emitter.rndAngularVelocity);
            Check("minSize -1", emitter.minSize == -1, "" + emitter.minSize);
            Check("angularVelocity 45", emitter.angularVelocity == 45, "" + emitter.angularVelocity);
            emitter.worldVelocity = new Vector3(1, 2, 3);
            Check("worldVelocity", emitter.worldVelocity == new Vector3(1, 2, 3), "");

            // The animator's colours: exactly five, checked before the receiver.
            ParticleAnimator animator = (ParticleAnimator)emitter.gameObject.AddComponent("ParticleAnimator");
            Color[] five = { new Color(1, 0, 0, 1), new Color(0, 1, 0, 1), new Color(0, 0, 1, 1), new Color(1, 1, 1, 1), new Color(2, -1, 0.5f, 1) };
            animator.colorAnimation = five;
            Color[] keys = animator.colorAnimation;
            Check("colorAnimation", keys.Length == 5 && keys[0].r == 1 && keys[0].g == 0 && keys[4].r == 1 && keys[4].g == 0 &&
                  Near(keys[4].b, 128 / 255.0f), "" + keys.Length);
            animator.autodestruct = true;
            Check("animator autodestruct", animator.autodestruct, "");
            ExpectRaises("colorAnimation 4", typeof(QuarnException), " Array needs to contain exactly 5 Colors for colorAnimation.",
                         () => animator.colorAnimation = new Color[4]);
            ExpectRaises("colorAnimation null", typeof(NullReferenceException), null, () => animator.colorAnimation = null);

            // The renderer: no frames is an empty array; frames round trip; curves are always null.
            ParticleRenderer renderer = (ParticleRenderer)emitter.gameObject.AddComponent("ParticleRenderer");
            Check("uvTiles empty", renderer.uvTiles != null && renderer.uvTiles.Length == 0, "");
            renderer.uvTiles = new Rect[] { new Rect(0, 0, 0.5f, 0.5f), new Rect(0.5f, 0, 0.5f, 0.5f) };
            Check("uvTiles", renderer.uvTiles.Length == 2 && renderer.uvTiles[1].x == 0.5f, "");
            ExpectRaises("uvTiles null", typeof(NullReferenceException), null, () => renderer.uvTiles = null);
            Check("uvTiles kept after null", renderer.uvTiles.Length == 2, "");
            renderer.particleRenderMode = 3;
            renderer.uvAnimationXTile = -2;
            renderer.maxParticleSize = 0.75f;
            Check("renderer fields", renderer.particleRenderMode == 3 && renderer.uvAnimationXTile == -2 &&
                  renderer.maxParticleSize == 0.75f, "");
            Check("widthCurve", renderer.widthCurve == null, "");

            // Tile counts take effect when a renderer wakes, as a clone does: a sheet a texture
            // holds gives its frames; 4096 x 4096 is more than a texture holds, and the clone shows
            // the whole texture with one error (fenced by the markers).
            renderer.uvAnimationXTile = 8;
            renderer.uvAnimationYTile = 8;
            GameObject sheet = (GameObject)Instantiate(emitter.gameObject);
            ParticleRenderer sheetRenderer = (ParticleRenderer)sheet.GetComponent("ParticleRenderer");
            Check("uvTiles of 8 x 8", sheetRenderer.uvTiles.Length == 64, "" + sheetRenderer.uvTiles.Length);
            DestroyImmediate(sheet);
            renderer.uvAnimationXTile = 4096;
            renderer.uvAnimationYTile = 4096;
            Marker("uv tiles 4096 x 4096");
            GameObject tooMany = (GameObject)Instantiate(emitter.gameObject);
            Marker("uv tiles cloned");
            ParticleRenderer tooManyRenderer = (ParticleRenderer)tooMany.GetComponent("ParticleRenderer");
            Check("uvTiles of 4096 x 4096", tooManyRenderer.uvTiles.Length == 0, "" + tooManyRenderer.uvTiles.Length);
            Check("tile counts kept", tooManyRenderer.uvAnimationXTile == 4096, "" + tooManyRenderer.uvAnimationXTile);
            DestroyImmediate(tooMany);
            Marker("uv tiles 70000 rectangles");
            renderer.uvTiles = new Rect[70000];
            Marker("uv tiles set");
            Check("uvTiles of 70000", renderer.uvTiles.Length == 0, "" + renderer.uvTiles.Length);
            renderer.uvAnimationXTile = -2;

            // On destroyed objects: the array checks come first; the curves never look.
            GameObject doomed = new GameObject("Doomed");
            ParticleAnimator gone = (ParticleAnimator)doomed.AddComponent("ParticleAnimator");
            ParticleRenderer goneRenderer = (ParticleRenderer)doomed.AddComponent("ParticleRenderer");
            DestroyImmediate(doomed);
            ExpectRaises("colorAnimation 4 destroyed", typeof(QuarnException),
                         " Array needs to contain exactly 5 Colors for colorAnimation.", () => gone.colorAnimation = new Color[4]);
            ExpectRaises("colorAnimation 5 destroyed", typeof(NullReferenceException), null, () => gone.colorAnimation = five);
            ExpectNoRaise("widthCurve destroyed", () => { AnimationCurve c = goneRenderer.widthCurve; });
        }

        void LineTrailTables()
        {
            GameObject lineObject = new GameObject("Line");
            LineRenderer line = (LineRenderer)lineObject.AddComponent("LineRenderer");
            line.SetColors(new Color(2, -1, 0.5f, 1), new Color(0, 0, 0, 0));
            line.SetWidth(-1, float.NaN);
            line.SetVertexCount(1);
            line.SetVertexCount(-5);
            line.SetVertexCount(3);
            line.SetPosition(2, new Vector3(float.NaN, float.PositiveInfinity, 1));
            Marker("SetPosition 3");
            line.SetPosition(3, Vector3.one);
            Marker("after SetPosition 3");
            line.useWorldSpace = false;
            Check("useWorldSpace", !line.useWorldSpace, "");

            GameObject trailObject = new GameObject("Trail");
            TrailRenderer trail = (TrailRenderer)trailObject.AddComponent("TrailRenderer");
            trail.time = -2;
            trail.startWidth = 1;
            trail.endWidth = -3;
            trail.autodestruct = true;
            Check("trail fields", trail.time == -2 && trail.startWidth == 1 && trail.endWidth == -3 && trail.autodestruct,
                  trail.time + " " + trail.startWidth + " " + trail.endWidth);
        }

        void TextMeshTables()
        {
            GameObject textObject = new GameObject("Text");
            textObject.AddComponent("MeshRenderer");
            TextMesh text = (TextMesh)textObject.AddComponent("TextMesh");
            text.text = "Hello";
            text.text = "Hello";
            Check("text", text.text == "Hello", text.text);
            text.text = null;
            Check("text null", text.text == "", "'" + text.text + "'");
            Font builtin = text.font;
            Check("built-in font", builtin != null && (object)builtin == (object)text.font, "");
            text.alignment = 65537;
            Check("alignment 65537", text.alignment == 1, "" + text.alignment);
            text.alignment = -1;
            Check("alignment -1", text.alignment == -1, "" + text.alignment);
            text.anchor = 4;
            text.fontSize = 12;
            text.characterSize = float.NaN;
            text.tabSize = -1;
            Check("text fields", text.anchor == 4 && text.fontSize == 12 && float.IsNaN(text.characterSize) &&
                  text.tabSize == -1, "");
            text.font = null;
            Check("font null", (object)text.font == (object)builtin, "");
        }

        void BadInput()
        {
            GameObject doomed = new GameObject("Gone");
            ParticleEmitter emitter = (ParticleEmitter)doomed.AddComponent("EllipsoidParticleEmitter");
            LineRenderer line = (LineRenderer)doomed.AddComponent("LineRenderer");
            TrailRenderer trail = (TrailRenderer)doomed.AddComponent("TrailRenderer");
            doomed.AddComponent("MeshRenderer");
            TextMesh text = (TextMesh)doomed.AddComponent("TextMesh");
            DestroyImmediate(doomed);
            Type nre = typeof(NullReferenceException);
            ExpectRaises("destroyed particles", nre, null, () => emitter.particles = new Particle[1]);
            ExpectRaises("destroyed Emit", nre, null, () => emitter.Emit(1));
            ExpectRaises("destroyed SetPosition", nre, null, () => line.SetPosition(0, Vector3.zero));
            ExpectRaises("destroyed trail", nre, null, () => trail.time = 1);
            ExpectRaises("destroyed text", nre, null, () => text.text = "x");
        }
    }
}
