#pragma once

// The network value records cross whole between scripts and the engine: a player is its ID, a view
// ID the engine's three fields, a message info the time, the sender and the view ID. The engine
// assembly's structs are measured through the runtime once per loaded assembly (the first time a
// network member or message needs them); a struct that differs is reported once and the records
// are then refused rather than written past the script's memory. Main thread only.

// Whether NetworkPlayer, NetworkViewID and NetworkMessageInfo have the engine's layout.
bool NetworkRecordLayoutsMatch();
