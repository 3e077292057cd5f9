// The in-place cell editor shared by all goods grids: holds one column text of one goods row,
// knows which part of it its sheet shows, and tells whether the caret went before, stayed
// inside or went past that part.
#pragma once
#include <QTextEdit>

class TbnQoxInplRichEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit TbnQoxInplRichEdit(QWidget *parent = nullptr);

    int PartStart = 0;
    int PartEnd = -1; // -1: open to the end
    int DocRow = -1;
    int Column = -1;
    bool KeepText = false; // the next placement keeps text and caret
    bool Placing = false;  // the grid is moving or loading the editor: caret moves are not classified
    int LastLine = 0; // lines of the text at the last classified caret move

    // Whether the text changed since it was loaded or saved.
    bool Modified() const { return m_modified; }
    void SetModified(bool modified) { m_modified = modified; }
    int Caret() const { return textCursor().position(); }
    int TextLengthEx() const { return document()->characterCount() - 1; }
    // Scrolls so that the line holding `position` is the first visible one.
    void ScrollToChar(int position);

signals:
    void SelectionChangeMinus();
    void SelectionChangePlus();
    void SelectionChangeNone();
    void Left(); // the editor lost the focus
    // The text was changed by the user. The caret's move may store the text into its row before
    // QTextEdit::textChanged arrives, so this is what tells an edit.
    void Edited();

protected:
    bool event(QEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    // Pasted text takes the cell's font: Arial of the size the cell had before, no style.
    void insertFromMimeData(const QMimeData *source) override;

private:
    void classify();

    bool m_modified = false;
    bool m_classifyPosted = false; // an edit waits to be classified
};
