// What the managed immediate-mode GUI costs a script, on the null device (the call path's and the
// GUI's own work, no driver's).
// - A script behaviour whose OnGUI draws 100 labels with GUI.Label, one repaint per iteration
//   through the player's event delivery (the script gathered, the layout pass, BeginGUI/EndGUI,
//   the OnGUI call, each label's style brought to the native side and drawn), against 100 native
//   GUIStyle::Draw calls of the same texts, font and rects from C++. Items are labels.
// - A script drawing 50 buttons with GUILayout.Button (layout pass and repaint), against a script
//   drawing the same 50 buttons with GUI.Button in the rects the layout gave them. Both scripts
//   keep useGUILayout on, as scripts do by default, so both get the layout event and the repaint;
//   the difference is GUILayout's measuring and placing. Items are buttons.
// The engine starts from a data folder laid out as a game's (Bench/Mono/CMakeLists.txt); the GUI's
// shaders come from the default resources' texts, the font is a character-rect font made here.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Bench/GUI/GUIBenchSetup.h"
#include "Bench/Mono/MonoBenchSupport.h"
#include "External/korvex/Library/PropertySheet.h"
#include "External/korvex/Library/ShaderLayerServices.h"
#include "PlatformDependent/LinuxPlayer/PlayerGraphicsServices.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/GUIEventDelivery.h"
#include "Runtime/GUI/GUIServices.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/null/NullGfxDevice.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Mono/ManagedBridge.h"
#include "Runtime/Mono/ManagedObjectLayout.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoEntryPoints.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Tools/DefaultResources/DefaultResourcesWriter.h"

// The runtime keeps memory until the process ends, by design (sanitizer builds run this once).
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
const int kLabelCount = 100;
const int kButtonCount = 50;

enum ScriptKind
{
    kHundredLabels,
    kLayoutButtons,
    kFixedButtons,
    kScriptKindCount
};

struct GUIWorld
{
    bool ready = false;
    Font* font = nullptr;
    MonoMethod* takeDrawn = nullptr;
    MonoMethod* setRecordRects = nullptr;
    GameObject* objects[kScriptKindCount] = {};

    GUIWorld()
    {
        if (!ProvidePlayerGraphicsClasses())
            return;
        // The engine's start-up makes the GUI's event delivery and its script calls.
        InstallGUIServices(true);
        if (!monobench::StartEngineFromDataFolder(QUARN_GUI_BENCH_DATA_FOLDER))
            return;
        if (GetGfxDevicePointer() == nullptr)
            SetGfxDevice(CreateNullGfxDevice());
        if (!SetUpGUIBenchShaders() || GetGUIEventDelivery() == nullptr)
        {
            std::fprintf(stderr, "the GUI's shaders or event delivery are missing\n");
            return;
        }
        // No window here: a screen that holds every label and button, so the GUI's clip matrix
        // scales to it and its clipping culls none of them.
        static ScreenManager s_Screen;
        s_Screen.SetSize(1024, 1024);
        SetScreenManager(&s_Screen);
        MonoImage* image = monobench::LoadBenchScriptAssembly("QuarnGUIBench.dll");
        MonoClass* setup = image != nullptr ? mono_class_from_name(image, "QuarnGUIBench", "GUIBenchSetup") : nullptr;
        MonoMethod* prepare = setup != nullptr ? mono_class_get_method_from_name(setup, "Prepare", 3) : nullptr;
        takeDrawn = setup != nullptr ? mono_class_get_method_from_name(setup, "TakeDrawn", 0) : nullptr;
        setRecordRects = setup != nullptr ? mono_class_get_method_from_name(setup, "SetRecordRects", 1) : nullptr;
        if (prepare == nullptr || takeDrawn == nullptr || setRecordRects == nullptr)
        {
            std::fprintf(stderr, "QuarnGUIBench.dll lacks QuarnGUIBench.GUIBenchSetup\n");
            return;
        }
        font = MakeCharacterRectBenchFont();
        int labels = kLabelCount;
        int buttons = kButtonCount;
        void* arguments[] = {GetManagedWrapper(font), &labels, &buttons};
        MonoObject* exception = nullptr;
        mono_runtime_invoke(prepare, nullptr, arguments, &exception);
        if (exception != nullptr)
        {
            std::fprintf(stderr, "GUIBenchSetup.Prepare raised\n");
            return;
        }
        static const char* const kClassNames[kScriptKindCount] = {"HundredLabels", "LayoutButtons", "FixedButtons"};
        for (int kind = 0; kind < kScriptKindCount; ++kind)
        {
            MonoClass* scriptClass = mono_class_from_name(image, "QuarnGUIBench", kClassNames[kind]);
            MonoScript* script = scriptClass != nullptr ? CreateMonoScriptForClass(scriptClass) : nullptr;
            GameObject* gameObject = script != nullptr ? CreateGameObject(kClassNames[kind], {"Transform"}) : nullptr;
            std::string error;
            Component* component =
                gameObject != nullptr ? AddComponent(*gameObject, ClassID::MonoBehaviour, script, &error) : nullptr;
            if (component == nullptr)
            {
                std::fprintf(stderr, "the script %s could not be added: %s\n", kClassNames[kind], error.c_str());
                return;
            }
            objects[kind] = gameObject;
        }
        // The layout's rects for the fixed buttons: one repaint of the layout script recording them.
        Activate(kLayoutButtons);
        bool record = true;
        void* recordArgument[] = {&record};
        mono_runtime_invoke(setRecordRects, nullptr, recordArgument, nullptr);
        GetGUIEventDelivery()->Repaint();
        record = false;
        mono_runtime_invoke(setRecordRects, nullptr, recordArgument, nullptr);
        ready = TakeDrawn() == kButtonCount;
        if (!ready)
            std::fprintf(stderr, "the layout script did not draw its buttons\n");
    }

    // Only the measured script's object is active, so a repaint calls only its OnGUI.
    void Activate(ScriptKind kind)
    {
        for (int i = 0; i < kScriptKindCount; ++i)
        {
            GameObject& gameObject = *objects[i];
            if (i == kind && !gameObject.IsActive())
                gameObject.Activate();
            else if (i != kind && gameObject.IsActive())
                gameObject.Deactivate(kNormalDeactivate);
        }
    }

    int TakeDrawn()
    {
        MonoObject* exception = nullptr;
        MonoObject* drawn = mono_runtime_invoke(takeDrawn, nullptr, nullptr, &exception);
        return exception == nullptr && drawn != nullptr ? *static_cast<int32_t*>(GetBoxedValueAddress(drawn)) : -1;
    }
};

// How many text layouts one pass of `draw` makes from an empty cache, reported beside the time:
// the null device counts no draws, so this shows that the managed and the native side lay out and
// draw the same texts (a culled or fontless label makes none).
template <typename Draw>
void ReportTextLayouts(benchmark::State& state, Draw draw)
{
    TextMeshGenerator2::ClearCache();
    draw();
    state.counters["text_layouts"] = static_cast<double>(TextMeshGenerator2::GetCacheSize());
}

GUIWorld& World()
{
    static GUIWorld s_World;
    return s_World;
}

void RunRepaints(benchmark::State& state, ScriptKind kind, int items)
{
    GUIWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the GUI world did not start");
        return;
    }
    world.Activate(kind);
    world.TakeDrawn();
    for (auto _ : state)
        GetGUIEventDelivery()->Repaint();
    if (world.TakeDrawn() != static_cast<int>(state.iterations()) * items)
    {
        state.SkipWithError("the script did not draw every item on every repaint");
        return;
    }
    monobench::ReportPerItem(state, kind == kHundredLabels ? "per_label" : "per_button", items);
    ReportTextLayouts(state, [] { GetGUIEventDelivery()->Repaint(); });
    world.TakeDrawn();
}

void BM_OnGUIHundredLabels(benchmark::State& state)
{
    RunRepaints(state, kHundredLabels, kLabelCount);
}
BENCHMARK(BM_OnGUIHundredLabels)->Unit(benchmark::kMicrosecond);

// The same texts, rects and font as HundredLabels, through the native style alone.
void BM_NativeGUIStyleDrawHundredLabels(benchmark::State& state)
{
    GUIWorld& world = World();
    if (!world.ready)
    {
        state.SkipWithError("the GUI world did not start");
        return;
    }
    GUIStyle style;
    style.font = world.font->GetInstanceID();
    std::vector<std::vector<uint16_t>> texts;
    for (int i = 0; i < kLabelCount; ++i)
    {
        const std::string text = "Label number " + std::to_string(i);
        texts.emplace_back(text.begin(), text.end());
    }
    auto drawAll = [&style, &texts] {
        for (int i = 0; i < kLabelCount; ++i)
        {
            const std::vector<uint16_t>& text = texts[static_cast<size_t>(i)];
            style.Draw(Rectf(static_cast<float>(i % 4) * 160, static_cast<float>(i / 4) * 18, 156, 18),
                       UTF16Text(text.data(), static_cast<int>(text.size())), nullptr, false, false, false, false);
        }
    };
    for (auto _ : state)
        drawAll();
    monobench::ReportPerItem(state, "per_label", kLabelCount);
    ReportTextLayouts(state, drawAll);
}
BENCHMARK(BM_NativeGUIStyleDrawHundredLabels)->Unit(benchmark::kMicrosecond);

void BM_GUILayoutFiftyButtons(benchmark::State& state)
{
    RunRepaints(state, kLayoutButtons, kButtonCount);
}
BENCHMARK(BM_GUILayoutFiftyButtons)->Unit(benchmark::kMicrosecond);

void BM_GUIFixedRectFiftyButtons(benchmark::State& state)
{
    RunRepaints(state, kFixedButtons, kButtonCount);
}
BENCHMARK(BM_GUIFixedRectFiftyButtons)->Unit(benchmark::kMicrosecond);
} // namespace

// The text layouts hold meshes, engine objects: they go before the process ends, while the object
// allocator still exists (the player empties the cache at shut-down the same way).
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    TextMeshGenerator2::ClearCache();
    benchmark::Shutdown();
    return 0;
}
