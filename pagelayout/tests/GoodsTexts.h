// Goods texts for the page-layout tests: plain text stored as the RTF the goods rows hold and
// read back, and runs of numbered words that wrap over many lines.
#pragma once
#include "Globals/bnGrids/bnRichText.h"

#include <QStringList>
#include <QTextDocument>

inline QByteArray rtfOf(const QString &text)
{
    QTextDocument document;
    document.setPlainText(text);
    return SaveRichText(document);
}

// The plain text a goods cell holds (line breaks as LF).
inline QString plainOf(const QByteArray &rtf)
{
    QTextDocument document;
    LoadRichText(document, rtf);
    return document.toPlainText();
}

inline QString words(int count, const QString &stem)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << stem + QString::number(i);
    return list.join(' ');
}
