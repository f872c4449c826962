#pragma once
// The rows of the connections window: one per connection slot, in the
// socket list's order, after the list has been brought to the Connections
// setting. Building them is the window's whole refresh. Main thread.
#include <cstdint>
#include <string>
#include <vector>

class TSocketList;

struct SlotRow {
  std::string Caption;  // the URL, or "Socket n: " for an idle slot
  std::string Progress, Bytes, Size, Status;
};

// The bar unit of the progress cell; the list's font draws it as a block.
inline constexpr const char* kSlotBarGlyph = "\u25AE";

// "  ?" without a known size; else one bar unit per ten percent, two blanks,
// the percentage and "%".
std::string SlotProgressCell(std::int64_t received, std::int64_t size);

// Sets the list to the Connections setting (busy slots stay until they
// finish) and describes every slot.
std::vector<SlotRow> RefreshSlotRows(TSocketList& slots);
