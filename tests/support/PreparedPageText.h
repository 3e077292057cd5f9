// What a reader of a printout finds on a prepared page: the tests' check of the report pages.
#pragma once

#include "Globals/report/Report.h"

#include <QString>
#include <QStringList>

namespace TestSupport {

// All texts of a prepared page in drawing order.
inline QString PreparedPageText(const TPreparedPage &page)
{
    QStringList parts;
    for (const TPreparedItem &item : page.Items)
        if (item.Kind == TObjectKind::Memo)
            parts += item.Lines.join(QLatin1Char('\n'));
    return parts.join(QLatin1Char('\n'));
}

} // namespace TestSupport
