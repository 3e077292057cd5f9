// The combo box's accessible interface and the naming of look-alike buttons.
#include "Accessibility.h"
#include "Translations.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>

namespace Platform {
namespace {

// Qt's own combo box interface names the box by its current text on Linux, so a screen reader
// says "нет данных" where the user needs "Статус сертификата".
class CaptionedComboBox : public QAccessibleWidget
{
public:
    explicit CaptionedComboBox(QWidget *w) : QAccessibleWidget(w, QAccessible::ComboBox) {}

    // Only the value is answered here: the typed text of an editable box, otherwise the current
    // item. The name and the rest come from QAccessibleWidget, which knows nothing of the box's
    // current text.
    QString text(QAccessible::Text t) const override
    {
        auto *box = static_cast<QComboBox *>(widget());
        if (t == QAccessible::Value)
            return box->isEditable() && box->lineEdit() ? box->lineEdit()->text() : box->currentText();
        return QAccessibleWidget::text(t);
    }

    // A disabled box offers no action, so an assistive tool has nothing to invoke.
    QStringList actionNames() const override
    {
        return widget()->isEnabled() ? QStringList{showMenuAction()} : QStringList{};
    }

    // Press is accepted as well, though actionNames() does not list it; both open the list.
    void doAction(const QString &action) override
    {
        if (action == showMenuAction() || action == pressAction())
            static_cast<QComboBox *>(widget())->showPopup();
    }
};

// Qt asks with the object's own class name first and then with those of its base classes, so
// subclasses of QComboBox get here too. Null lets Qt go on looking; a returned interface belongs
// to Qt.
QAccessibleInterface *comboFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("QComboBox") && object && object->isWidgetType())
        return new CaptionedComboBox(static_cast<QWidget *>(object));
    return nullptr;
}

// The nearest group box with a title wins; untitled ones are passed over. The result is empty if
// there is none.
QString groupTitle(const QWidget *w)
{
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (auto *g = qobject_cast<QGroupBox *>(p); g && !g->title().isEmpty())
            return g->title();
    return {};
}

} // namespace

void installAccessibleInterfaces()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(comboFactory);
}

void distinguishButtonNames(QWidget *root)
{
    QHash<QString, QList<QAbstractButton *>> byName;
    // accessibleName() holds only a name that was set explicitly. Buttons known by their visible
    // text alone are left as they are.
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>())
        if (!b->accessibleName().isEmpty())
            byName[b->accessibleName()].append(b);
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        if (it.value().size() < 2)
            continue;
        // The key keeps the old name, so renaming one button does not change what the next one
        // starts from. Buttons outside any titled group keep their name.
        for (QAbstractButton *b : it.value())
            if (const QString group = groupTitle(b); !group.isEmpty())
                b->setAccessibleName(it.key() + QStringLiteral(" — ") + group);
    }
}

void nameFileDialogBoxes(QWidget *dialog)
{
    // Object names of the widgets in Qt's own dialog. In a dialog without them findChild gives
    // null and the pair is skipped.
    static const char *const pairs[][2] = {
        {"lookInLabel", "lookInCombo"}, {"fileTypeLabel", "fileTypeCombo"}, {"fileNameLabel", "fileNameEdit"}};
    for (const auto &[labelName, boxName] : pairs) {
        auto *label = dialog->findChild<QLabel *>(QLatin1String(labelName));
        auto *box = dialog->findChild<QWidget *>(QLatin1String(boxName));
        // A name already set is kept. The label loses its mnemonic mark and colon: "File name:"
        // becomes "File name".
        if (label && box && box->accessibleName().isEmpty())
            box->setAccessibleName(withoutMnemonic(label->text()).remove(QLatin1Char(':')).trimmed());
    }
}

} // namespace Platform
