/*
 * Turns SDL events into window messages and delivers them to their windows. Peeking and getting
 * first hand out messages already translated and take another SDL event only when none are left,
 * so the messages of one event stay together and in order. Quit and close requests travel through
 * SDL's queue too, and so arrive behind the input already waiting there. Dispatching finds the
 * window by its ID, updates its input-method text and then sends the message. The shared state has
 * no lock.
 */
#include "PlatformDependent/NativeWindow/NativeMessageQueue.h"

#include <SDL2/SDL.h>

#include <deque>
#include <vector>

#include "PlatformDependent/NativeWindow/NativeMouseCapture.h"
#include "PlatformDependent/NativeWindow/NativeWindow.h"
#include "PlatformDependent/NativeWindow/SDLEventTranslation.h"

namespace
{
// The player's own events in the window system's queue, so that its waits wake for them.
enum PlayerEventCode
{
    kPlayerEventQuit = 1,
    kPlayerEventClose = 2,
};

struct QueueState
{
    // One event can make several messages; they wait here in order.
    std::deque<NativeMessage> translated;
    // Carried from one event to the next; only ForgetNativeMessages resets it.
    EventTranslationState translation;
    std::vector<TranslatedMessage> scratch;
};

QueueState& State()
{
    // Never freed, so the state stays usable while static objects are destroyed at exit.
    static QueueState* s_State = new QueueState();
    return *s_State;
}

uint32_t PlayerEventType()
{
    // Registered once for the process; SDL keeps user event types across video restarts.
    static uint32_t s_Type = SDL_RegisterEvents(1);
    return s_Type;
}

void Push(uint32_t windowID, uint32_t message, WindowWParam wParam, WindowLParam lParam)
{
    NativeMessage native;
    native.windowID = windowID;
    native.message = message;
    native.wParam = wParam;
    native.lParam = lParam;
    State().translated.push_back(native);
}

void TakeEvent(const SDL_Event& event)
{
    QueueState& state = State();
    if (event.type == PlayerEventType())
    {
        // The exit code travels as the pointer's value: 3 is stored in data1 as address 3 and
        // becomes wParam 3 here, with nothing to free. Quit belongs to no window, hence ID 0.
        if (event.user.code == kPlayerEventQuit)
            Push(0, WM_QUIT, static_cast<WindowWParam>(reinterpret_cast<intptr_t>(event.user.data1)), 0);
        else if (event.user.code == kPlayerEventClose)
            Push(event.user.windowID, WM_CLOSE, 0, 0);
        return;
    }
    EventInputSnapshot input;
    // The modifiers and buttons are those SDL holds when the event is taken out, not values
    // recorded with the event.
    input.keyModifiers = static_cast<uint16_t>(SDL_GetModState());
    input.mouseButtons = SDL_GetMouseState(nullptr, nullptr);
    input.captureWindowID = GetNativeMouseCaptureWindowID();
    // The vector is reused for its storage; entries left from the previous event could otherwise
    // be queued a second time.
    state.scratch.clear();
    TranslateSDLEvent(event, input, state.translation, state.scratch);
    for (TranslatedMessage& translated : state.scratch)
    {
        // Done during translation rather than on dispatch, so the next event's snapshot is taken
        // after the capture was forgotten.
        if (translated.message == WM_CAPTURECHANGED)
            ForgetNativeMouseCapture();
        NativeMessage native;
        native.windowID = translated.windowID;
        native.message = translated.message;
        native.wParam = translated.wParam;
        native.lParam = translated.lParam;
        native.text.swap(translated.text);
        state.translated.push_back(std::move(native));
    }
}

bool PopTranslated(NativeMessage& message)
{
    QueueState& state = State();
    if (state.translated.empty())
        return false;
    // Moved out before the pop, which destroys the front element.
    message = std::move(state.translated.front());
    state.translated.pop_front();
    return true;
}

void PushPlayerEvent(PlayerEventCode code, uint32_t windowID, intptr_t value)
{
    SDL_Event event = {};
    event.type = PlayerEventType();
    event.user.code = code;
    event.user.windowID = windowID;
    event.user.data1 = reinterpret_cast<void*>(value);
    // SDL copies the event, so a local one is enough.
    SDL_PushEvent(&event);
}
} // namespace

bool PeekNativeMessage(NativeMessage& message)
{
    // Loops because an event may translate to no message at all. When one makes two, the first is
    // returned now and the second by the next call, without asking SDL.
    while (State().translated.empty())
    {
        SDL_Event event;
        if (SDL_PollEvent(&event) == 0)
            return false;
        TakeEvent(event);
    }
    return PopTranslated(message);
}

bool GetNativeMessage(NativeMessage& message)
{
    while (State().translated.empty())
    {
        SDL_Event event;
        if (SDL_WaitEvent(&event) == 0)
        {
            // The queue failed (video stopped under the loop): waiting again would spin.
            message = NativeMessage();
            message.message = WM_QUIT;
            return false;
        }
        TakeEvent(event);
    }
    PopTranslated(message);
    // The message is filled in even when the answer is false, so the caller can still read the
    // exit code from wParam.
    return message.message != WM_QUIT;
}

void WaitForNativeMessage(int milliseconds)
{
    // Messages already translated are no longer in SDL's queue, so its wait would sleep while they
    // stand ready.
    if (milliseconds <= 0 || !State().translated.empty())
        return;
    // Without an event to fill, the wait leaves what arrived in the queue.
    SDL_WaitEventTimeout(nullptr, milliseconds);
}

WindowResult DispatchNativeMessage(const NativeMessage& message)
{
    if (message.message == WM_QUIT)
        return 0;
    // Looked up only now, because the window may have gone since the message was queued; the
    // message is then dropped.
    NativeWindow* window = NativeWindow::FromID(message.windowID);
    if (window == nullptr)
        return 0;
    if (message.message == WM_IME_COMPOSITION)
    {
        if (message.lParam & GCS_RESULTSTR)
        {
            // Committed text replaces the composition, so the composition string is emptied along
            // with it.
            window->SetResultString(message.text);
            window->SetCompositionString(std::u16string());
        }
        else
        {
            window->SetCompositionString(message.text);
        }
    }
    else if (message.message == WM_IME_ENDCOMPOSITION)
    {
        window->SetCompositionString(std::u16string());
    }
    // Sent last: the call carries no text, so the window's strings must already be up to date when
    // its handler runs.
    return window->SendMessage(message.message, message.wParam, message.lParam);
}

void PostNativeQuitMessage(int exitCode)
{
    PushPlayerEvent(kPlayerEventQuit, 0, exitCode);
}

void PostNativeCloseRequest(uint32_t windowID)
{
    PushPlayerEvent(kPlayerEventClose, windowID, 0);
}

void ForgetNativeMessages()
{
    State().translated.clear();
    State().translation = EventTranslationState();
    // The range includes user events, so pending quit and close requests are dropped as well.
    if (SDL_WasInit(SDL_INIT_EVENTS) != 0)
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}
