#pragma once

// The clipboard text scripts copy and paste (the GUI's system copy buffer).
//
// This player runs without a desktop clipboard (batch mode, headless machines), so the clipboard
// is the process's own: text set here is what GetClipboardText answers, within this run only,
// and nothing reaches other programs. The text passes through its wide form as it would on the
// way to a system clipboard, so text that does not convert (ill-formed UTF-8) leaves the
// clipboard empty. Any thread.

#include <string>

void SetClipboardText(const std::string& text);
// The empty text when nothing was set.
std::string GetClipboardText();
