// Contexts on a display: SDL2's OpenGL contexts. The master lives on a hidden 32 x 32 window;
// a window context is made while the master is current with SDL's share-with-current flag, so it
// shares the master's objects. SDL fixes a window's pixel format when it makes the window, so the
// format a window has is the one it keeps.

#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "PlatformDependent/GLContext/GLContextPlatform.h"
#include "PlatformDependent/NativeWindow/NativeWindow.h"

namespace
{
bool IsHeadlessDriverName(const char* name)
{
    return name != nullptr && (SDL_strcasecmp(name, "offscreen") == 0 || SDL_strcasecmp(name, "dummy") == 0);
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
        SetFormatAttributes(false);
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

    // SDL lists no formats: the window got its format when it was made.
    bool ListFormats(bool doubleBuffered, std::vector<int>& outSamples) override
    {
        outSamples.clear();
        return false;
    }
    int SystemChooseFormat(bool doubleBuffered) override { return 0; }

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

    // SDL does not hand out the window system's extension string.
    const char* GetExtensionString() override { return nullptr; }
    bool HasSampleQuery() const override { return false; }
    bool HasMultisampleFormats() override { return false; }
    bool HasSwapControl() const override { return true; }

    std::string ErrorText() override { return SDL_GetError(); }

private:
    // The pixel-format rule's attribute list: 8 bits per colour channel and alpha, 24 depth
    // bits, 8 stencil bits.
    static void SetFormatAttributes(bool doubleBuffered)
    {
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, doubleBuffered ? 1 : 0);
    }

    bool m_Open = false;
};
} // namespace

void PrepareOpenGLWindowFormat()
{
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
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
