// 100,000 synthetic window-system events (key presses and releases, pointer motion, the wheel)
// pushed into SDL's queue and taken all the way to the input manager: the window layer's message
// queue and event table, the game window's input handling and GUI events, and the raw-input
// back-end's frame update; against the floor of pushing the same events and dropping them.
// Events go in batches of 1,000, one frame each, as SDL's queue holds at most 65,535.

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "PlatformDependent/InputBackends/RawInputBackend.h"
#include "PlatformDependent/NativeWindow/NativeMessageQueue.h"
#include "PlatformDependent/NativeWindow/NativeVideo.h"
#include "PlatformDependent/NativeWindow/NativeWindow.h"
#include "PlatformDependent/NativeWindow/NativeWindowClass.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/GUIEventDispatcher.h"
#include "Runtime/Input/GUIInputEvent.h"
#include "Runtime/Input/InputBackend.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/InputMessages.h"
#include "Runtime/Input/VirtualKeyCodes.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
// Sends the same prepared batch through the input path 100 times per iteration, or pushes it and
// throws it away. StartOnce makes the window, the input manager, the back-end and the batch on
// first use, and both benchmarks share them. On the full path, dispatching hands each window
// message to InputProcedure, which feeds the input handling and the GUI event queue; the
// back-end's update then closes the frame. Both benchmarks skip with an error when start-up did
// not get as far as a working back-end.
const int kEventCount = 100000;
const int kBatch = 1000;
const char kClassName[] = "QuarnBenchInput";

// The GUI queue is offered every message, even one the input handling has taken; only the default
// procedure depends on the handled flag.
WindowResult InputProcedure(NativeWindow* window, uint32_t message, WindowWParam wParam, WindowLParam lParam)
{
    bool handled = false;
    const WindowResult result = ProcessInputMessage(window, message, wParam, lParam, handled);
    QueueGUIInputEventFromMessage(window, message, wParam, lParam);
    return handled ? result : DefaultWindowProcedure(window, message, wParam, lParam);
}

struct Setup
{
    NativeWindow* window = nullptr;
    InputManager* input = nullptr;
    InputBackend* backend = nullptr;
    std::vector<SDL_Event> events;
};

// The events of one batch, a repeating mix: a key pressed and released, two motions, a notch.
std::vector<SDL_Event> MakeBatch(uint32_t windowID)
{
    std::vector<SDL_Event> events;
    for (int i = 0; events.size() < static_cast<size_t>(kBatch); ++i)
    {
        // Zeroing leaves the fields not set below at neutral values, such as no key repeat and the
        // normal wheel direction.
        SDL_Event event = {};
        switch (i % 5)
        {
        case 0:
        case 1:
            event.type = i % 5 == 0 ? SDL_KEYDOWN : SDL_KEYUP;
            event.key.windowID = windowID;
            event.key.state = i % 5 == 0 ? SDL_PRESSED : SDL_RELEASED;
            // A press and its release share i / 5, hence the same key: i = 10 and 11 both give C.
            // No key stays down at the end of a batch, whose 1,000 events are 200 whole rounds of
            // five.
            event.key.keysym.scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_A + (i / 5) % 26);
            event.key.keysym.sym = SDLK_a + (i / 5) % 26;
            break;
        case 2:
        case 3:
            event.type = SDL_MOUSEMOTION;
            event.motion.windowID = windowID;
            event.motion.x = 10 + i % 100;
            event.motion.y = 20 + i % 50;
            // Relative motion is set independently of x and y: each round's two motions cancel
            // sideways and add 2 downwards, 400 over a batch.
            event.motion.xrel = i % 5 == 2 ? 1 : -1;
            event.motion.yrel = 1;
            break;
        default:
            event.type = SDL_MOUSEWHEEL;
            event.wheel.windowID = windowID;
            event.wheel.y = 1;
            event.wheel.preciseY = 1.0f;
            break;
        }
        events.push_back(event);
    }
    return events;
}

// The Setup is stored before anything can fail, so a failed start is not tried again; later calls
// return it with a null backend, which is what callers must test.
Setup& StartOnce()
{
    static Setup* s_Setup = nullptr;
    if (s_Setup != nullptr)
        return *s_Setup;
    s_Setup = new Setup();
    // The final 1 overrides a driver already set in the environment. This has to precede the start
    // of video.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    SetCurrentThreadAsMainThread();
    Object::RegisterClassLifecycleCallbacks(ClassID::InputManager, &InputManager::RegisterClass, nullptr, nullptr);
    Object::BuildClassRegistry();
    s_Setup->input = static_cast<InputManager*>(CreateObjectOfClass(ClassID::InputManager));
    GetGameManagerTable().managers[kInputManagerSlot] = s_Setup->input;
    BuildKeyCodeTable();
    if (!StartNativeVideo(kClassName) || RegisterNativeWindowClass(kClassName, &InputProcedure, 0) == 0)
        return *s_Setup;
    s_Setup->window = NativeWindow::Create(kClassName, "Bench", WS_CAPTION, 320, 240);
    // Owned locally until it has initialised, so an early return destroys it and leaves the
    // Setup's pointer null.
    std::unique_ptr<InputBackend> backend(new RawInputBackend());
    if (s_Setup->window == nullptr || !backend->Initialize(s_Setup->window))
        return *s_Setup;
    // The plain pointer is taken before ownership moves away on the next line; afterwards the
    // local pointer is empty.
    s_Setup->backend = backend.get();
    SetInputBackend(std::move(backend));
    s_Setup->backend->SetActive(true);
    // Made last because each event carries the window's ID.
    s_Setup->events = MakeBatch(s_Setup->window->GetID());
    return *s_Setup;
}

void PushBatch(std::vector<SDL_Event>& events)
{
    // SDL copies each event into its queue, so one vector serves all batches. It is not const
    // because SDL_PushEvent takes a pointer to a modifiable event and stamps the time into it.
    for (SDL_Event& event : events)
        SDL_PushEvent(&event);
}

void BM_EventsToInputManager(benchmark::State& state)
{
    Setup& setup = StartOnce();
    if (setup.backend == nullptr)
    {
        state.SkipWithError("no window system");
        return;
    }
    for (auto _ : state)
    {
        for (int pushed = 0; pushed < kEventCount; pushed += kBatch)
        {
            PushBatch(setup.events);
            NativeMessage message;
            // Drains the queue before the frame update, so the update follows the whole batch and
            // nothing is left to mix with the next one.
            while (PeekNativeMessage(message))
                DispatchNativeMessage(message);
            setup.backend->Update(false);
            // Drops the GUI events that InputProcedure queued, so they do not mount up across the
            // 100 batches.
            GetGUIEventDispatcher().Clear();
            setup.input->SetInputString("");
        }
        benchmark::DoNotOptimize(setup.input->GetMouseDelta());
    }
    // Counts events, not frames, in both benchmarks, so their rates compare directly.
    state.SetItemsProcessed(state.iterations() * kEventCount);
}
BENCHMARK(BM_EventsToInputManager)->Unit(benchmark::kMillisecond);

void BM_EventsPumpedAndDropped(benchmark::State& state)
{
    Setup& setup = StartOnce();
    if (setup.backend == nullptr)
    {
        state.SkipWithError("no window system");
        return;
    }
    for (auto _ : state)
    {
        for (int pushed = 0; pushed < kEventCount; pushed += kBatch)
        {
            PushBatch(setup.events);
            SDL_PumpEvents();
            // The range spans all event types, so the queue is emptied and no batch adds to the
            // next.
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        }
    }
    state.SetItemsProcessed(state.iterations() * kEventCount);
}
BENCHMARK(BM_EventsPumpedAndDropped)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
