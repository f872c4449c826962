/*
 * Turns the socket list into the window's rows. RefreshSlotRows resizes the list first, then reads
 * each slot's current queue item. A busy slot's row takes the item's URL, byte figures and the
 * slot's status, with SlotProgressCell formatting received bytes against the item's size.
 */
#include "engine/slotrows.h"

#include <algorithm>
#include <cmath>

#include "app/thxapp.h"
#include "engine/socketlist.h"
#include "tasks/thxqitem.h"

std::string SlotProgressCell(std::int64_t received, std::int64_t size) {
  if (size <= 0) return "  ?";
  // Rounded percent; e.g. 450 of 1000 gives 45: four bar units and "  45%". The bar is capped at
  // ten units, but the number is not.
  const long long p = std::llround(static_cast<double>(received) * 100.0 / static_cast<double>(size));
  std::string cell;
  for (long long i = 0; i < std::clamp(p / 10, 0LL, 10LL); ++i) cell += kSlotBarGlyph;
  return cell + "  " + std::to_string(p) + "%";
}

std::vector<SlotRow> RefreshSlotRows(TSocketList& slots) {
  // Connections is clamped to 1..16. Without HXApp the slot count is left as it is.
  if (HXApp) slots.SetSlotCount(static_cast<std::size_t>(std::clamp(HXApp->Connections, 1, 16)));
  std::vector<SlotRow> rows;
  rows.reserve(slots.Count());
  for (std::size_t i = 0; i < slots.Count(); ++i) {
    SlotRow row;
    row.Caption = "Socket " + std::to_string(i + 1) + ": ";
    TThreadSocket& slot = slots[i];
    if (const THXQItem* item = slot.Item()) {
      row.Caption = item->Url;
      row.Progress = SlotProgressCell(item->BytesReceived, item->Size);
      row.Bytes = std::to_string(item->BytesReceived);
      row.Size = std::to_string(item->Size);
      row.Status = slot.StatusText();
    }
    rows.push_back(std::move(row));
  }
  return rows;
}
