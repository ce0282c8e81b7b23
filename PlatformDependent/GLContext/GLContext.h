#pragma once

// OpenGL rendering contexts. One hidden master context lives from device creation to device
// shut-down and holds every shared object (textures, programs, buffers); each game window gets a
// context of its own that shares the master's objects. The current context is the one rendering
// to the screen uses: the master while no window context exists.
//
// Two back-ends stand behind the same calls:
// - on a display, SDL2 OpenGL contexts: the master on a hidden 32 x 32 window
//   "QuarnHiddenWindow", window contexts made while the master is current so that they share
//   its objects;
// - headless (SDL's offscreen or dummy video driver, no display, or chosen by a test), EGL on
//   Mesa's surfaceless platform: a master without any surface, and a pbuffer of the window's size
//   per window context.
// A window keeps the pixel format it got first: a later context for the same window does not
// change it, whatever its anti-aliasing request.
//
// Messages begin with "GLContext:" or "GL:"; the failures of pixel-format and context creation
// also go to the error-detail sink, so that a fatal stop can show them.
//
// Main thread only: the current context is per thread, and every GL call is made on the main thread.

#include <set>

class NativeWindow;
struct GraphicsContextRecord;

// A context; the null handle is invalid.
class GraphicsContextHandle
{
public:
    GraphicsContextHandle() = default;
    explicit GraphicsContextHandle(GraphicsContextRecord* record) : m_Record(record) {}

    bool IsValid() const { return m_Record != nullptr; }
    GraphicsContextRecord* GetRecord() const { return m_Record; }

    bool operator==(const GraphicsContextHandle& other) const { return m_Record == other.m_Record; }
    bool operator!=(const GraphicsContextHandle& other) const { return m_Record != other.m_Record; }
    bool operator<(const GraphicsContextHandle& other) const { return m_Record < other.m_Record; }

private:
    GraphicsContextRecord* m_Record = nullptr;
};

enum GraphicsContextBackend
{
    kGraphicsContextBackendAutomatic = 0, // SDL on a display, else EGL
    kGraphicsContextBackendSDL = 1,
    kGraphicsContextBackendEGL = 2,
};

// Chooses the back-end for the next CreateMasterGraphicsContext (the render test harness and the
// unit tests ask for EGL). Automatic picks EGL when SDL's video driver is "offscreen" or "dummy"
// (initialised, or asked for through SDL_VIDEODRIVER) or when there is no display to open.
void SetGraphicsContextBackend(GraphicsContextBackend backend);
// The back-end of the live master, else the one the next master would use.
GraphicsContextBackend GetGraphicsContextBackend();

// The hidden window's class name: "QuarnMasterCtxClass" from the start; the device factory sets
// "WindowGLClassName" before it makes the master.
void SetMasterContextClassName(const char* name);
const char* GetMasterContextClassName();

GraphicsContextHandle GetMasterGraphicsContext();
void SetMasterGraphicsContext(GraphicsContextHandle handle);
GraphicsContextHandle GetCurrentGraphicsContext();
void SetCurrentGraphicsContext(GraphicsContextHandle handle);
// Every live context, the master included.
const std::set<GraphicsContextHandle>& GetGLContexts();

// Makes the hidden master context (not current: the factory does that). False, with the reason
// logged, when no context can be made.
bool CreateMasterGraphicsContext();

// A context for the window (null: a headless window of the given size), sharing the master's
// objects unless the caps forbid it (gl.noFullscreenToggle). Made while the master is current;
// afterwards it is active and the current context. `requestedSamples` is the quality level's
// anti-aliasing; the samples the context's frame buffer has (read from OpenGL, and multisampling
// switched on when there are any) go to `outActualSamples` (may be null). Null on failure, with
// the reason logged.
GraphicsContextHandle CreateWindowGraphicsContext(NativeWindow* window, int width, int height, int requestedSamples,
                                                  int* outActualSamples);

// On a display, a window gets its pixel format when the window system makes it: call this, with
// the master made and the caps filled, before making a window that will get a context
// (double-buffered, 8 bits per channel with alpha, 24 depth and 8 stencil bits). With a request for
// anti-aliasing (the quality level's) and multisampled formats on offer (the caps'
// hasMultiSample), the window is made with the offered sample count nearest to the request fitted
// to video memory at the desktop's size (the largest the window can become); without either, it is
// made without multisampling. Answers the sample count asked for; what the window got comes from
// its context (CreateWindowGraphicsContext). Headless contexts need nothing of the window.
int PrepareOpenGLWindowFormat(int requestedSamples);
// Makes the context current for GL calls; when the device exists it leaves the old context clean
// first and forgets its state cache afterwards. False when the context could not be made current.
bool ActivateGraphicsContext(GraphicsContextHandle handle);
bool ActivateMasterGraphicsContext();
// False when there is no current context.
bool ActivateCurrentGraphicsContext();

// Destroys a window context (not the master) and sets the handle to null; the master becomes
// current when it was the current one.
void DestroyGraphicsContext(GraphicsContextHandle& handle);
// Back to the master alone: finishes and destroys the current window context. Nothing when the
// master is current.
void ReleaseWindowGraphicsContext();
void DestroyMasterGraphicsContext();

// Shows the context's back buffer. 0, or the platform's error code when that failed.
int PresentGraphicsContext(GraphicsContextHandle handle);

// What the OpenGL caps and entry points need of the platform; a master must exist (and, for
// GetGraphicsContextProcAddress, a context must be current).
// The proc-address function of the live back-end; null for an unknown name or without a master.
void* GetGraphicsContextProcAddress(const char* name);
// The platform's extension string (EGL's, or the window system's that SDL uses); null when none.
const char* GetGraphicsContextExtensionString();
// Whether formats can be listed with their sample counts (the nearest-samples choice works).
bool HasGraphicsContextSampleQuery();
// Whether some offered format is multisampled.
bool HasGraphicsContextMultisampleFormats();
// Whether the swap interval can be set.
bool HasGraphicsContextSwapControl();
// The video memory in megabytes that the window system's renderer query (GLX_MESA_query_renderer
// on X11) reports for the current context; 0 when there is no such query or it does not know
// (Mesa's EGL has none).
int GetGraphicsContextRendererVideoMemoryMB();

// Where the "GLContext:"/"GL:" creation failures go besides the console: the player installs its
// fatal-error detail collector. Null (the start) means the console only.
typedef void (*GraphicsContextErrorDetailSink)(const char* line);
void SetGraphicsContextErrorDetailSink(GraphicsContextErrorDetailSink sink);

// The window layer calls this before destroying a window, so that a later window at the same
// address is given a pixel format of its own.
void ForgetGraphicsContextWindow(NativeWindow* window);
