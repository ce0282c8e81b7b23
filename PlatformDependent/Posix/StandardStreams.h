#pragma once

// Reopens standard output on outputPath and standard error on errorPath, appending when `append`
// is set and truncating otherwise, and makes both unbuffered. The raw descriptors 1 and 2 follow
// the streams. When both paths name one file the two streams share one open file, so their text
// interleaves in the order written whatever the mode.
//
// A path longer than 1,040 UTF-16 characters, or one that cannot be opened, leaves that stream as
// it was. When a stream cannot be reopened in place, a stream newly opened on the same path takes
// its place.
void RedirectStandardStreams(const char* outputPath, const char* errorPath, bool append);

// Standard error as the process had it before the first redirection of it here (the terminal a
// user started the program from): a duplicate kept open, close-on-exec, so that what a user must
// see (why the program stopped, a prompt that waits for them) still reaches them when the log has
// taken standard error. STDERR_FILENO before any redirection, or when no duplicate could be made.
int GetOriginalStandardError();
