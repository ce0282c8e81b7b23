#pragma once

// How long the text cursor stays on (and then off), in milliseconds. The player has no desktop
// setting to follow, so it answers the common desktop default.
int GetCaretBlinkTime();
