#pragma once

// Writing a whole buffer to a file descriptor: write() may take only part of it, or be interrupted
// by a signal before it takes anything, and both are retried until every byte is written.

#include <cstddef>

// Writes the `size` bytes at `data` to the descriptor. True when all were written; false at the
// first failing write, with errno as that write left it (a write that takes nothing leaves it
// unchanged). Async-signal-safe: it calls write() and nothing else.
bool WriteFully(int descriptor, const void* data, size_t size);
