// Contexts on a display: SDL2's OpenGL contexts. The master lives on a hidden 32 x 32 window;
// a window context is made while the master is current with SDL's share-with-current flag, so it
// shares the master's objects. SDL fixes a window's pixel format when it makes the window, so the
// format a window has is the one it keeps: the formats on offer are found by asking SDL for small
// hidden windows of each sample count, and a game window is made with the count chosen for it.

#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "PlatformDependent/GLContext/GLContextPlatform.h"
#include "PlatformDependent/GLContext/GLPixelFormat.h"
#include "PlatformDependent/NativeWindow/NativeWindow.h"
#include "Runtime/GfxDevice/GfxDeviceUtility.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace
{
bool IsHeadlessDriverName(const char* name)
{
    return name != nullptr && (SDL_strcasecmp(name, "offscreen") == 0 || SDL_strcasecmp(name, "dummy") == 0);
}

// The sample counts a window may be asked for: none, then the multisampled formats drivers offer.
const int kProbedSampleCounts[] = {0, 2, 4, 8, 16};

// The few GLX calls asked of the current context, looked up like OpenGL's own (no X header is
// needed: the display is only passed on). GLX_MESA_query_renderer's query of the current
// context's renderer, and its video-memory attribute (megabytes).
typedef void* (*GetCurrentDisplay)();
typedef void* (*GetCurrentContext)();
typedef int (*QueryContext)(void* display, void* context, int attribute, int* value);
typedef const char* (*QueryExtensionsString)(void* display, int screen);
typedef int (*QueryCurrentRendererInteger)(int attribute, unsigned int* value);
const int kContextScreen = 0x800C;
const int kRendererVideoMemory = 0x8187;

template <typename Function>
Function LookUp(const char* name)
{
    return reinterpret_cast<Function>(SDL_GL_GetProcAddress(name));
}

// The pixel-format rule's attribute list: 8 bits per colour channel and alpha, 24 depth bits, 8
// stencil bits, and the sample count (0: not multisampled).
void SetFormatAttributes(bool doubleBuffered, int samples)
{
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, doubleBuffered ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples > 0 ? samples : 0);
}

// The sample counts SDL can make an OpenGL window of, in the order of kProbedSampleCounts: a
// window of a format the driver does not offer cannot be made. The attributes are left without
// multisampling.
std::vector<int> ProbeSampleCounts(bool doubleBuffered)
{
    std::vector<int> offered;
    for (int samples : kProbedSampleCounts)
    {
        SetFormatAttributes(doubleBuffered, samples);
        SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (probe == nullptr)
            continue;
        SDL_DestroyWindow(probe);
        offered.push_back(samples);
    }
    SetFormatAttributes(doubleBuffered, 0);
    return offered;
}

class GLContextPlatformSDL : public GLContextPlatform
{
public:
    GraphicsContextBackend GetBackend() const override { return kGraphicsContextBackendSDL; }

    bool Open() override
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        m_Open = true;
        return true;
    }

    void Close() override
    {
        if (m_Open)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        m_Open = false;
    }

    bool CreateHiddenDrawable(GraphicsContextRecord& record, const char* className) override
    {
        SetFormatAttributes(false, 0);
        SDL_Window* window = SDL_CreateWindow("QuarnHiddenWindow", 0, 0, 32, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        record.nativeWindow = window;
        record.drawable = window;
        return window != nullptr;
    }

    void DestroyHiddenDrawable(GraphicsContextRecord& record, const char* className) override
    {
        if (record.nativeWindow != nullptr)
            SDL_DestroyWindow(static_cast<SDL_Window*>(record.nativeWindow));
        record.nativeWindow = nullptr;
        record.drawable = nullptr;
        m_ExtensionString.clear();
        m_ExtensionStringRead = false;
    }

    bool GetWindowDrawable(GraphicsContextRecord& record, NativeWindow* window) override
    {
        SDL_Window* sdlWindow = window != nullptr ? window->GetSDLWindow() : nullptr;
        if (sdlWindow == nullptr)
        {
            SDL_SetError("the window has no window-system window");
            return false;
        }
        // SDL gives a window OpenGL only when it makes it.
        if ((SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_OPENGL) == 0)
        {
            SDL_SetError("the window was not made for OpenGL");
            return false;
        }
        record.nativeWindow = sdlWindow;
        record.drawable = sdlWindow;
        return true;
    }

    bool MakeWindowDrawable(GraphicsContextRecord& record, int width, int height) override { return true; }

    // Listed once per platform by trying each sample count.
    bool ListFormats(bool doubleBuffered, std::vector<int>& outSamples) override
    {
        std::vector<int>& offered = m_OfferedSamples[doubleBuffered ? 1 : 0];
        if (!m_Probed[doubleBuffered ? 1 : 0])
        {
            offered = ProbeSampleCounts(doubleBuffered);
            m_Probed[doubleBuffered ? 1 : 0] = true;
        }
        outSamples = offered;
        return !outSamples.empty();
    }
    int SystemChooseFormat(bool doubleBuffered) override { return 0; }
    bool WindowFormatIsFixed() const override { return true; }

    void* CreateContext(const GraphicsContextRecord& record, void* shareWith) override
    {
        // SDL shares with the context current at creation; window contexts are made while the
        // master is current.
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, shareWith != nullptr ? 1 : 0);
        return SDL_GL_CreateContext(static_cast<SDL_Window*>(record.nativeWindow));
    }

    bool MakeCurrent(const GraphicsContextRecord* record) override
    {
        if (record == nullptr)
            return SDL_GL_MakeCurrent(nullptr, nullptr) == 0;
        return SDL_GL_MakeCurrent(static_cast<SDL_Window*>(record->nativeWindow), record->context) == 0;
    }

    void DeleteContext(void* context) override
    {
        if (context != nullptr)
            SDL_GL_DeleteContext(context);
    }

    void ReleaseWindowDrawable(GraphicsContextRecord& record) override
    {
        // The window belongs to the window layer.
        record.nativeWindow = nullptr;
        record.drawable = nullptr;
    }

    int SwapBuffers(const GraphicsContextRecord& record) override
    {
        if (record.nativeWindow != nullptr)
            SDL_GL_SwapWindow(static_cast<SDL_Window*>(record.nativeWindow));
        return 0;
    }

    void SetSwapInterval(int interval) override { SDL_GL_SetSwapInterval(interval); }

    void* GetProcAddress(const char* name) override { return SDL_GL_GetProcAddress(name); }

    // GLX's for the current context's screen, on X11; other window systems (Wayland's EGL) give
    // none. Read once a context is current.
    const char* GetExtensionString() override
    {
        if (m_ExtensionStringRead)
            return m_ExtensionString.empty() ? nullptr : m_ExtensionString.c_str();
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver == nullptr || SDL_strcasecmp(driver, "x11") != 0)
            return nullptr;
        GetCurrentDisplay currentDisplay = LookUp<GetCurrentDisplay>("glXGetCurrentDisplay");
        GetCurrentContext currentContext = LookUp<GetCurrentContext>("glXGetCurrentContext");
        QueryContext queryContext = LookUp<QueryContext>("glXQueryContext");
        QueryExtensionsString queryExtensions = LookUp<QueryExtensionsString>("glXQueryExtensionsString");
        void* display = currentDisplay != nullptr ? currentDisplay() : nullptr;
        void* context = currentContext != nullptr ? currentContext() : nullptr;
        if (display == nullptr || context == nullptr || queryContext == nullptr || queryExtensions == nullptr)
            return nullptr;
        int screen = 0;
        queryContext(display, context, kContextScreen, &screen);
        const char* extensions = queryExtensions(display, screen);
        m_ExtensionStringRead = true;
        m_ExtensionString = extensions != nullptr ? extensions : "";
        return m_ExtensionString.empty() ? nullptr : m_ExtensionString.c_str();
    }
    // Formats are listed by trying them.
    bool HasSampleQuery() const override { return true; }
    bool HasSwapControl() const override { return true; }

    // GLX_MESA_query_renderer's answer for the current context, where GLX offers it.
    int QueryRendererVideoMemoryMB() override
    {
        const char* extensions = GetExtensionString();
        if (!IsWordInSpaceSeparatedList(extensions, "GLX_MESA_query_renderer"))
            return 0;
        QueryCurrentRendererInteger query = LookUp<QueryCurrentRendererInteger>("glXQueryCurrentRendererIntegerMESA");
        unsigned int megabytes = 0;
        if (query == nullptr || !query(kRendererVideoMemory, &megabytes))
            return 0;
        return megabytes > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(megabytes);
    }

    std::string ErrorText() override { return SDL_GetError(); }

private:
    bool m_Open = false;
    bool m_ExtensionStringRead = false;
    std::string m_ExtensionString;
    bool m_Probed[2] = {false, false};
    std::vector<int> m_OfferedSamples[2];
};
} // namespace

int PrepareOpenGLWindowFormat(int requestedSamples)
{
    int samples = 0;
    if (requestedSamples > 0 && gGraphicsCaps.hasMultiSample)
    {
        // The window may later fill the desktop: its samples must fit video memory at that size.
        SDL_DisplayMode desktop = {};
        const bool known = SDL_GetDesktopDisplayMode(0, &desktop) == 0;
        const int target = LimitAntialiasingToVideoMemory(known ? desktop.w : 1, known ? desktop.h : 1, 4, 4, 4,
                                                          requestedSamples);
        const std::vector<int> offered = ProbeSampleCounts(true);
        if (target > 0 && !offered.empty())
            samples = offered[ChooseNearestSampleFormat(offered, target)];
    }
    SetFormatAttributes(true, samples);
    return samples;
}

GLContextPlatform* CreateGLContextPlatformSDL()
{
    return new GLContextPlatformSDL();
}

bool ShouldUseHeadlessGLContexts()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
        return IsHeadlessDriverName(SDL_GetCurrentVideoDriver());
    if (IsHeadlessDriverName(std::getenv("SDL_VIDEODRIVER")))
        return true;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (display == nullptr || display[0] == '\0') && (wayland == nullptr || wayland[0] == '\0');
}
