#pragma once

// The player's way out when start-up cannot go on: detail lines are collected as they happen
// (LogErrorDetail), then ShowFatalErrorAndExit shows the "Error" dialog with the message and those
// details and ends the process with exit code 1.
//
// The dialog's text always goes to standard error as well, which the player's log redirection
// points into the log file, and to the standard error the process was started with when the
// redirection took it (GetOriginalStandardError), so a user who started the player from a terminal
// sees why it stopped; a window system, where there is one, shows it as a dialog too (see
// SetErrorDialogPresenter). Silenced dialogs ("silent-crashes", "no-dialogs") and batch mode,
// which installs no presenter, leave those streams as the only places it appears.

#include <string>

void SetDialogsSilenced(bool silenced);
bool AreDialogsSilenced();

// printf-style; the text is cut to 2047 bytes. Printed to the console with a line break (its
// "\r\n" as "\n"), and added to the detail text, after "\r\n" when that is not empty. Any thread.
void LogErrorDetail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same without printing: for a detail that a fatal error follows at once, which prints it
// with the message (a user at a terminal reads it once).
void AddErrorDetail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Everything LogErrorDetail collected, lines separated by "\r\n".
std::string GetErrorDetailText();

// The error dialog's content as plain text, lines ending with "\n":
//   "Error: <message>" and, when there are details, "Details:" and each detail line.
std::string FormatErrorDialogText(const char* message, const std::string& details);

// Shows the error dialog modally and returns when it is closed; installed by the window system.
typedef void (*ErrorDialogPresenter)(const char* message, const char* details);
// Null (the start) means there is no window system to show a dialog with.
void SetErrorDialogPresenter(ErrorDialogPresenter presenter);

// Never returns. Writes the console text kept while no log was open (FlushKeptConsoleText), then
// the dialog's text to standard error (and to the console log, and to the original standard
// error, each when it is somewhere else), shows the dialog unless dialogs are silenced or no
// presenter is installed,
// then exits with code 1 through the normal exit, so that static destructors run. A second call
// while the first is ending the process (from the presenter, a destructor or another thread)
// does not start a second exit.
[[noreturn]] void ShowFatalErrorAndExit(const char* message);

// Tests: forgets the detail text, the presenter and the silenced flag.
void ResetFatalErrorStateForTests();
