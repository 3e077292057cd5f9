// Storing a certificate's per-box font sizes (fSize1..fSize13 of mcod), and the status change
// of a draft whose print layout was saved (6 → 66), in one transaction that first checks that
// this run still holds the database-in-use marker.
#pragma once
#include "CertificateTemplate.h"

#include <QString>
#include <bitset>

class LocalStore;

enum class TSizeSave { Saved, ForeignMarker };

// Boxes whose size is written (bit 0 = box 1); the others keep what the record holds, so a
// save writes no size that another editor stored and this one did not change.
using TSizeBoxes = std::bitset<13>;

// Raises after a rollback when the store fails; nothing is changed then.
TSizeSave SaveFontSizes(LocalStore &store, qint64 id, const TFontSizes &sizes, bool draftTo66,
                        const QString &sessionGuid, TSizeBoxes boxes = TSizeBoxes().set());
