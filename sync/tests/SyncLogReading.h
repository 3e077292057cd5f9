// How the tests read the synchronisation page's log back: the end lines its runs close with, and
// any inner word of a request or a step that a clerk must not meet there.
#pragma once

#include <QRegularExpression>
#include <QStringList>

// Every line a run of the page may end with.
inline const QStringList &SyncEndLines()
{
    static const QStringList lines = {
        QStringLiteral("СИНХРОНИЗАЦИЯ ЗАВЕРШЕНА"), QStringLiteral("СИНХРОНИЗАЦИЯ ПРЕРВАНА"),
        QStringLiteral("СИНХРОНИЗАЦИЯ ОСТАНОВЛЕНА ИЗ-ЗА ОШИБКИ"), QStringLiteral("ОПЕРАЦИЯ ЗАВЕРШЕНА"),
        QStringLiteral("получение прервано"), QStringLiteral("ОПЕРАЦИЯ ОСТАНОВЛЕНА ИЗ-ЗА ОШИБКИ")};
    return lines;
}

// The end lines of the log, in order.
inline QStringList EndLinesOf(const QStringList &log)
{
    QStringList ends;
    for (const QString &line : log)
        if (SyncEndLines().contains(line))
            ends << line;
    return ends;
}

// The inner words of the exchange (its requests, its steps, its answer files) the log holds.
inline QStringList InnerWordsIn(const QString &log)
{
    static const QRegularExpression inner(QStringLiteral("hello|version|change|save|restore|update|WSync|WLF|TfSync|\\.xml"),
                                          QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    for (auto it = inner.globalMatch(log); it.hasNext();)
        found << it.next().captured();
    return found;
}
