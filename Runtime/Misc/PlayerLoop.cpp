#include "Runtime/Misc/PlayerLoop.h"

#include <cmath>

#include "Runtime/BaseClasses/BehaviourUpdateList.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/BuiltinResourceTable.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/EngineServices.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Utilities/BlockLinearAllocator.h"
#include "Runtime/Utilities/GlobalAllocators.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
bool s_InPlayerLoop = false;

// Below this magnitude the time scale counts as zero (the physics gets its zero-time step).
const float kZeroTimeScale = 1e-6f;
const char kDevelopmentMarkTextureName[] = "QuarnWaterMark-dev.png";
const float kDevelopmentMarkRightMargin = 1.0f;
const float kDevelopmentMarkBottomMargin = 3.0f;

// The managers in their slots; an empty slot gives null and its step is skipped.
GameManager* Physics()
{
    return GetGameManagerBySlot(kPhysicsManagerSlot);
}

void UpdateDelayedCalls(int phase)
{
    if (DelayedCallManager* delayedCalls = GetDelayedCallManager())
        delayedCalls->Update(phase);
}

// Asked anew at each step that depends on it: a device can be lost in the middle of a frame.
bool IsDeviceValid()
{
    bool (*isDeviceValid)() = GetPlayerLoopServices().isDeviceValid;
    return isDeviceValid == nullptr || isDeviceValid();
}

bool IsRenderingAllowed(bool performRendering)
{
    return performRendering && IsDeviceValid();
}

// The cursor may be hidden while the mouse is inside the game view, edges included.
void UpdateCursorHiding()
{
    const PlayerLoopServices& services = GetPlayerLoopServices();
    const ScreenManager* screen = GetScreenManagerPtr();
    const InputManager* input = GetInputManager();
    if (services.setAllowCursorHide == nullptr || screen == nullptr || input == nullptr)
        return;
    // The window's size: a windowed screen's current resolution is the desktop's.
    const Vector3f mouse = input->GetMousePosition();
    const bool inside = mouse.x >= 0.0f && mouse.x <= static_cast<float>(screen->GetWidth()) && mouse.y >= 0.0f &&
                        mouse.y <= static_cast<float>(screen->GetHeight());
    services.setAllowCursorHide(inside);
}

void DrawDevelopmentMark()
{
    const PlayerLoopServices& services = GetPlayerLoopServices();
    if (services.getTexturePixelSize == nullptr || services.getRenderWindowWidth == nullptr ||
        services.drawScreenTexture == nullptr)
        return;
    Object* texture = GetBuiltinResourceTable().GetResource(ClassID::Texture2D, kDevelopmentMarkTextureName);
    int width = 0;
    int height = 0;
    if (texture == nullptr || !services.getTexturePixelSize(texture, &width, &height))
        return;
    const Rectf rectangle = GetDevelopmentMarkRect(static_cast<float>(width), static_cast<float>(height),
                                                   services.getRenderWindowWidth());
    services.drawScreenTexture(rectangle, texture, ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f));
}

void RunFixedSteps(TimeManager& time)
{
    const PlayerLoopServices& services = GetPlayerLoopServices();
    for (int step = 0; time.StepFixedTime(); ++step)
    {
        if (step == 0)
        {
            if (GameManager* physics = Physics())
                physics->ResetInterpolation();
        }
        RunService(services.audioFixedUpdate);
        GetFixedUpdateBehaviourList().Run();
        // Inside the fixed step: the animations that drive physics.
        RunService(services.updateAnimations);
        if (GameManager* physics = Physics())
            physics->FixedStep();
        UpdateDelayedCalls(kRunFixedFrameRate);
    }
}

void Render()
{
    const PlayerLoopServices& services = GetPlayerLoopServices();
    RunService(services.renderOffscreenCameras);
    RunService(services.renderCameras);
    RunService(services.repaintGUI);
    const BuildSettings* buildSettings = GetBuildSettings();
    if (buildSettings != nullptr && buildSettings->GetIsDebugBuild())
        DrawDevelopmentMark();
    UpdateDelayedCalls(kEndOfFrame);
    RunService(services.clearIntermediateRenderers);
}
} // namespace

bool IsInPlayerLoop()
{
    return s_InPlayerLoop;
}

Rectf GetDevelopmentMarkRect(float textureWidth, float textureHeight, float windowWidth)
{
    const float left = windowWidth - textureWidth - kDevelopmentMarkRightMargin;
    return Rectf(left, kDevelopmentMarkBottomMargin + textureHeight, textureWidth, -textureHeight);
}

bool PlayerLoop(bool batchMode, bool performRendering)
{
    if (s_InPlayerLoop)
    {
        // The running frame keeps the flag and clears it when it ends.
        ErrorString("PlayerLoop called recursively!");
        return true;
    }
    s_InPlayerLoop = true;

    const PlayerLoopServices& services = GetPlayerLoopServices();

    if (!batchMode)
        UpdateCursorHiding();
    RunService(services.beginFrame);

    // Time, then what loading and the scene's bookkeeping do at the start of a frame.
    TimeManager* time = GetTimeManager();
    if (time != nullptr)
        time->Update();
    RunService(services.updateWebStreams);
    RunService(services.updatePreloadManager);
    if (time != nullptr)
    {
        if (services.updateSceneVisibility != nullptr)
            services.updateSceneVisibility(time->GetSceneFrameCount());
        time->IncreaseSceneFrameCount();
    }
    RunService(services.garbageCollectRenderBuffers);
    RunService(services.garbageCollectTextMeshes);

    if (InputManager* input = GetInputManager())
        input->UpdateAxes();
    UpdateDelayedCalls(kRunStartupFrame);

    // The fixed-rate steps.
    if (time != nullptr && std::fabs(time->GetTimeScale()) < kZeroTimeScale)
    {
        if (GameManager* physics = Physics())
            physics->ZeroTimeStep();
    }
    if (time != nullptr)
        RunFixedSteps(*time);
    if (GameManager* physics = Physics())
        physics->Interpolate();

    // Scripts: GUI and mouse events, Update, then LateUpdate, each followed by its delayed calls.
    const InputManager* inputBeforeGUI = GetInputManager();
    const bool textFieldHadKeyboard = inputBeforeGUI != nullptr && inputBeforeGUI->GetTextFieldInput();
    RunService(services.dispatchQueuedGUIEvents);
    // Batch mode has no window, so no mouse to send messages about.
    if (!batchMode)
        RunService(services.sendMouseEvents);
    GetUpdateBehaviourList().Run();
    UpdateDelayedCalls(kRunDynamicFrameRate);

    // Outside the fixed steps now: the ordinary animations.
    RunService(services.updateAnimations);
    if (GameManager* physics = Physics())
        physics->UpdateAfterBehaviours();
    if (GameManager* network = GetGameManagerBySlot(kNetworkManagerSlot))
        network->NetworkUpdate();
    if (GameManager* masterServer = GetGameManagerBySlot(kMasterServerInterfaceSlot))
        masterServer->NetworkUpdate();

    GetLateUpdateBehaviourList().Run();
    UpdateDelayedCalls(kRunDynamicFrameRate);

    RunService(services.audioUpdate);
    RunService(services.updateAllParticleEmitters);

    // What needs the device is skipped while it is lost.
    if (IsRenderingAllowed(performRendering))
    {
        if (GameManager* physics = Physics())
            physics->UpdateBeforeRender();
    }
    RunService(services.processPendingRendererUpdates);
    if (IsRenderingAllowed(performRendering))
        RunService(services.updateAllSkinnedMeshes);
    if (IsRenderingAllowed(performRendering))
        RunService(services.updateAllVideoTextures);

    if (!batchMode && IsRenderingAllowed(performRendering))
        Render();
    else if (!IsDeviceValid())
        LogString("Skipped rendering frame because GfxDevice is in invalid state (device lost)");

    RunService(services.captureScreenshotIfPending);
    RunService(services.endFrame);
    if (!batchMode)
        RunService(services.presentFrame);
    RunService(services.applyPendingScreenChanges);

    // End of frame: per-frame input goes, the font clock moves on, and a text field that took the
    // keyboard during this frame leaves no key or axis behind.
    InputManager* input = GetInputManager();
    if (input != nullptr)
        input->NextFrame();
    RunService(services.incrementFontFrameCounter);
    if (input != nullptr && input->GetTextFieldInput() && !textFieldHadKeyboard)
        input->ResetInputState();

    // What the frame leaves behind is released: what managed finalizers gave up meanwhile, then
    // the frame's scratch memory.
    RunService(services.runQueuedFinalizerReleases);
    GetFrameAllocator().Reset();

    // The preferences the frame changed reach their store in one write, not one per change.
    PlayerPrefs::WriteFrameChanges();

    s_InPlayerLoop = false;
    return true;
}
