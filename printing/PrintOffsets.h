// The blank's print offsets (millimetres, left and top) kept per user in the registry key
// HKCU\SOFTWARE\Halvern\QZ7 as the integers "udLeft" and "udTop".
#pragma once
#include <optional>
#include "Platform/messages/EventIds.h"

struct TPrintOffsets
{
    int left = 0;
    int top = 0;
};

// The stored offsets, each held to -40..40 (a missing value counts as 0); nothing when the key
// cannot be opened (event evRegistryKeyMissing written). Raises when a value is not an integer.
std::optional<TPrintOffsets> ReadPrintOffsets();
// Stores both offsets, creating the key; false when it cannot be opened (event evRegistryKeyMissing).
// Raises when a value cannot be written.
bool WritePrintOffsets(const TPrintOffsets &offsets);
