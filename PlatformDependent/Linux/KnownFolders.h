#pragma once

// The per-user folders and the executable's own path, UTF-8 with "/" separators. The user's data
// folder stands where Windows had the local application-data folder (the XDG data home); the
// temporary folder is the one the environment names. Nothing here logs; a folder that cannot be
// found is the empty string. Thread-safe.

#include <string>

// $XDG_DATA_HOME when it is an absolute path, else the home folder joined with ".local/share".
// Cached once found; empty (and asked again next time) when there is no home folder.
std::string GetLocalAppDataLowFolder();

// $XDG_CACHE_HOME when it is an absolute path, else the home folder joined with ".cache". Cached
// like GetLocalAppDataLowFolder.
std::string GetUserCacheFolder();

// $TMPDIR when it is an absolute path, else "/tmp", without a trailing "/". Cached on first use:
// later calls give the same folder even when the environment changes.
std::string GetTemporaryFolder();

// The running executable's full path; empty when the system does not say.
std::string GetExecutablePath();

// GetExecutablePath up to its last "/".
std::string GetExecutableFolder();
