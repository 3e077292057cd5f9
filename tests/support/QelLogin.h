// The login dialog of a project download, answered as an expert would: the tests of both
// editors' downloads use the same account.
#pragma once
#include "Platform/Dialogs.h"

#include <QDialog>
#include <QLineEdit>
#include <QString>

namespace TestSupport {

inline const QString kQelPassword = QStringLiteral("Pa55-secret");

// The next modal dialog is taken for the login and confirmed with this project number.
inline void AnswerQelLogin(Platform::ScriptedDialogs &dialogs, const QString &project)
{
    dialogs.onModal([project](QDialog &d) {
        d.findChild<QLineEdit *>(QStringLiteral("expertName"))->setText(QStringLiteral("expert"));
        d.findChild<QLineEdit *>(QStringLiteral("expertPassword"))->setText(kQelPassword);
        d.findChild<QLineEdit *>(QStringLiteral("userName"))->setText(QStringLiteral("user"));
        d.findChild<QLineEdit *>(QStringLiteral("projectNumber"))->setText(project);
        return int(QDialog::Accepted);
    });
}

} // namespace TestSupport
