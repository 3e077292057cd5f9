// The number list's search routines, the index checks of the lists and the comma text.
#include "Globals/collections/YRCollect.h"

#include <algorithm>

// Holds the out-of-line members of the number and text lists. An index is checked before the
// stored values are touched, so a refused call throws EListError and leaves the list as it was.
// Minimum and maximum share one scan, which reads its values through Compare and so follows the
// no-comparison option too.
quint32 TbnListNumeric::Items(int index) const
{
    if (index < 0 || index >= Count())
        raiseIndex(index);
    return m_values.at(index);
}

int TbnListNumeric::Add(quint32 value)
{
    m_values.append(value);
    return Count() - 1;
}

void TbnListNumeric::Delete(int index)
{
    if (index < 0 || index >= Count())
        raiseIndex(index);
    m_values.removeAt(index);
}

int TbnListNumeric::Compare(int i, int j) const
{
    const quint32 a = Items(i);
    const quint32 b = Items(j);
    if (m_noComparison || a == b)
        return kEqual;
    return a < b ? kSmaller : kGreater;
}

// Pass kSmaller for the minimum and kGreater for the maximum. With 5, 3, 3 and kSmaller, best
// moves from 0 to 1 and stays there, because the second 3 compares as kEqual.
int TbnListNumeric::indexOfBest(int wanted) const
{
    if (m_values.isEmpty())
        return -1;
    // Only a strictly better value replaces the best, so the first of equal values wins.
    int best = 0;
    for (int i = 1; i < Count(); ++i)
        if (Compare(i, best) == wanted)
            best = i;
    return best;
}

int TbnListNumeric::IndexOfMin() const { return indexOfBest(kSmaller); }

int TbnListNumeric::IndexOfMax() const { return indexOfBest(kGreater); }

void TyrWideStrings::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw EListError("WideString index out of bounds");
    m_items.removeAt(index);
}

QString TYRStringList::Get(int index) const
{
    if (index < 0 || index >= Count())
        raiseIndex(index);
    return m_items.at(index);
}

QString TYRStringList::CommaText() const
{
    // Joining a single empty field would give the same text as a list without items.
    if (m_items.size() == 1 && m_items.first().isEmpty())
        return QStringLiteral("\"\"");
    QStringList fields;
    fields.reserve(m_items.size());
    for (const QString &item : m_items) {
        const bool quoted = std::any_of(item.cbegin(), item.cend(), [](QChar c) {
            return c.unicode() <= u' ' || c == u'"' || c == u',';
        });
        // Doubling works on a copy, so the stored item keeps its single quotes.
        if (quoted)
            fields.append(u'"' + QString(item).replace(u'"', QStringLiteral("\"\"")) + u'"');
        else
            fields.append(item);
    }
    return fields.join(u',');
}
