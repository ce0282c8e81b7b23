#pragma once

// Fills (or empties) the seams through which the rest of the player reaches the immediate-mode
// GUI: the engine's start-up and shut-down of the event delivery, the player loop's delivery of
// the queued events and its repaint after the cameras, the text layouts' frame collection and
// their cache emptied at level loads, shut-down and a dynamic font's new glyph texture, the script behaviours' OnGUI list and the
// copy of a native event into a managed Event, and the assembly reload's hand-over of the in-game
// windows' control-ID list. The delivery made at start-up calls scripts through
// MonoGUIScriptCalls.
void InstallGUIServices(bool install);
