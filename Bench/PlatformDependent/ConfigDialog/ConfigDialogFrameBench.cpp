// The configuration dialog's first frame in a window of its size on SDL's offscreen driver: the
// font found and opened, the layout made, every control and text drawn (each glyph rendered the
// first time) and the window's surface presented; against SDL clearing that window's surface and
// presenting it. A later frame, with the glyphs kept, shows what a redraw after a click costs.

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "PlatformDependent/ConfigDialog/ConfigDialogModel.h"
#include "PlatformDependent/ConfigDialog/ConfigDialogView.h"
#include "PlatformDependent/ConfigDialog/DialogFont.h"
#include "PlatformDependent/ConfigDialog/InputBindingList.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Utilities/MainThread.h"

namespace
{
// Times drawing the dialog with everything built anew, drawing it again with everything kept, and
// a plain clear as the floor. The three benchmarks share one lazily made Setup, whose window takes
// its size from the dialog's own layout. Each fetches that Setup before its timed loop, so engine
// and SDL start-up stay out of the figures. The pixels end in the same window surface and are
// presented the same way, which makes the times comparable.
const int kFontPixels = 12;

struct Setup
{
    InputManager* input = nullptr;
    SDL_Window* window = nullptr;
    int width = 0;
    int height = 0;
};

// The first call does the whole start-up and later calls return the same object, which is kept
// until the process ends. The order matters: the class is registered before the registry is built,
// and the registry before the input manager is created from its class ID.
Setup& GetSetup()
{
    static Setup* s_Setup = nullptr;
    if (s_Setup == nullptr)
    {
        s_Setup = new Setup();
        SetCurrentThreadAsMainThread();
        Object::RegisterClassLifecycleCallbacks(ClassID::InputManager, &InputManager::RegisterClass, nullptr, nullptr);
        Object::BuildClassRegistry();
        s_Setup->input = static_cast<InputManager*>(CreateObjectOfClass(ClassID::InputManager));
        GetGameManagerTable().managers[kInputManagerSlot] = s_Setup->input;
        // SDL chooses its video driver when the subsystem starts, so the hint has to come first.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        std::unique_ptr<DialogFont> font = DialogFont::Create(kFontPixels);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0 || font == nullptr)
            std::abort();
        // This font serves only to measure the layout; both go at the end of the block, and the
        // size lives on in the Setup.
        const ConfigDialogLayout layout(*font);
        s_Setup->width = layout.width;
        s_Setup->height = layout.height;
        s_Setup->window = SDL_CreateWindow("Configuration", 0, 0, layout.width, layout.height, 0);
        // Asking for the surface here also creates it, so that cost does not fall into the first
        // timed frame.
        if (s_Setup->window == nullptr || SDL_GetWindowSurface(s_Setup->window) == nullptr)
            std::abort();
    }
    return *s_Setup;
}

const std::vector<ScreenResolution> kResolutions = {{640, 480, 0, 0},   {800, 600, 0, 0},   {1024, 768, 0, 0},
                                                    {768, 1024, 0, 0},  {1280, 720, 0, 0},  {1920, 1080, 0, 0}};

void BM_FirstDialogFrame(benchmark::State& state)
{
    Setup& setup = GetSetup();
    ConfigDialogDefaults defaults;
    defaults.productName = "Courtyard";
    for (auto _ : state)
    {
        // Made inside the loop so that no glyph survives from the iteration before; a font made
        // outside would turn all but the first pass into later frames. The view refers to the
        // font, model and bindings, so it is declared last and destroyed first. Their destruction
        // is timed too.
        std::unique_ptr<DialogFont> font = DialogFont::Create(kFontPixels);
        ConfigDialogModel model(defaults, kResolutions);
        InputBindingList bindings(*setup.input);
        ConfigDialogView view(*font, model, bindings, nullptr);
        view.Draw(SDL_GetWindowSurface(setup.window));
        SDL_UpdateWindowSurface(setup.window);
    }
    state.counters["pixels"] = setup.width * setup.height;
}
BENCHMARK(BM_FirstDialogFrame)->Unit(benchmark::kMillisecond);

void BM_LaterDialogFrame(benchmark::State& state)
{
    Setup& setup = GetSetup();
    ConfigDialogDefaults defaults;
    std::unique_ptr<DialogFont> font = DialogFont::Create(kFontPixels);
    ConfigDialogModel model(defaults, kResolutions);
    InputBindingList bindings(*setup.input);
    ConfigDialogView view(*font, model, bindings, nullptr);
    // An untimed draw, so the glyphs this dialog needs are already rendered when timing starts.
    view.Draw(SDL_GetWindowSurface(setup.window));
    for (auto _ : state)
    {
        view.Draw(SDL_GetWindowSurface(setup.window));
        SDL_UpdateWindowSurface(setup.window);
    }
}
BENCHMARK(BM_LaterDialogFrame)->Unit(benchmark::kMillisecond);

void BM_SDLClearWindow(benchmark::State& state)
{
    Setup& setup = GetSetup();
    for (auto _ : state)
    {
        // Fetched on every pass, as in the dialog benchmarks, so the call weighs equally on both
        // sides.
        SDL_Surface* surface = SDL_GetWindowSurface(setup.window);
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0xF0, 0xF0, 0xF0));
        SDL_UpdateWindowSurface(setup.window);
    }
}
BENCHMARK(BM_SDLClearWindow)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
