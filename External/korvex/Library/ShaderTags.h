#pragma once

// Tag texts of shaders, subshaders and passes ("Tags { "LightMode" = "ForwardBase" }") interned
// to small integers, so that the render loops compare tags as ints. Keys and values are both tag
// IDs. Texts compare without regard to the case of ASCII letters; IDs are handed out 0, 1, 2, …
// in the order texts are first registered, and the first spelling registered is the one kept.
//
// Main thread only: the registry has no lock. CleanupShaderGlobals empties it, so nobody keeps a
// tag ID in a static across shut-down: look tags up where they are needed.

#include <string>

// The ID of the text, registering it when new.
int GetShaderTagID(const std::string& text);
// The text first registered for the ID, or "<unknown tag>".
const std::string& GetShaderTagName(int tagID);
// Forgets every text; the next text registered gets ID 0 again.
void CleanupShaderTags();
