// Message numbers the sheet tree, its sheets and their goods grids post to each other; each step
// runs from the event queue after the step that posted it has returned.
#pragma once
#include "Platform/PostedMessage.h"

namespace PageLayoutMsg {
// To the tree.
inline constexpr quint32 ContinueCreating = 0x401;     // wParam: the new sheet
inline constexpr quint32 DeletePages = 0x402;          // wParam: first sheet to delete; lParam 20: rebuild when none is left
inline constexpr quint32 RepaintAllPages = 0x403;
inline constexpr quint32 ContinueGridsRepaint = 0x414; // wParam: sheet; lParam: layout request
inline constexpr quint32 AddPage = 0x415;
inline constexpr quint32 TreeSetupEditorPlus = 0x416;  // wParam: sheet; lParam: grid row
inline constexpr quint32 RebuildDocument = 0x417;
inline constexpr quint32 LayOutEditedRow = 0x418;    // wParam: the goods row the editor changed; lParam: caret case
// To a sheet.
inline constexpr quint32 SheetRepaintGrids = 0x40A;
inline constexpr quint32 SheetSetupEditorPlus = 0x40B;
inline constexpr quint32 RepaintPage = 0x40C;
// To a grid.
inline constexpr quint32 RepaintGrids = 0x41E;         // lParam: layout request
inline constexpr quint32 SetupEditorMinus = 0x41F;
inline constexpr quint32 SetupEditorPlus = 0x420;      // lParam: grid row of the editor's column
// To the cell editor.
inline constexpr quint32 ClassifyEdit = 0x421;         // an edit done where the caret stays
// wParam of SetupEditorPlus: only onto the row whose part holds the caret (a layout's re-placement).
inline constexpr qint64 kToTheCaret = 1;

// A layout request: the caret case in the low word, the first grid row measured again above it.
inline constexpr qint64 layoutRequest(int keepRow, int caretCase) { return (qint64(keepRow) << 16) | caretCase; }
inline constexpr int caretCase(qint64 request) { return int(request & 0xFF); }
inline constexpr int keepRow(qint64 request) { return int((request >> 16) & 0xFFFF); }
// A request after an edit names the goods row instead of a grid row: keys typed while it waits in
// the queue move rows between sheets, so the sheet finds the row's grid row when the pass runs.
inline constexpr int kFromGoodsRow = 0x100;
inline constexpr qint64 editedRowRequest(int goodsRow, int caretCase) { return layoutRequest(goodsRow, caretCase | kFromGoodsRow); }
inline constexpr bool fromGoodsRow(qint64 request) { return (request & kFromGoodsRow) != 0; }
} // namespace PageLayoutMsg
