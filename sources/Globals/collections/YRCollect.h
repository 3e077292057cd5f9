// The shared list classes: an owning list of objects, a list of 32-bit numbers with minimum and
// maximum search, and two lists of texts. Thin wrappers over Qt and standard containers.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// An index outside a list's entries.
class EListError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Base of the lists: carries one 8-bit text that a caller may use as a tag; empty at first.
class TYRCollect
{
public:
    TYRCollect() = default;
    virtual ~TYRCollect() = default;

    QByteArray Text;

protected:
    [[noreturn]] static void raiseIndex(qsizetype index)
    {
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    }
};

// A list that owns its objects: removing an entry, clearing and destroying the list free them,
// always the last one first. There is no way to empty the list without freeing its objects.
template <class T>
class TbnObjectCollect : public TYRCollect
{
public:
    TbnObjectCollect() = default;
    ~TbnObjectCollect() override { Clear(); }
    TbnObjectCollect(const TbnObjectCollect &) = delete;
    TbnObjectCollect &operator=(const TbnObjectCollect &) = delete;

    int Count() const { return static_cast<int>(m_items.size()); }

    // The object at the index; EListError outside 0..Count()-1.
    T *Items(int index) const
    {
        check(index);
        return m_items[static_cast<size_t>(index)].get();
    }
    T *operator[](int index) const { return Items(index); }

    // Takes the object over and appends it; gives its index.
    int Add(std::unique_ptr<T> item)
    {
        m_items.push_back(std::move(item));
        return Count() - 1;
    }

    // Takes the object over and puts it at the index (0..Count()).
    void Insert(int index, std::unique_ptr<T> item)
    {
        if (index < 0 || index > Count())
            raiseIndex(index);
        m_items.insert(m_items.begin() + index, std::move(item));
    }

    // Frees the object at the index and removes the entry.
    void Delete(int index)
    {
        check(index);
        m_items[static_cast<size_t>(index)].reset();
        m_items.erase(m_items.begin() + index);
    }

    // Frees every object, the last one first, and empties the list.
    void Clear()
    {
        while (!m_items.empty()) {
            m_items.back().reset();
            m_items.pop_back();
        }
    }

    // Index of the entry holding the object, -1 when it is not in the list.
    int IndexOf(const T *item) const
    {
        for (size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i].get() == item)
                return static_cast<int>(i);
        return -1;
    }

private:
    void check(int index) const
    {
        if (index < 0 || index >= Count())
            raiseIndex(index);
    }

    std::vector<std::unique_ptr<T>> m_items;
};

// A list of 32-bit unsigned values. Comparisons are unsigned; the no-comparison option, fixed at
// construction, makes every comparison report equality (so the minimum and maximum are entry 0).
class TbnListNumeric : public TYRCollect
{
public:
    // Results of Compare.
    enum : int { kSmaller = 1, kEqual = 2, kGreater = 3 };

    explicit TbnListNumeric(bool noComparison = false) : m_noComparison(noComparison) {}

    bool NoComparison() const { return m_noComparison; }
    int Count() const { return static_cast<int>(m_values.size()); }

    // The value at the index; EListError outside 0..Count()-1.
    quint32 Items(int index) const;
    quint32 operator[](int index) const { return Items(index); }

    // Appends the value; gives its index.
    // Kept with the numeric list's operations; no caller in this build.
    int Add(quint32 value);
    // Removes the entry at the index; EListError outside 0..Count()-1.
    void Delete(int index);
    void Clear() { m_values.clear(); }

    // kSmaller, kEqual or kGreater as the value at i compares with the value at j; always kEqual
    // with the no-comparison option. EListError for an index outside the list.
    // Kept with the numeric list's operations; no caller in this build.
    int Compare(int i, int j) const;
    // Index of the smallest (largest) value, the first of equal ones; -1 for an empty list.
    // Kept with the numeric list's operations; no caller in this build.
    int IndexOfMin() const;
    int IndexOfMax() const;
    // Index of the first entry holding the value; -1 when there is none. The whole 32-bit range
    // is searched: a value above 0x7FFFFFFF ahead of the match is no obstacle.
    int IndexOf(quint32 value) const { return static_cast<int>(m_values.indexOf(value)); }

private:
    int indexOfBest(int wanted) const;

    QList<quint32> m_values;
    bool m_noComparison;
};

// A list of wide texts. Reading past either end gives the empty text; deleting there raises.
class TyrWideStrings
{
public:
    TyrWideStrings() = default;

    // The text at the index; the empty text for an index below 0 or not below Count().
    QString Get(int index) const { return m_items.value(index); }
    QString operator[](int index) const { return Get(index); }
    // Appends a copy of the text; gives its index.
    int Add(const QString &text)
    {
        m_items.append(text);
        return Count() - 1;
    }
    int Count() const { return static_cast<int>(m_items.size()); }
    void Clear() { m_items.clear(); }
    // Removes the entry; EListError "WideString index out of bounds" outside 0..Count()-1.
    // Kept with the wide-text list's operations; no caller in this build.
    void Delete(int index);

    // The texts in order (for callers that hand the list on to Qt).
    const QStringList &Strings() const { return m_items; }

private:
    QStringList m_items;
};

// A plain list of texts that can be handed on as one comma-separated text (the updater takes
// its list of files that way). Reading outside the list raises.
class TYRStringList : public TYRCollect
{
public:
    void Clear() { m_items.clear(); }
    // Appends the text; gives its index.
    int Add(const QString &text)
    {
        m_items.append(text);
        return Count() - 1;
    }
    int Count() const { return static_cast<int>(m_items.size()); }
    // The text at the index; EListError outside 0..Count()-1.
    // Kept with the text list's operations; no caller in this build.
    QString Get(int index) const;
    QString operator[](int index) const { return Get(index); }

    // The items joined by ","; an item holding a blank, a control character, a comma or a double
    // quote is put in double quotes with its inner quotes doubled, so the list can be split
    // back. A list of one empty item gives "\"\"" (an empty list gives the empty text).
    QString CommaText() const;

private:
    QStringList m_items;
};
