#pragma once

// A folder of the game's own below one of the user's base folders (the data or the cache home),
// made so that no one else can choose where the game's files land.
//
// The base folder is taken as the environment names it: it may be a symbolic link that the user
// or the administrator made, but the folder it leads to must belong to the user. Each level below
// it is made when missing (mode 0700) and opened relative to the level above without following a
// link, so a link placed there, or a folder another user made there beforehand, is refused rather
// than written through. Missing folders on the way to the base are made the same way.
//
// Paths are UTF-8 with "/" separators. Refusals and failures are logged. Any thread.

#include <string>
#include <vector>

// base + "/" + each level in turn, made as above; empty, after logging why, when the base is not
// an absolute path, a level is not a plain folder name, or a folder on the way cannot be made, is
// a link, is not a folder or belongs to another user.
std::string CreateUserFolder(const std::string& base, const std::vector<std::string>& levels);
