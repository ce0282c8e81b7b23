#pragma once

// Fills the process's graphics caps from the Direct3D 11 device before the device object exists:
// identification from the adapter's description, limits by the device's feature level, and the
// fixed feature flags of this partial device. Prints the "Direct3D:" summary.

struct GraphicsCaps;

// Reads the context's device; called once after InitializeD3D11 succeeded.
void FillGraphicsCapsD3D11(GraphicsCaps& caps);
