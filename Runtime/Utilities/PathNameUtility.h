#pragma once

#include <string>

// Path strings inside the engine use "/" as their only separator; backslashes appear only at
// the platform boundary. These helpers look at "/" and "." only and never touch the file system.

// Exactly one "/" between a and b; the other one when either is empty.
std::string JoinPaths(const std::string& a, const std::string& b);

// path + "." + extension; path alone when extension is empty.
std::string AddPathExtension(const std::string& path, const std::string& extension);
// The text after the last "." of the last component; empty when it has none.
std::string GetPathExtension(const std::string& path);
// path without the last "." and what follows, when that "." is in the last component.
std::string RemovePathExtension(const std::string& path);

// path up to the last "/"; empty when there is none.
std::string RemoveLastPathComponent(const std::string& path);
// The text after the last "/"; the whole path when there is none.
std::string GetLastPathComponent(const std::string& path);

// Whether path is folder itself or lies inside it, ignoring ASCII case. An empty folder
// contains every path.
bool StartsWithPath(const std::string& path, const std::string& folder);

void ConvertBackslashesToSlashes(std::string& path);
void ConvertSlashesToBackslashes(std::string& path);
