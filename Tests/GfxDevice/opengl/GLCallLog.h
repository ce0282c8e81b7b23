#pragma once

// Records which OpenGL functions the device calls, in order, while the real driver still does
// the work: for as long as a log lives, the state-setting members of the process's entry-point
// table point at wrappers that note the function's name and forward to the function they
// replaced. One log at a time; main thread only.

#include <algorithm>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"

// The members the log wraps: everything the device sends state, matrices, draws and read-backs
// with.
#define QUARN_LOGGED_GL_ENTRY_POINTS(X)                                                                    \
    X(glAlphaFunc) X(glBegin) X(glBindTexture) X(glBlendFunc) X(glClear) X(glClearColor) X(glClearDepth)   \
    X(glClearStencil) X(glColorMask) X(glColorMaterial) X(glCullFace) X(glDeleteTextures) X(glDepthFunc)   \
    X(glDepthMask) X(glDisable) X(glEnable) X(glEnd) X(glFogf) X(glFogfv) X(glFogi) X(glFrontFace)         \
    X(glHint) X(glLightModelf) X(glLightModelfv) X(glLightModeli) X(glLightf) X(glLightfv)                 \
    X(glLoadIdentity) X(glLoadMatrixf) X(glMaterialf) X(glMaterialfv) X(glMatrixMode) X(glMultMatrixf)     \
    X(glPixelStorei) X(glPolygonOffset) X(glReadPixels) X(glScissor) X(glStencilFunc) X(glStencilMask)     \
    X(glStencilOp) X(glTexEnvf) X(glTexEnvfv) X(glTexEnvi) X(glTexGenfv) X(glTexGeni) X(glTexParameterf)   \
    X(glTexParameteri) X(glViewport) X(glActiveTextureARB) X(glBlendFuncSeparateEXT)                      \
    X(glStencilFuncSeparate) X(glStencilOpSeparate) X(glBindBufferARB)                                    \
    X(glBufferDataARB) X(glMapBufferARB) X(glUnmapBufferARB) X(glDrawElements) X(glDrawArrays)             \
    X(glEnableClientState) X(glDisableClientState) X(glVertexPointer) X(glColorPointer) X(glNormalPointer) \
    X(glTexCoordPointer) X(glVertexAttribPointerARB) X(glEnableVertexAttribArrayARB)                      \
    X(glDisableVertexAttribArrayARB) X(glBindProgramARB) X(glProgramLocalParameter4fARB)                  \
    X(glProgramLocalParameter4fvARB) X(glUseProgramObjectARB) X(glUniform4fvARB) X(glUniformMatrix4fvARB)

class GLCallLog
{
public:
    GLCallLog()
    {
        s_Active = this;
        GLEntryPoints& table = GetGLEntryPoints();
        m_Saved = table;
#define QUARN_WRAP_GL_ENTRY(name) Wrap<&GLEntryPoints::name>(table, #name);
        QUARN_LOGGED_GL_ENTRY_POINTS(QUARN_WRAP_GL_ENTRY)
#undef QUARN_WRAP_GL_ENTRY
    }
    ~GLCallLog()
    {
        GetGLEntryPoints() = m_Saved;
        s_Active = nullptr;
    }
    GLCallLog(const GLCallLog&) = delete;
    GLCallLog& operator=(const GLCallLog&) = delete;

    const std::vector<std::string>& GetCalls() const { return m_Calls; }
    int CountOf(const std::string& name) const
    {
        return static_cast<int>(std::count(m_Calls.begin(), m_Calls.end(), name));
    }
    void Clear() { m_Calls.clear(); }
    // The calls, comma-separated, for failure messages.
    std::string Describe() const
    {
        std::string text;
        for (const std::string& call : m_Calls)
            text += (text.empty() ? "" : ", ") + call;
        return text.empty() ? "(no GL calls)" : text;
    }

private:
    template <auto Member, typename Pointer = decltype(Member)>
    struct Entry;
    template <auto Member, typename Result, typename... Arguments>
    struct Entry<Member, Result (*GLEntryPoints::*)(Arguments...)>
    {
        static inline Result (*real)(Arguments...) = nullptr;
        static inline const char* name = nullptr;
        static Result Call(Arguments... arguments)
        {
            if (s_Active != nullptr)
                s_Active->m_Calls.push_back(name);
            return real(arguments...);
        }
    };

    // A member the driver lacks stays null: the device must not call it.
    template <auto Member>
    static void Wrap(GLEntryPoints& table, const char* name)
    {
        if (table.*Member == nullptr)
            return;
        Entry<Member>::real = table.*Member;
        Entry<Member>::name = name;
        table.*Member = &Entry<Member>::Call;
    }

    static inline GLCallLog* s_Active = nullptr;
    GLEntryPoints m_Saved;
    std::vector<std::string> m_Calls;
};
