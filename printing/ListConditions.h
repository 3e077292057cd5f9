// The last search's conditions as the search form shows them: what the register's reports and
// exports print as their header of conditions.
#pragma once
#include "store/ReferenceQuerySearch.h"

#include <QByteArray>
#include <QString>

struct TListConditions
{
    TSearchConditions search;   // begin and end only while their pickers are shown
    QString statusText;         // the status box's text
    QString expertText;         // the expert box's text
    QString chamberText;        // the number's fixed chamber part (PPP) as the form shows it
    QByteArray searchedExpertUtf8;   // the expert condition of the last search run (UTF-8)
};
