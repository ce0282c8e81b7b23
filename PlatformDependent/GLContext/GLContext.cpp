/*
 * Runs the life of the OpenGL contexts on top of a platform object, SDL or EGL, which does the
 * real window-system work. Making the master opens that platform and destroying the master closes
 * it, so window contexts can exist only in between. A window context takes its pixel format from a
 * per-window memory or a fresh choice, is made and bound, and then reports the sample count OpenGL
 * gives. One state object holds the platform, the handles, the remembered formats and the loaded
 * GL pointers. Its current handle is bookkeeping: binding happens in the platform's MakeCurrent,
 * so callers keep the two in step.
 */
#include "PlatformDependent/GLContext/GLContext.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "PlatformDependent/GLContext/GLContextPlatform.h"
#include "PlatformDependent/GLContext/GLPixelFormat.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSelection.h"
#include "Runtime/GfxDevice/GfxDeviceUtility.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The format a window got first, which it keeps for life.
struct WindowFormat
{
    // -1 means no format yet; SetupPixelFormat stores an entry only after a choice of 0 or more.
    int format = -1;
    // First the count of the chosen format, then overwritten with what OpenGL reports once a
    // context exists.
    int samples = 0;
};

// The few GL calls the context layer makes itself, on whichever context is current.
struct ContextGLCalls
{
    // These stay null until GL() loads them through the platform, and any of them may remain null,
    // so callers test a pointer before using it.
    decltype(&::glFinish) finish = nullptr;
    decltype(&::glEnable) enable = nullptr;
    decltype(&::glGetIntegerv) getIntegerv = nullptr;
    PFNGLBINDBUFFERARBPROC bindBuffer = nullptr;
};

// Handles are plain pointers without ownership. The records behind them are allocated when a
// context is created and freed through FreeRecord, so a copied handle dangles once its context is
// destroyed.
struct GLContextState
{
    // Read when a platform is opened; changing it while a master lives has no effect on that
    // master.
    GraphicsContextBackend requestedBackend = kGraphicsContextBackendAutomatic;
    // Set from OpenPlatform until ClosePlatform. Most functions test it for null because they may
    // be called without a master.
    std::unique_ptr<GLContextPlatform> platform;
    GraphicsContextHandle master;
    GraphicsContextHandle current;
    std::set<GraphicsContextHandle> contexts;
    // Entries outlive the contexts: destroying a window's context keeps its format, and only
    // ForgetGraphicsContextWindow or the end of the master removes it.
    std::map<NativeWindow*, WindowFormat> formattedWindows;
    std::string className = "QuarnMasterCtxClass";
    GraphicsContextErrorDetailSink errorDetailSink = nullptr;
    ContextGLCalls gl;
};

// Made on first use, so nothing runs before main.
GLContextState& State()
{
    static GLContextState state;
    return state;
}

// Gives pointers the type that the %lx conversions in the messages expect; a null pointer prints
// as 0.
unsigned long HandleNumber(const void* pointer)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pointer));
}

// Must be called before ClosePlatform, which drops the platform object together with its error
// text.
std::string PlatformError()
{
    GLContextPlatform* platform = State().platform.get();
    return platform != nullptr ? platform->ErrorText() : std::string("no OpenGL platform");
}

// A creation failure: to the console, and to the fatal-error details when the player collects them
// (the collector prints the line itself).
void LogContextErrorDetail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogContextErrorDetail(const char* format, ...)
{
    // Longer messages are cut to 2047 characters and a terminator. The buffer lives on the stack,
    // so a sink that keeps the line has to copy it. The sink gets it without a newline, which only
    // the console branch adds.
    char line[2048];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    if (State().errorDetailSink != nullptr)
        State().errorDetailSink(line);
    else
        PrintToConsole("%s\n", line);
}

// Loads the pointers on the first call after a platform opens. A null finish serves as the sign
// that nothing is loaded, so if glFinish was not found, every later call tries all four again.
const ContextGLCalls& GL()
{
    GLContextState& state = State();
    if (state.gl.finish == nullptr && state.platform != nullptr)
    {
        GLContextPlatform& platform = *state.platform;
        state.gl.finish = reinterpret_cast<decltype(state.gl.finish)>(platform.GetProcAddress("glFinish"));
        state.gl.enable = reinterpret_cast<decltype(state.gl.enable)>(platform.GetProcAddress("glEnable"));
        state.gl.getIntegerv =
            reinterpret_cast<decltype(state.gl.getIntegerv)>(platform.GetProcAddress("glGetIntegerv"));
        state.gl.bindBuffer = reinterpret_cast<PFNGLBINDBUFFERARBPROC>(platform.GetProcAddress("glBindBufferARB"));
    }
    return state.gl;
}

// An explicit request is taken as it is; only the automatic one looks at the display situation.
// The answer is therefore SDL or EGL for a request of either or automatic.
GraphicsContextBackend ResolveBackend(GraphicsContextBackend requested)
{
    if (requested != kGraphicsContextBackendAutomatic)
        return requested;
    return ShouldUseHeadlessGLContexts() ? kGraphicsContextBackendEGL : kGraphicsContextBackendSDL;
}

// Opens the platform for a new master. The automatic choice falls back to EGL when SDL cannot
// reach a display.
bool OpenPlatform()
{
    GLContextState& state = State();
    const GraphicsContextBackend backend = ResolveBackend(state.requestedBackend);
    state.platform.reset(backend == kGraphicsContextBackendSDL ? CreateGLContextPlatformSDL()
                                                               : CreateGLContextPlatformEGL());
    // Pointers obtained from an earlier platform must not be called on this one; clearing them
    // makes GL() load them again.
    state.gl = ContextGLCalls();
    if (state.platform->Open())
        return true;
    // Only the automatic choice may switch to EGL; a caller who asked for SDL gets the failure.
    if (backend == kGraphicsContextBackendSDL && state.requestedBackend == kGraphicsContextBackendAutomatic)
    {
        // The fallback is kept apart until it opens. If it fails too, the state still holds the
        // SDL platform, and the logged error text is SDL's.
        std::unique_ptr<GLContextPlatform> fallback(CreateGLContextPlatformEGL());
        if (fallback->Open())
        {
            state.platform = std::move(fallback);
            return true;
        }
    }
    return false;
}

// Also works after a failed open or with no platform at all. The GL pointers are cleared with the
// platform they were loaded from.
void ClosePlatform()
{
    GLContextState& state = State();
    if (state.platform != nullptr)
        state.platform->Close();
    state.platform.reset();
    state.gl = ContextGLCalls();
}

// Chooses and sets the pixel format of a drawable. `window` null (the hidden window, a headless
// window) is never remembered.
bool SetupPixelFormat(GraphicsContextRecord& record, int width, int height, NativeWindow* window, bool doubleBuffered,
                      bool forceSystemChooser, int requestedSamples, int& outActualSamples)
{
    GLContextState& state = State();
    GLContextPlatform& platform = *state.platform;
    if (window != nullptr)
    {
        // The lookup comes before any choice, so a new request is ignored for a known window: one
        // that first got 4 samples and now asks for 8 keeps its format and reports 4.
        std::map<NativeWindow*, WindowFormat>::const_iterator known = state.formattedWindows.find(window);
        if (known != state.formattedWindows.end())
        {
            // The window's format cannot change; what it has is what the new context gets, and
            // its real sample count is what the caller is told.
            record.format = known->second.format;
            outActualSamples = known->second.samples;
            return true;
        }
    }

    outActualSamples = 0;
    // -1 stands for no choice and is the failure tested below. The fixed-window branch uses 0
    // merely to pass that test, and its sample count stays 0 until the context can be asked.
    int chosen = -1;
    std::vector<int> offeredSamples;
    if (window != nullptr && platform.WindowFormatIsFixed())
    {
        // Chosen when the window was made (PrepareOpenGLWindowFormat); its samples are read from
        // the context.
        chosen = 0;
    }
    else if (!forceSystemChooser && gGraphicsCaps.gl.hasWGLPixelFormat &&
        platform.ListFormats(doubleBuffered, offeredSamples) && !offeredSamples.empty())
    {
        // The request is first limited by the drawable's size and video memory, and the nearest
        // match is then sought for the limited count, not for the original request.
        const int target = LimitAntialiasingToVideoMemory(width, height, 4, 4, 4, requestedSamples);
        chosen = ChooseNearestSampleFormat(offeredSamples, target);
        // The choice is an index into the offered list, not a sample count. With offers of 0, 2
        // and 4, a choice of 2 reports 4 samples and stores 2 as the format.
        outActualSamples = offeredSamples[chosen];
    }
    else
    {
        // This route reports 0 samples, because the chooser is told nothing about anti-aliasing
        // and returns no count.
        chosen = platform.SystemChooseFormat(doubleBuffered);
    }

    // A failed choice returns before anything is remembered, so the next context for the window
    // chooses afresh.
    if (chosen < 0)
    {
        LogContextErrorDetail("GL: failed to choose pixel format for dc %lx", HandleNumber(record.drawable));
        return false;
    }
    record.format = chosen;
    if (window != nullptr)
    {
        WindowFormat& remembered = state.formattedWindows[window];
        remembered.format = chosen;
        remembered.samples = outActualSamples;
    }
    return true;
}

// Frees only the memory. The context and drawable must have been given back to the platform
// beforehand, since the record holds what is needed to do that.
void FreeRecord(GraphicsContextRecord* record)
{
    *record = GraphicsContextRecord();
    delete record;
}
} // namespace

void SetGraphicsContextBackend(GraphicsContextBackend backend)
{
    State().requestedBackend = backend;
}

GraphicsContextBackend GetGraphicsContextBackend()
{
    // Asks the live platform rather than the request, because after a fallback the automatic
    // choice runs on EGL although it resolved to SDL.
    const GLContextState& state = State();
    if (state.platform != nullptr)
        return state.platform->GetBackend();
    return ResolveBackend(state.requestedBackend);
}

void SetMasterContextClassName(const char* name)
{
    // Null is stored as an empty name. The name is read both when the hidden drawable is made and
    // when it is destroyed, so it should stay the same while a master lives.
    State().className = name != nullptr ? name : "";
}

const char* GetMasterContextClassName()
{
    // The pointer belongs to the stored string and may become invalid at the next
    // SetMasterContextClassName.
    return State().className.c_str();
}

GraphicsContextHandle GetMasterGraphicsContext()
{
    return State().master;
}

void SetMasterGraphicsContext(GraphicsContextHandle handle)
{
    // Replaces the stored handle and nothing else: the old master is not destroyed and the set of
    // contexts does not change.
    State().master = handle;
}

GraphicsContextHandle GetCurrentGraphicsContext()
{
    return State().current;
}

void SetCurrentGraphicsContext(GraphicsContextHandle handle)
{
    // Binds nothing; ActivateCurrentGraphicsContext makes the stored context current for GL calls.
    State().current = handle;
}

const std::set<GraphicsContextHandle>& GetGLContexts()
{
    // This is the live set, not a copy. A loop that creates or destroys contexts must run over a
    // copy, as DestroyMasterGraphicsContext does.
    return State().contexts;
}

bool CreateMasterGraphicsContext()
{
    GLContextState& state = State();
    // One master per device: a second factory run after a failed one finds none; a live master
    // is kept rather than leaked.
    if (state.master.IsValid())
        return true;

    if (!OpenPlatform())
    {
        // The text is fetched before the platform is closed, since it comes from the platform
        // object.
        LogContextErrorDetail("GLContext: failed to register master context class: %s", PlatformError().c_str());
        ClosePlatform();
        return false;
    }
    GLContextPlatform& platform = *state.platform;
    platform.MakeCurrent(nullptr);

    GraphicsContextRecord* record = new GraphicsContextRecord();
    // A failure here or in the pixel format is logged without stopping; whether a context can be
    // made decides the result.
    if (!platform.CreateHiddenDrawable(*record, state.className.c_str()))
        LogContextErrorDetail("GLContext: failed to create offscreen window: %s", platform.ErrorText().c_str());

    int samples = 0;
    // No window, single-buffered, with the system chooser forced: the 32 by 32 size and the
    // request for 0 samples go unused on this path, and nothing is remembered.
    if (!SetupPixelFormat(*record, 32, 32, nullptr, false, true, 0, samples))
        LogContextErrorDetail("GLContext warn: failed to setup offscreen pixel format: %s",
                              platform.ErrorText().c_str());

    record->context = platform.CreateContext(*record, nullptr);
    if (record->context == nullptr)
    {
        LogContextErrorDetail("GLContext: failed to create offsceen context: %s", platform.ErrorText().c_str());
        // Undone in reverse order: the drawable needs the open platform and the record, so it goes
        // first. Closing the platform lets a later attempt start from nothing.
        platform.DestroyHiddenDrawable(*record, state.className.c_str());
        FreeRecord(record);
        ClosePlatform();
        return false;
    }

    const GraphicsContextHandle handle(record);
    state.master = handle;
    // The master is recorded as current but not bound here; a caller must activate it before
    // making GL calls.
    state.current = handle;
    state.contexts.insert(handle);
    return true;
}

GraphicsContextHandle CreateWindowGraphicsContext(NativeWindow* window, int width, int height, int requestedSamples,
                                                  int* outActualSamples)
{
    GLContextState& state = State();
    // Set at once so that each early failure return leaves 0 with the caller.
    if (outActualSamples != nullptr)
        *outActualSamples = 0;
    // Without a master there is nothing to share with, nor a platform to ask.
    if (!state.master.IsValid() || state.platform == nullptr)
    {
        LogContextErrorDetail("GLContext: failed to create context for %lx: %s", HandleNumber(window),
                              "no master context");
        return GraphicsContextHandle();
    }
    GLContextPlatform& platform = *state.platform;

    // Built on the stack, so the failure paths have no memory to free; a heap copy is made once
    // the context works.
    GraphicsContextRecord record;
    record.window = window;
    if (!platform.GetWindowDrawable(record, window))
    {
        LogContextErrorDetail("GLContext: failed to get DC for %lx: %s", HandleNumber(window),
                              platform.ErrorText().c_str());
        return GraphicsContextHandle();
    }

    int formatSamples = 0;
    // Double-buffered and with the listed formats allowed, unlike the master. For a window seen
    // before, this just returns the remembered format.
    if (!SetupPixelFormat(record, width, height, window, true, false, requestedSamples, formatSamples))
    {
        LogContextErrorDetail("GLContext: failed to setup pixel format for window %lx: %s", HandleNumber(window),
                              platform.ErrorText().c_str());
        platform.ReleaseWindowDrawable(record);
        return GraphicsContextHandle();
    }
    // EGL's drawable is a pbuffer, which needs the format first.
    if (!platform.MakeWindowDrawable(record, width, height))
    {
        LogContextErrorDetail("GLContext: failed to get DC for %lx: %s", HandleNumber(window),
                              platform.ErrorText().c_str());
        return GraphicsContextHandle();
    }

    // Sharing is decided when the context is made: EGL and SDL take the context to share with then.
    const bool share = !gGraphicsCaps.gl.noFullscreenToggle;
    // The master's record is read here, so the master must be alive. With sharing off, null is
    // passed and the context cannot see the master's textures or buffers.
    record.context = platform.CreateContext(record, share ? state.master.GetRecord()->context : nullptr);
    if (record.context == nullptr)
    {
        if (share)
            LogContextErrorDetail("GLContext: failed to share context %lx: %s", HandleNumber(record.context),
                                  platform.ErrorText().c_str());
        else
            LogContextErrorDetail("GLContext: failed to create context for %lx: %s", HandleNumber(window),
                                  platform.ErrorText().c_str());
        platform.ReleaseWindowDrawable(record);
        return GraphicsContextHandle();
    }
    if (!platform.MakeCurrent(&record))
    {
        LogContextErrorDetail("GLContext: failed to activate context %lx: %s", HandleNumber(record.context),
                              platform.ErrorText().c_str());
        // The context is deleted before its drawable is released, the same order as in
        // DestroyGraphicsContext.
        platform.DeleteContext(record.context);
        platform.ReleaseWindowDrawable(record);
        return GraphicsContextHandle();
    }

    // The swap interval belongs to the current context, so it can be set only after the new one is
    // bound. Without quality settings, vertical sync is off.
    if (gGraphicsCaps.gl.hasWGLSwapControl)
    {
        const QualitySettings* quality = GetQualitySettings();
        const bool syncToVBL = quality != nullptr && quality->GetCurrent().syncToVBL;
        platform.SetSwapInterval(syncToVBL ? 1 : 0);
    }

    // From here on the record is on the heap and the handle refers to it. DestroyGraphicsContext
    // is what frees it.
    const GraphicsContextHandle handle(new GraphicsContextRecord(record));
    // Binds through the normal route, so that an existing device drops cached state that does not
    // describe the new context.
    ActivateGraphicsContext(handle);
    state.current = handle;

    // What the frame buffer has is what the caller is told: the chosen format's count where formats
    // are listed, the window's own where it was fixed when the window was made.
    const ContextGLCalls& gl = GL();
    // A count of 0 from a system-chosen format is not checked against OpenGL. A fixed window is
    // asked in spite of its 0, as that was a placeholder.
    if ((formatSamples != 0 || platform.WindowFormatIsFixed()) && gl.getIntegerv != nullptr)
    {
        GLint samples = 0;
        gl.getIntegerv(GL_SAMPLES_ARB, &samples);
        // OpenGL's answer replaces the format's count: if the format promised 4 and the frame
        // buffer has 2, then 2 is reported and remembered. A negative or zero answer means no
        // multisampling.
        formatSamples = samples > 0 ? samples : 0;
        if (formatSamples != 0 && gl.enable != nullptr)
            gl.enable(GL_MULTISAMPLE_ARB);
        if (window != nullptr)
            state.formattedWindows[window].samples = formatSamples;
    }
    if (outActualSamples != nullptr)
        *outActualSamples = formatSamples;

    // A new record's address should not be in the set; finding it there means an earlier record
    // was freed without being removed. This is reported, and creation goes on.
    if (state.contexts.count(handle) != 0)
        ErrorString("GetGLContexts().count(*ctx)");
    state.contexts.insert(handle);
    return handle;
}

bool ActivateGraphicsContext(GraphicsContextHandle handle)
{
    GLContextState& state = State();
    if (!handle.IsValid() || state.platform == nullptr)
        return false;

    // Asked once, so that the clean-up before the switch and the invalidation after it go
    // together. While the device does not exist yet, this is a plain bind.
    const bool deviceExists = IsGfxDeviceCreated();
    if (deviceExists)
    {
        // Leave the old context clean: a context made current later must not find texture units,
        // programs or buffers bound that the device's cache no longer knows about.
        GfxDevice& device = GetGfxDevice();
        for (int unit = 0; unit < gGraphicsCaps.maxTexUnits; ++unit)
            device.DisableTextureUnit(unit);
        device.SetShaders(nullptr, nullptr, nullptr);
        const ContextGLCalls& gl = GL();
        // The bindings are reset directly through GL, and only where the caps report buffer
        // objects and the entry point was found.
        if (gGraphicsCaps.gl.hasVBO && gl.bindBuffer != nullptr)
        {
            gl.bindBuffer(GL_ARRAY_BUFFER_ARB, 0);
            gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        }
    }

    bool succeeded = true;
    if (!state.platform->MakeCurrent(handle.GetRecord()))
    {
        PrintToConsole("GLContext: failed to activate %lx: %s\n", HandleNumber(handle.GetRecord()->context),
                       state.platform->ErrorText().c_str());
        // A failed bind does not return at once: the device was already unbound above, so its
        // cache must still be invalidated below.
        succeeded = false;
    }

    if (deviceExists)
        GetGfxDevice().InvalidateState();
    return succeeded;
}

bool ActivateMasterGraphicsContext()
{
    // Leaves the current handle alone, so after this the bound context and the recorded one can
    // differ until the caller updates it.
    const GraphicsContextHandle master = State().master;
    if (!master.IsValid())
    {
        // There is nothing to activate; making a missing context current would touch freed or
        // null memory.
        ErrorString("!ctx.IsValid()");
        return false;
    }
    return ActivateGraphicsContext(master);
}

bool ActivateCurrentGraphicsContext()
{
    // Having no current context is an ordinary answer here and is not logged, unlike a missing
    // master.
    const GraphicsContextHandle current = State().current;
    if (!current.IsValid())
        return false;
    return ActivateGraphicsContext(current);
}

void DestroyGraphicsContext(GraphicsContextHandle& handle)
{
    GLContextState& state = State();
    if (!handle.IsValid())
        return;
    if (state.master == handle)
    {
        // The master goes only through DestroyMasterGraphicsContext, which also takes down its
        // hidden window; destroying it here would leave the master handle pointing at freed memory.
        ErrorString("GetMasterGraphicsContext () == contextHandle");
        return;
    }
    // Only the handle moves to the master; nothing is bound. A caller that goes on rendering has
    // to activate the master itself, as ReleaseWindowGraphicsContext does beforehand.
    if (state.current == handle)
        state.current = state.master;
    // Removed while the handle still holds the record's address, which is the key of the set.
    state.contexts.erase(handle);

    GraphicsContextRecord* record = handle.GetRecord();
    if (state.platform != nullptr)
    {
        state.platform->DeleteContext(record->context);
        state.platform->ReleaseWindowDrawable(*record);
    }
    FreeRecord(record);
    // Clears the caller's handle alone; other copies still point at the freed record.
    handle = GraphicsContextHandle();
}

void ReleaseWindowGraphicsContext()
{
    GLContextState& state = State();
    // Also covers the time before any master exists, when both handles are null and therefore
    // equal.
    if (state.current == state.master)
        return;
    if (state.current.IsValid())
    {
        const ContextGLCalls& gl = GL();
        // Waits until the commands already given to the window context are done, before that
        // context is destroyed.
        if (gl.finish != nullptr)
            gl.finish();
        // The master is bound first, so that the window context is no longer the bound one when it
        // is deleted.
        ActivateMasterGraphicsContext();
        // A copy is needed because DestroyGraphicsContext takes a reference and sets the current
        // handle to the master midway. Passed directly, the handle would turn into the master's
        // and the wrong record would be freed.
        GraphicsContextHandle old = state.current;
        DestroyGraphicsContext(old);
    }
    // Matters when the current handle was null while a master exists; after a destroy it already
    // equals the master.
    state.current = state.master;
}

void DestroyMasterGraphicsContext()
{
    GLContextState& state = State();
    if (!state.master.IsValid())
        return;
    // Window contexts share the master's objects and cannot outlive it: take them down first
    // rather than leak them with a dangling current handle.
    std::set<GraphicsContextHandle> windowContexts = state.contexts;
    // The loop runs over a copy because each destroy erases from the real set. The master is taken
    // out since DestroyGraphicsContext refuses it.
    windowContexts.erase(state.master);
    for (GraphicsContextHandle handle : windowContexts)
        DestroyGraphicsContext(handle);

    GraphicsContextRecord* record = state.master.GetRecord();
    state.contexts.erase(state.master);
    GLContextPlatform& platform = *state.platform;
    // Unbinds whatever is current, so that the master is not deleted while in use.
    platform.MakeCurrent(nullptr);
    platform.DeleteContext(record->context);
    platform.DestroyHiddenDrawable(*record, state.className.c_str());
    FreeRecord(record);
    state.master = GraphicsContextHandle();
    // Both handles are cleared, which lets CreateMasterGraphicsContext build a new master instead
    // of returning early.
    state.current = GraphicsContextHandle();
    // The formats were chosen on the platform that closes next, so surviving windows choose again
    // under a new master.
    state.formattedWindows.clear();
    ClosePlatform();
}

int PresentGraphicsContext(GraphicsContextHandle handle)
{
    GLContextState& state = State();
    // An invalid handle or a closed platform also answers 0, so 0 alone does not prove that a
    // frame was shown.
    if (!handle.IsValid() || state.platform == nullptr)
        return 0;
    return state.platform->SwapBuffers(*handle.GetRecord());
}

void* GetGraphicsContextProcAddress(const char* name)
{
    GLContextState& state = State();
    if (state.platform == nullptr || name == nullptr)
        return nullptr;
    return state.platform->GetProcAddress(name);
}

const char* GetGraphicsContextExtensionString()
{
    GLContextState& state = State();
    return state.platform != nullptr ? state.platform->GetExtensionString() : nullptr;
}

bool HasGraphicsContextSampleQuery()
{
    GLContextState& state = State();
    return state.platform != nullptr && state.platform->HasSampleQuery();
}

// Whether any double-buffered format of the list has samples.
bool HasGraphicsContextMultisampleFormats()
{
    GLContextState& state = State();
    std::vector<int> samples;
    // A platform that cannot list its formats counts as having none with samples.
    if (state.platform == nullptr || !state.platform->ListFormats(true, samples))
        return false;
    // Counts of 0, 0 and 4 answer true at the third; a list of zeros, or an empty one, answers
    // false.
    for (int count : samples)
        if (count > 0)
            return true;
    return false;
}

bool HasGraphicsContextSwapControl()
{
    GLContextState& state = State();
    return state.platform != nullptr && state.platform->HasSwapControl();
}

int GetGraphicsContextRendererVideoMemoryMB()
{
    GLContextState& state = State();
    return state.platform != nullptr ? state.platform->QueryRendererVideoMemoryMB() : 0;
}

void SetGraphicsContextErrorDetailSink(GraphicsContextErrorDetailSink sink)
{
    // Replaces the previous sink at once. While one is set, creation failures go to it instead of
    // being printed here.
    State().errorDetailSink = sink;
}

void ForgetGraphicsContextWindow(NativeWindow* window)
{
    // Does nothing for a window without an entry, such as one that never got a context. Its
    // contexts are left alone and must be destroyed separately.
    State().formattedWindows.erase(window);
}
