// The one check of update items; see UpdateItem.h.
#include "Globals/net/UpdateItem.h"

namespace {

// Builds update items from their parts or from one line of text and writes them back as text.
// UpdateItemProblem holds the rules, MakeUpdateItem applies them and cuts out the file name, and
// ParseUpdateItem only splits the text before handing the parts on, so both ways in meet the same
// checks. Nothing is shared between calls; a refusal comes back as an empty optional with the
// reason in why.
bool IsControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control;
}

bool HoldsSeparatorOrControl(const QString &text)
{
    for (const QChar c : text)
        if (c == u'%' || c == u'*' || c == u',' || IsControl(c))
            return true;
    return false;
}

} // namespace

QString TUpdateItem::Text() const
{
    return name + QLatin1Char('%') + urlPath + QLatin1Char('*') + version;
}

QString UpdateFetchLine(const QString &itemText)
{
    QString why;
    if (const std::optional<TUpdateItem> item = ParseUpdateItem(itemText, why))
        return QStringLiteral("Загружаем файл %1, версия %2").arg(item->fileName, item->version);
    return QStringLiteral("Загружаем ") + itemText;
}

QString UpdateItemProblem(const QString &name, const QString &urlPath, const QString &version)
{
    if (name.isEmpty() || urlPath.isEmpty() || version.isEmpty())
        return QStringLiteral("нет имени, адреса или версии");
    if (HoldsSeparatorOrControl(name) || HoldsSeparatorOrControl(urlPath) || HoldsSeparatorOrControl(version))
        return QStringLiteral("знак «%», «*», «,» или управляющий символ в «%1»")
            .arg(name + QLatin1Char('%') + urlPath + QLatin1Char('*') + version);
    if (!urlPath.startsWith(QLatin1Char('/')) || urlPath.startsWith(QLatin1String("//"))
        || urlPath.contains(QLatin1Char('\\')))
        return QStringLiteral("адрес «%1» не путь на сервере").arg(urlPath);
    // For "/upd/a.cod" this is "a.cod"; for "/upd/" it is empty and for "/upd/.." it is "..", both
    // refused below.
    const QString fileName = urlPath.mid(urlPath.lastIndexOf(QLatin1Char('/')) + 1);
    if (fileName.isEmpty() || fileName.startsWith(QLatin1Char('.')))
        return QStringLiteral("адрес «%1» не называет файл, который можно сохранить").arg(urlPath);
    return {};
}

std::optional<TUpdateItem> MakeUpdateItem(const QString &name, const QString &urlPath, const QString &version,
                                          QString &why)
{
    why = UpdateItemProblem(name, urlPath, version);
    if (!why.isEmpty())
        return std::nullopt;
    return TUpdateItem{name, urlPath, version, urlPath.mid(urlPath.lastIndexOf(QLatin1Char('/')) + 1)};
}

std::optional<TUpdateItem> ParseUpdateItem(const QString &text, QString &why)
{
    const qsizetype percent = text.indexOf(QLatin1Char('%'));
    // Searched after the percent sign, so a star inside the name is not taken for the divider; it
    // stays in the name and is refused later.
    const qsizetype star = text.indexOf(QLatin1Char('*'), percent + 1);
    if (percent < 0 || star < 0) {
        why = QStringLiteral("«%1» не элемент обновления").arg(text);
        return std::nullopt;
    }
    // In "a.cod%/upd/a.cod*16" the signs stand at 5 and 16, so the path is the 10 characters from
    // 6 on.
    return MakeUpdateItem(text.left(percent), text.mid(percent + 1, star - percent - 1), text.mid(star + 1), why);
}
