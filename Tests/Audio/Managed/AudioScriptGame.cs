using System;
using QuarnEngine;

namespace AudioGames
{
    // Drives the audio bindings from a script in the level the test wrote ("Listener" at the
    // origin facing +Z, "Source" with a looping tone that does not play on awake):
    // 1. the edge cases of every audio class as tables, each row logged "Audio script: FAIL ..."
    //    when it misreads, and a count at the end;
    // 2. bad input (null clips, destroyed sources, NaN and negative values, oversized buffers),
    //    which must be refused or clamped without an exception;
    // 3. the source plays, passes the listener from its left to its right, then gets a low-pass
    //    filter; each phase logs the mix's level per ear and its spectrum's loudest band.
    public class AudioScriptDriver : MonoBehaviour
    {
        const int kWindow = 4096;
        const float kPhaseSeconds = 0.6f;
        const float kSideDistance = 3.0f;

        bool m_Left;
        bool m_Arrived;
        int m_Failures;
        int m_Checks;
        int m_Phase = -1;
        float m_PhaseStart;
        bool m_QuitAsked;
        AudioSource m_Source;
        GameObject m_SourceObject;

        void Awake()
        {
            DontDestroyOnLoad(gameObject);
        }

        void Check(string name, bool passed, string detail)
        {
            ++m_Checks;
            if (!passed)
            {
                ++m_Failures;
                Debug.Log("Audio script: FAIL " + name + " " + detail);
            }
        }

        void CheckFloat(string name, float expected, float actual)
        {
            Check(name, Mathf.Abs(expected - actual) <= 1e-4f, "expected " + expected + " got " + actual);
        }

        // One row: a setter's argument and what the getter must answer afterwards.
        struct Row
        {
            public string name;
            public Action<float> set;
            public Func<float> get;
            public float value;
            public float expected;
            public Row(string name, Action<float> set, Func<float> get, float value, float expected)
            {
                this.name = name;
                this.set = set;
                this.get = get;
                this.value = value;
                this.expected = expected;
            }
        }

        void RunRows(Row[] rows)
        {
            foreach (Row row in rows)
            {
                row.set(row.value);
                CheckFloat(row.name + "(" + row.value + ")", row.expected, row.get());
            }
        }

        void RunEdgeCases(AudioSource source)
        {
            GameObject holder = new GameObject("Edge cases");
            AudioSource s = (AudioSource)holder.AddComponent("AudioSource");
            s.clip = source.clip;
            AudioReverbZone zone = (AudioReverbZone)holder.AddComponent("AudioReverbZone");
            AudioLowPassFilter lowPass = (AudioLowPassFilter)holder.AddComponent("AudioLowPassFilter");
            AudioHighPassFilter highPass = (AudioHighPassFilter)holder.AddComponent("AudioHighPassFilter");
            AudioDistortionFilter distortion = (AudioDistortionFilter)holder.AddComponent("AudioDistortionFilter");
            AudioEchoFilter echo = (AudioEchoFilter)holder.AddComponent("AudioEchoFilter");
            AudioChorusFilter chorus = (AudioChorusFilter)holder.AddComponent("AudioChorusFilter");
            AudioReverbFilter reverb = (AudioReverbFilter)holder.AddComponent("AudioReverbFilter");

            RunRows(new Row[] {
                new Row("volume", v => s.volume = v, () => s.volume, 1.5f, 1.0f),
                new Row("volume", v => s.volume = v, () => s.volume, -0.5f, 0.0f),
                new Row("volume", v => s.volume = v, () => s.volume, 0.25f, 0.25f),
                new Row("pitch", v => s.pitch = v, () => s.pitch, -2.0f, -2.0f),
                new Row("spread", v => s.spread = v, () => s.spread, 720.0f, 360.0f),
                new Row("spread", v => s.spread = v, () => s.spread, -5.0f, 0.0f),
                new Row("spread", v => s.spread = v, () => s.spread, 90.0f, 90.0f),
                new Row("panLevel", v => s.panLevel = v, () => s.panLevel, 2.0f, 1.0f),
                new Row("dopplerLevel", v => s.dopplerLevel = v, () => s.dopplerLevel, 9.0f, 5.0f),
                new Row("priority", v => s.priority = (int)v, () => s.priority, 300.0f, 255.0f),
                new Row("pan", v => s.pan = v, () => s.pan, -3.0f, -1.0f),
                new Row("minDistance", v => s.minDistance = v, () => s.minDistance, -1.0f, 0.0f),
                new Row("minDistance", v => s.minDistance = v, () => s.minDistance, 10.0f, 10.0f),
                new Row("maxDistance", v => s.maxDistance = v, () => s.maxDistance, 5.0f, 10.0f),
                new Row("time", v => s.time = v, () => s.time, 0.5f, 0.5f),
                new Row("timeSamples", v => s.timeSamples = (int)v, () => s.timeSamples, 1000.0f, 1000.0f),
                new Row("timeSamples", v => s.timeSamples = (int)v, () => s.timeSamples, -5.0f, 0.0f),
                new Row("zone.room", v => zone.room = (int)v, () => zone.room, 500.0f, 0.0f),
                new Row("zone.room", v => zone.room = (int)v, () => zone.room, -20000.0f, -10000.0f),
                new Row("zone.reflectionsDelay", v => zone.reflectionsDelay = v, () => zone.reflectionsDelay, 0.25f, 0.25f),
                new Row("zone.reflectionsDelay", v => zone.reflectionsDelay = v, () => zone.reflectionsDelay, 1.0f, 0.3f),
                new Row("zone.minDistance", v => zone.minDistance = v, () => zone.minDistance, 5.0f, 5.0f),
                new Row("zone.maxDistance", v => zone.maxDistance = v, () => zone.maxDistance, 2.0f, 5.0f),
                new Row("zone.decayTime", v => zone.decayTime = v, () => zone.decayTime, 50.0f, 20.0f),
                new Row("zone.density", v => zone.density = v, () => zone.density, -1.0f, 0.0f),
                new Row("echo.delay", v => echo.delay = v, () => echo.delay, 500.7f, 500.0f),
                new Row("echo.delay", v => echo.delay = v, () => echo.delay, -3.0f, 0.0f),
                new Row("echo.wetMix", v => echo.wetMix = v, () => echo.wetMix, 7.0f, 7.0f),
                new Row("chorus.rate", v => chorus.rate = v, () => chorus.rate, -4.0f, -4.0f),
                new Row("chorus.feedback", v => chorus.feedback = v, () => chorus.feedback, 3.0f, 3.0f),
                new Row("lowPass.cutoffFrequency", v => lowPass.cutoffFrequency = v, () => lowPass.cutoffFrequency, 50000.0f, 50000.0f),
                new Row("lowPass.lowpassResonaceQ", v => lowPass.lowpassResonaceQ = v, () => lowPass.lowpassResonaceQ, 0.0f, 0.0f),
                new Row("highPass.cutoffFrequency", v => highPass.cutoffFrequency = v, () => highPass.cutoffFrequency, 1.0f, 1.0f),
                new Row("distortion.distortionLevel", v => distortion.distortionLevel = v, () => distortion.distortionLevel, 2.0f, 2.0f),
                new Row("reverb.room", v => reverb.room = v, () => reverb.room, 500.0f, 500.0f),
                new Row("reverb.decayTime", v => reverb.decayTime = v, () => reverb.decayTime, 100.0f, 100.0f),
            });

            // Not-a-number and infinite values are refused: the setting stays as it was.
            RunRows(new Row[] {
                new Row("volume", v => s.volume = v, () => s.volume, float.NaN, 0.25f),
                new Row("pitch", v => s.pitch = v, () => s.pitch, float.PositiveInfinity, -2.0f),
                new Row("pan", v => s.pan = v, () => s.pan, float.NaN, -1.0f),
                new Row("spread", v => s.spread = v, () => s.spread, float.NaN, 90.0f),
                new Row("minDistance", v => s.minDistance = v, () => s.minDistance, float.NaN, 10.0f),
                new Row("time", v => s.time = v, () => s.time, float.NaN, 0.0f),
                new Row("zone.decayTime", v => zone.decayTime = v, () => zone.decayTime, float.NaN, 20.0f),
                new Row("echo.delay", v => echo.delay = v, () => echo.delay, float.NaN, 0.0f),
                new Row("chorus.rate", v => chorus.rate = v, () => chorus.rate, float.NegativeInfinity, -4.0f),
                new Row("lowPass.cutoffFrequency", v => lowPass.cutoffFrequency = v, () => lowPass.cutoffFrequency, float.NaN, 50000.0f),
            });

            // Plain stored flags and enums.
            s.loop = true;
            Check("loop", s.loop, "");
            s.mute = true;
            Check("mute", s.mute, "");
            s.mute = false;
            s.playOnAwake = true;
            Check("playOnAwake", s.playOnAwake, "");
            s.bypassEffects = true;
            Check("bypassEffects", s.bypassEffects, "");
            s.ignoreListenerVolume = true;
            Check("ignoreListenerVolume", s.ignoreListenerVolume, "");
            s.rolloffMode = AudioRolloffMode.Linear;
            Check("rolloffMode", s.rolloffMode == AudioRolloffMode.Linear, "");
            s.velocityUpdateMode = AudioVelocityUpdateMode.Fixed;
            Check("velocityUpdateMode", s.velocityUpdateMode == AudioVelocityUpdateMode.Fixed, "");
            reverb.reverbPreset = AudioReverbPreset.User;
            Check("reverb.reverbPreset", reverb.reverbPreset == AudioReverbPreset.User, "");
            Check("clip", s.clip == source.clip && s.clip != null, "");
            s.clip = null;
            Check("clip null", s.clip == null, "");
            Check("minVolume", s.minVolume == 0.0f, "");

            // The clip and the settings as the test wrote and the output runs.
            AudioClip clip = source.clip;
            Check("clip.frequency", clip.frequency == 48000, "got " + clip.frequency);
            Check("clip.channels", clip.channels == 1, "got " + clip.channels);
            Check("clip.samples", clip.samples == 48000, "got " + clip.samples);
            CheckFloat("clip.length", 1.0f, clip.length);
            Check("clip.isReadyToPlay", clip.isReadyToPlay, "");
            Check("outputSampleRate", AudioSettings.outputSampleRate == 48000, "got " + AudioSettings.outputSampleRate);

            // Bad input: refused or clamped, never an exception, never unchecked into the mixer.
            s.clip = clip;
            s.PlayOneShot(null);
            s.PlayOneShot(clip, float.NaN);
            s.PlayOneShot(clip, -1.0f);
            s.Play(ulong.MaxValue);
            s.Stop();
            s.GetOutputData(null, 0);
            s.GetOutputData(new float[1 << 20], 0);
            s.GetOutputData(new float[16], 7);
            s.GetSpectrumData(new float[100000], 0, FFTWindow.Hanning);
            s.GetSpectrumData(new float[256], 0, (FFTWindow)99);
            AudioListener.GetOutputData(new float[1 << 20], 0);
            AudioListener.GetOutputData(new float[16], -1);
            AudioListener.GetSpectrumData(new float[3], 0, FFTWindow.Rectangular);
            AudioListener.GetSpectrumData(new float[256], 0, (FFTWindow)(-1));
            float volume = AudioListener.volume;
            AudioListener.volume = float.NaN;
            CheckFloat("listener volume NaN", volume, AudioListener.volume);
            AudioListener.volume = -2.0f;
            CheckFloat("listener volume -2", 0.0f, AudioListener.volume);
            AudioListener.volume = 1.0f;

            // A destroyed source raises the null-reference exception with an empty message.
            AudioSource doomed = (AudioSource)new GameObject("Doomed").AddComponent("AudioSource");
            DestroyImmediate(doomed);
            string raised = "nothing";
            try
            {
                doomed.volume = 0.5f;
            }
            catch (NullReferenceException e)
            {
                raised = "NullReferenceException:" + e.Message;
            }
            Check("destroyed source", raised == "NullReferenceException:", "raised " + raised);
            raised = "nothing";
            try
            {
                doomed.PlayOneShot(clip);
            }
            catch (NullReferenceException)
            {
                raised = "NullReferenceException";
            }
            Check("destroyed source PlayOneShot", raised == "NullReferenceException", "raised " + raised);

            // Pausing through the listener pauses and resumes the playing sources.
            s.loop = true;
            s.volume = 0.0f;
            s.Play();
            AudioListener.pause = true;
            Check("pause", AudioListener.pause, "");
            AudioListener.pause = false;
            Check("resume", !AudioListener.pause, "");
            s.Stop();
            Destroy(holder);
            Debug.Log("Audio script: edge cases done, " + m_Checks + " checks, " + m_Failures + " failed");
        }

        static float Rms(float[] samples)
        {
            double sum = 0.0;
            foreach (float sample in samples)
                sum += sample * sample;
            return (float)Math.Sqrt(sum / samples.Length);
        }

        // The spectrum is one-sided: band k is k x (rate / 2) / length Hz, and every band is below
        // half the rate.
        static int LoudestBand(float[] spectrum)
        {
            int loudest = 0;
            for (int i = 1; i < spectrum.Length; ++i)
                if (spectrum[i] > spectrum[loudest])
                    loudest = i;
            return loudest;
        }

        // The mix's level per ear and the frequency of its loudest band, as the test reads them.
        void LogMix(string phase)
        {
            float left = Rms(AudioListener.GetOutputData(kWindow, 0));
            float right = Rms(AudioListener.GetOutputData(kWindow, 1));
            // The spectrum of the louder ear: the other may hold next to nothing.
            float[] spectrum = AudioListener.GetSpectrumData(kWindow, left >= right ? 0 : 1, FFTWindow.BlackmanHarris);
            float band = LoudestBand(spectrum) * 0.5f * (float)AudioSettings.outputSampleRate / spectrum.Length;
            float own = Mathf.Sqrt(Mathf.Pow(Rms(m_Source.GetOutputData(1024, 0)), 2.0f) +
                                   Mathf.Pow(Rms(m_Source.GetOutputData(1024, 1)), 2.0f));
            Debug.Log("Audio script: mix " + phase + " left=" + left.ToString("F4") + " right=" + right.ToString("F4") +
                      " peakHz=" + band.ToString("F0") + " sourceRms=" + own.ToString("F4"));
        }

        void Update()
        {
            if (!m_Left)
            {
                m_Left = true;
                Application.LoadLevel(1);
                return;
            }
            if (!m_Arrived || m_QuitAsked)
                return;
            float elapsed = Time.realtimeSinceStartup - m_PhaseStart;
            // Phases: 0 on the left, 1 passing to the right, 2 on the right, 3 on the right filtered.
            if (m_Phase == 1)
            {
                float x = Mathf.Lerp(-kSideDistance, kSideDistance, Mathf.Clamp01(elapsed / kPhaseSeconds));
                m_SourceObject.transform.position = new Vector3(x, 0.0f, 0.0f);
            }
            if (elapsed < kPhaseSeconds)
                return;
            if (m_Phase == 0)
                LogMix("left");
            else if (m_Phase == 2)
            {
                LogMix("right");
                AudioLowPassFilter filter = (AudioLowPassFilter)m_SourceObject.AddComponent("AudioLowPassFilter");
                filter.cutoffFrequency = 1000.0f;
            }
            else if (m_Phase == 3)
            {
                LogMix("filtered");
                Check("isPlaying", m_Source.isPlaying, "");
                Check("time advances", m_Source.time > 0.0f && m_Source.time < 1.0f, "time " + m_Source.time);
                Debug.Log("Audio script: done, " + m_Checks + " checks, " + m_Failures + " failed");
                m_QuitAsked = true;
                Application.Quit();
                return;
            }
            ++m_Phase;
            m_PhaseStart = Time.realtimeSinceStartup;
        }

        void OnLevelWasLoaded(int level)
        {
            m_SourceObject = GameObject.Find("Source");
            m_Source = m_SourceObject.audio;
            RunEdgeCases(m_Source);
            m_SourceObject.transform.position = new Vector3(-kSideDistance, 0.0f, 0.0f);
            m_Source.loop = true;
            m_Source.Play();
            // The mixer keeps what it mixed from the first question on: ask once now, so the first
            // reading holds sound.
            AudioListener.GetOutputData(16, 0);
            m_Source.GetOutputData(16, 0);
            m_Arrived = true;
            m_Phase = 0;
            m_PhaseStart = Time.realtimeSinceStartup;
        }
    }
}
