// The shared in-place cell editor and its caret classification.
#include "InplRichEdit.h"
#include "CellText.h"
#include "Messages.h"

#include <QScrollBar>

TbnQoxInplRichEdit::TbnQoxInplRichEdit(QWidget *parent) : QTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAcceptRichText(false);
    // Tab moves on to the next goods cell (the page's Tab order), never into the text.
    setTabChangesFocus(true);
    document()->setDocumentMargin(0);
    setAccessibleName(tr("Текст ячейки"));
    connect(this, &QTextEdit::cursorPositionChanged, this, &TbnQoxInplRichEdit::classify);
    // The document's own flag follows its undo stack, into which typing merges: an edit after a
    // save could leave it unset. Every change of the text counts here instead.
    connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if (!Placing && (removed || added)) {
            m_modified = true;
            emit Edited();
            // An edit that leaves the caret where it was (Delete, a cut of a selection made
            // backwards) moves no caret, yet its text must be stored and the sheets laid out as
            // after any other: it is classified once the edit is done, unless a caret move was.
            if (!m_classifyPosted) {
                m_classifyPosted = true;
                Platform::postMessage(this, PageLayoutMsg::ClassifyEdit, 0, 0);
            }
        }
    });
}

bool TbnQoxInplRichEdit::event(QEvent *event)
{
    if (event->type() != Platform::PostedMessageEvent::eventType())
        return QTextEdit::event(event);
    if (static_cast<Platform::PostedMessageEvent *>(event)->msg() == PageLayoutMsg::ClassifyEdit && m_classifyPosted)
        classify();
    return true;
}

void TbnQoxInplRichEdit::ScrollToChar(int position)
{
    QTextCursor cursor(document());
    cursor.setPosition(std::clamp(position, 0, TextLengthEx()));
    const int top = cursorRect(cursor).top() + verticalScrollBar()->value();
    verticalScrollBar()->setValue(top);
}

void TbnQoxInplRichEdit::classify()
{
    if (Placing)
        return;
    m_classifyPosted = false;
    const int caret = Caret();
    if (PartStart <= caret && caret <= PartEnd)
        emit SelectionChangeNone();
    if (caret < PartStart)
        emit SelectionChangeMinus();
    if (PartEnd < caret)
        emit SelectionChangePlus();
    LastLine = document()->lineCount();
}

void TbnQoxInplRichEdit::focusOutEvent(QFocusEvent *event)
{
    QTextEdit::focusOutEvent(event);
    emit Left();
}

void TbnQoxInplRichEdit::insertFromMimeData(const QMimeData *source)
{
    const qreal before = currentCharFormat().fontPointSize();
    const int points = int(before > 0 ? before : document()->defaultFont().pointSizeF());
    QTextEdit::insertFromMimeData(source);
    QTextCharFormat plain;
    plain.setFont(CellFont(points));
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    all.setCharFormat(plain);
}
