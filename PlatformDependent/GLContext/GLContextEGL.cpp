// Headless contexts: EGL on Mesa's surfaceless platform, rendering with desktop OpenGL. The
// master has no surface at all; a window context draws into a pbuffer of the window's size, which
// a test or a headless player reads back.

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>

#include "PlatformDependent/GLContext/GLContextPlatform.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace
{
// Opens a display with EGL, makes contexts and pbuffers on it, and turns EGL error codes into
// text. Open has to succeed before contexts can be made. A record's format is a position in the
// cached config list: ListFormats reports the list's sample counts in order, and ConfigOf maps the
// position back to a config for both CreateContext and MakeWindowDrawable, so a context and its
// pbuffer match. Failures leave their text in m_LastError.
const char* EGLErrorName(EGLint error)
{
    switch (error)
    {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    default: return nullptr;
    }
}

// The contexts and pbuffers handed out belong to m_Display, so their handles are of no use after
// Close.
class GLContextPlatformEGL : public GLContextPlatform
{
public:
    GraphicsContextBackend GetBackend() const override { return kGraphicsContextBackendEGL; }

    bool Open() override
    {
        m_LastError.clear();
        const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (!IsWordInSpaceSeparatedList(clientExtensions, "EGL_MESA_platform_surfaceless"))
        {
            // Set by hand because EGL has no error code for an absent extension.
            m_LastError = "EGL_MESA_platform_surfaceless is not available";
            return false;
        }
        m_Display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (m_Display == EGL_NO_DISPLAY)
            return Fail();
        EGLint major = 0, minor = 0;
        if (!eglInitialize(m_Display, &major, &minor))
        {
            // Marks the platform closed, so a later Close does not terminate a display that never
            // started. Fail still sees eglInitialize's error, as no EGL call comes between.
            m_Display = EGL_NO_DISPLAY;
            return Fail();
        }
        // EGL creates contexts for the API bound to the thread, which is OpenGL ES unless changed.
        if (!eglBindAPI(EGL_OPENGL_API))
        {
            // Has to come before Close, whose own EGL calls would replace the error code.
            Fail();
            Close();
            return false;
        }
        // Close leaves the lists filled, so configs from an earlier opening are dropped here and
        // asked for again on first use.
        m_Configs[0].clear();
        m_Configs[1].clear();
        return true;
    }

    void Close() override
    {
        if (m_Display != EGL_NO_DISPLAY)
        {
            // EGL keeps a context alive while it is current, even through eglTerminate, so it is
            // released first.
            eglMakeCurrent(m_Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            // Ends the driver's worker threads with the display; nothing else in the process uses
            // this display (SDL's own drivers are never asked for OpenGL).
            eglTerminate(m_Display);
            eglReleaseThread();
        }
        m_Display = EGL_NO_DISPLAY;
    }

    bool CreateHiddenDrawable(GraphicsContextRecord& record, const char* className) override
    {
        // MakeCurrent turns the null drawable into EGL_NO_SURFACE, and SwapBuffers takes it as
        // nothing to do.
        record.drawable = nullptr;
        return true;
    }
    void DestroyHiddenDrawable(GraphicsContextRecord& record, const char* className) override {}

    bool GetWindowDrawable(GraphicsContextRecord& record, NativeWindow* window) override
    {
        // The pbuffer needs a config and a size, so it waits for MakeWindowDrawable.
        record.drawable = nullptr;
        return true;
    }

    bool ListFormats(bool doubleBuffered, std::vector<int>& outSamples) override
    {
        outSamples.clear();
        const std::vector<EGLConfig>& configs = Configs(doubleBuffered);
        if (configs.empty())
            return false;
        for (EGLConfig config : configs)
        {
            EGLint samples = 0;
            eglGetConfigAttrib(m_Display, config, EGL_SAMPLES, &samples);
            // One entry per config, duplicates included: dropping any would shift the positions
            // that ConfigOf relies on.
            outSamples.push_back(samples);
        }
        return true;
    }

    int SystemChooseFormat(bool doubleBuffered) override
    {
        // EGL sorts the matching configs best first; its choice is the first.
        return Configs(doubleBuffered).empty() ? -1 : 0;
    }

    // The record's format must already be chosen; -1 ends in "no EGL config". The null attribute
    // list asks for no particular OpenGL version or profile.
    void* CreateContext(const GraphicsContextRecord& record, void* shareWith) override
    {
        EGLConfig config = ConfigOf(record.format);
        if (config == nullptr)
        {
            m_LastError = "no EGL config";
            return nullptr;
        }
        EGLContext context =
            eglCreateContext(m_Display, config, shareWith != nullptr ? shareWith : EGL_NO_CONTEXT, nullptr);
        if (context == EGL_NO_CONTEXT)
        {
            Fail();
            return nullptr;
        }
        return context;
    }

    // A null record releases the current context. With the display closed that counts as done,
    // while a real record fails.
    bool MakeCurrent(const GraphicsContextRecord* record) override
    {
        if (m_Display == EGL_NO_DISPLAY)
            return record == nullptr;
        EGLSurface surface = record != nullptr && record->drawable != nullptr ? record->drawable : EGL_NO_SURFACE;
        EGLContext context = record != nullptr ? record->context : EGL_NO_CONTEXT;
        if (!eglMakeCurrent(m_Display, surface, surface, context))
            return Fail();
        return true;
    }

    void DeleteContext(void* context) override
    {
        // If the context is still current, EGL puts off its destruction until it no longer is.
        if (context != nullptr)
            eglDestroyContext(m_Display, context);
    }

    // Overwrites the record's drawable, so an earlier pbuffer has to go through
    // ReleaseWindowDrawable first.
    bool MakeWindowDrawable(GraphicsContextRecord& record, int width, int height) override
    {
        EGLConfig config = ConfigOf(record.format);
        if (config == nullptr)
        {
            m_LastError = "no EGL config";
            return false;
        }
        // Sizes below 1 are raised to 1, so a window collapsed to 0 x 600 still gets a 1 x 600
        // surface.
        const EGLint attributes[] = {EGL_WIDTH, width > 0 ? width : 1, EGL_HEIGHT, height > 0 ? height : 1, EGL_NONE};
        EGLSurface surface = eglCreatePbufferSurface(m_Display, config, attributes);
        if (surface == EGL_NO_SURFACE)
            return Fail();
        record.drawable = surface;
        return true;
    }

    void ReleaseWindowDrawable(GraphicsContextRecord& record) override
    {
        if (record.drawable != nullptr)
            eglDestroySurface(m_Display, record.drawable);
        // Makes a second release harmless and stops MakeCurrent from binding the destroyed
        // surface.
        record.drawable = nullptr;
    }

    int SwapBuffers(const GraphicsContextRecord& record) override
    {
        // The master has nothing to show.
        if (record.drawable == nullptr)
            return 0;
        // Swapping has no effect on a pbuffer, so the drawn image stays there to be read back.
        if (!eglSwapBuffers(m_Display, record.drawable))
        {
            // eglGetError resets the code as it reads it, so it is read once here for both the
            // text and the return value; Fail would use it up.
            const EGLint error = eglGetError();
            m_LastError = Describe(error);
            return error;
        }
        return 0;
    }

    // EGL applies the interval to the draw surface of the current context, so the window's context
    // must be current.
    void SetSwapInterval(int interval) override { eglSwapInterval(m_Display, interval); }

    // A non-null result does not prove that the driver supports the function; the extension string
    // or version has to say so.
    void* GetProcAddress(const char* name) override { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

    const char* GetExtensionString() override
    {
        // These are the display's extensions, a different list from the client extensions that
        // Open checks.
        return m_Display != EGL_NO_DISPLAY ? eglQueryString(m_Display, EGL_EXTENSIONS) : nullptr;
    }

    // eglGetConfigAttrib always reports a config's samples.
    bool HasSampleQuery() const override { return true; }

    // eglSwapInterval is core EGL.
    bool HasSwapControl() const override { return true; }

    // Successful calls do not clear the text, so it only means something right after a failure.
    std::string ErrorText() override { return m_LastError; }

private:
    static std::string Describe(EGLint error)
    {
        const char* name = EGLErrorName(error);
        if (name != nullptr)
            return name;
        // The longest text, for -2147483648, takes 15 + 11 + 1 characters and the terminator: 28
        // of the 32 bytes.
        char text[32];
        std::snprintf(text, sizeof(text), "Unknown error [%i]", error);
        return text;
    }

    // Call it straight after the failing EGL call, since eglGetError reports only the latest one.
    // The constant false lets callers return it directly.
    bool Fail()
    {
        m_LastError = Describe(eglGetError());
        return false;
    }

    // The configs of the pixel-format rule: 8 bits per colour channel and alpha, 24 depth bits,
    // 8 stencil bits, desktop OpenGL, pbuffers; the sample count is not part of the request.
    // EGL's pbuffers have one buffer whatever is asked, so both lists are the same configs.
    const std::vector<EGLConfig>& Configs(bool doubleBuffered)
    {
        std::vector<EGLConfig>& configs = m_Configs[doubleBuffered ? 1 : 0];
        // Only a filled list is cached; an empty one is asked for again on each call while the
        // display is open.
        if (!configs.empty() || m_Display == EGL_NO_DISPLAY)
            return configs;
        // EGL treats the sizes as minimums, so deeper configs can match too, and those with more
        // colour bits sort first.
        const EGLint attributes[] = {EGL_SURFACE_TYPE,
                                     EGL_PBUFFER_BIT,
                                     EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_BIT,
                                     EGL_RED_SIZE,
                                     8,
                                     EGL_GREEN_SIZE,
                                     8,
                                     EGL_BLUE_SIZE,
                                     8,
                                     EGL_ALPHA_SIZE,
                                     8,
                                     EGL_DEPTH_SIZE,
                                     24,
                                     EGL_STENCIL_SIZE,
                                     8,
                                     EGL_NONE};
        EGLConfig found[256];
        EGLint count = 0;
        // EGL writes at most 256 handles and sets count to the number written, so the copy below
        // stays inside the array. A call that matches nothing is handled like a failure.
        if (!eglChooseConfig(m_Display, attributes, found, 256, &count) || count <= 0)
        {
            Fail();
            return configs;
        }
        configs.assign(found, found + count);
        return configs;
    }

    EGLConfig ConfigOf(int format)
    {
        // The double-buffered list serves formats chosen from either one, which holds only while
        // both are filled by the same request.
        const std::vector<EGLConfig>& configs = Configs(true);
        if (format < 0 || format >= static_cast<int>(configs.size()))
            return nullptr;
        return configs[format];
    }

    // EGL_NO_DISPLAY means closed; Close, MakeCurrent, GetExtensionString and Configs test for it.
    EGLDisplay m_Display = EGL_NO_DISPLAY;
    // Index 0 is for single-buffered requests, 1 for double-buffered.
    std::vector<EGLConfig> m_Configs[2];
    std::string m_LastError;
};
} // namespace

GLContextPlatform* CreateGLContextPlatformEGL()
{
    // The caller owns the object and calls Close before deleting it, because the class has no
    // destructor that does.
    return new GLContextPlatformEGL();
}
