#pragma once

// The window-system half of the contexts: the few primitive operations GLContext.cpp builds the
// master and window contexts from. One implementation per back-end (GLContextEGL, GLContextSDL);
// the algorithms, messages and bookkeeping stay in GLContext.cpp so that both back-ends behave
// alike. Main thread only.

#include <string>
#include <vector>

#include "PlatformDependent/GLContext/GLContext.h"

// A context record: the drawable (a window's surface, or a pbuffer; none for the EGL master), the
// rendering context and the window it belongs to, plus the format it was made with.
struct GraphicsContextRecord
{
    void* drawable = nullptr;
    void* context = nullptr;
    NativeWindow* window = nullptr;
    // The back-end's own window for the drawable (the hidden window of the master on SDL).
    void* nativeWindow = nullptr;
    int format = -1;
};

class GLContextPlatform
{
public:
    virtual ~GLContextPlatform() {}

    virtual GraphicsContextBackend GetBackend() const = 0;

    // Opens the display (EGL) or the video subsystem (SDL); false with ErrorText on failure.
    virtual bool Open() = 0;
    virtual void Close() = 0;

    // The master's hidden drawable: SDL's hidden 32 x 32 window "QuarnHiddenWindow"; nothing on
    // EGL, whose master has no surface. False with ErrorText when the window could not be made.
    virtual bool CreateHiddenDrawable(GraphicsContextRecord& record, const char* className) = 0;
    virtual void DestroyHiddenDrawable(GraphicsContextRecord& record, const char* className) = 0;

    // The drawable of a game window (SDL: the window's own surface). EGL has none until
    // MakeWindowDrawable. False with ErrorText when the window has none.
    virtual bool GetWindowDrawable(GraphicsContextRecord& record, NativeWindow* window) = 0;
    // Once the record's format is known: EGL makes a pbuffer of the size in it; SDL has nothing to
    // do. False with ErrorText.
    virtual bool MakeWindowDrawable(GraphicsContextRecord& record, int width, int height) = 0;

    // The formats the attribute list of the pixel-format rule offers, in the system's order, with
    // their sample counts. False when they cannot be listed (the system chooser decides then).
    virtual bool ListFormats(bool doubleBuffered, std::vector<int>& outSamples) = 0;
    // The format the system itself would choose for the attribute list; -1 when none.
    virtual int SystemChooseFormat(bool doubleBuffered) = 0;
    // Whether a window's format was fixed when the window was made (SDL), so that its context
    // takes that format whatever the list offers; its samples are read from the context.
    virtual bool WindowFormatIsFixed() const { return false; }

    // A rendering context for the record's format, sharing the objects of `shareWith` when given.
    // Null with ErrorText on failure.
    virtual void* CreateContext(const GraphicsContextRecord& record, void* shareWith) = 0;
    virtual bool MakeCurrent(const GraphicsContextRecord* record) = 0;
    virtual void DeleteContext(void* context) = 0;
    // Gives back the drawable of a window context (EGL destroys its pbuffer).
    virtual void ReleaseWindowDrawable(GraphicsContextRecord& record) = 0;

    // 0, or the platform's error code.
    virtual int SwapBuffers(const GraphicsContextRecord& record) = 0;
    virtual void SetSwapInterval(int interval) = 0;

    virtual void* GetProcAddress(const char* name) = 0;
    virtual const char* GetExtensionString() = 0;
    virtual bool HasSampleQuery() const = 0;
    virtual bool HasSwapControl() const = 0;
    // The video memory the window system's renderer query reports for the current context, in
    // megabytes; 0 when it has no such query or it does not know.
    virtual int QueryRendererVideoMemoryMB() { return 0; }

    // The text of the last failure (an EGL error name, or SDL_GetError).
    virtual std::string ErrorText() = 0;
};

// The back-ends; each returns a closed platform.
GLContextPlatform* CreateGLContextPlatformEGL();
GLContextPlatform* CreateGLContextPlatformSDL();
// Whether the automatic choice is EGL: SDL's driver is "offscreen" or "dummy", or no display.
bool ShouldUseHeadlessGLContexts();
