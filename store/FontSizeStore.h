// Storing a certificate's per-box font sizes (fSize1..fSize13 of mcod), and the status change
// of a draft whose print layout was saved (csDraft → csCopyDraft), in one transaction that first
// checks that this run still holds the database-in-use marker.
#pragma once
#include <QString>
#include <array>
#include <bitset>

class LocalStore;

// The font size of each box of the certificate, box 1 first.
using TFontSizes = std::array<int, 13>;

enum class TSizeSave { Saved, ForeignMarker };

// Boxes whose size is written (bit 0 = box 1); the others keep what the record holds, so a
// save writes no size that another editor stored and this one did not change.
using TSizeBoxes = std::bitset<13>;

// Raises after a rollback when the store fails; nothing is changed then.
TSizeSave SaveFontSizes(LocalStore &store, qint64 id, const TFontSizes &sizes, bool draftToCopyDraft,
                        const QString &sessionGuid, TSizeBoxes boxes = TSizeBoxes().set());
