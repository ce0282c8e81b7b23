#pragma once

// Reference counting and naming shared by every recording object of both Direct3D layers: an
// object takes the next name of its kind ("tex#3") from its recorder and records its last Release.
// `RecorderType` is the layer's Recorder, so its own bookkeeping runs when the object goes.
//
// Main thread only.

#include <cstdint>
#include <string>

namespace Direct3DRecording
{
template <class Interface, class RecorderType> class RecordedObject : public Interface
{
public:
    RecordedObject(RecorderType& recorder, const char* kind) : m_Recorder(recorder), m_Name(recorder.NameNew(kind))
    {
        recorder.ObjectCreated(m_Name, this);
    }
    ~RecordedObject() override { m_Recorder.ObjectDestroyed(this); }

    uint32_t AddRef() override { return ++m_References; }
    uint32_t Release() override
    {
        const uint32_t left = --m_References;
        if (left == 0)
        {
            Log("Release(" + m_Name + ")");
            delete this;
        }
        return left;
    }
    const std::string& Name() const { return m_Name; }

protected:
    void Log(const std::string& line)
    {
        if (m_Recorder.IsRecording())
            m_Recorder.Record(line);
    }

    RecorderType& m_Recorder;
    std::string m_Name;
    uint32_t m_References = 1;
};
} // namespace Direct3DRecording
