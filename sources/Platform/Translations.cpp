// Loading Qt's Russian catalogue once per run.
#include "Translations.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace Platform {
namespace {

// Qt's Russian catalogue lacks the file dialog's type names (its context was renamed in Qt 6),
// so a folder would be listed as "Folder" among Russian texts.
class FileTypeNames : public QTranslator
{
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        static const QHash<QByteArray, QString> names = {
            {"Folder", QStringLiteral("Папка")},
            {"Drive", QStringLiteral("Диск")},
            {"Alias", QStringLiteral("Ссылка")},
            {"Shortcut", QStringLiteral("Ярлык")},
        };
        return names.value(QByteArray(sourceText));
    }
};

} // namespace

bool installQtTranslations()
{
    // Month and day names of the calendars and the file dialog's dates follow the texts.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // The desktop's own file dialog would show its dates in the session's language: Qt's dialog
    // follows the locale above.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QCoreApplication::installTranslator(new FileTypeNames(QCoreApplication::instance()));
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

QString withoutMnemonic(const QString &caption)
{
    QString r;
    r.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == QLatin1Char('&')) {
            if (i + 1 < caption.size() && caption.at(i + 1) == QLatin1Char('&'))
                r.append(caption.at(++i));
            continue;
        }
        r.append(caption.at(i));
    }
    return r;
}

} // namespace Platform
