// The sheet forms' fixture: a real store (its edit buffer emptied) and the shipped print template.
#pragma once
#include "tests/support/RegisterFixture.h"
#include "store/ParamQuery.h"
#include "Globals/report/Report.h"

namespace RegisterTest {

struct SheetStore : Store
{
    TReport report;
    ParamQuery &buffer = store.QueryInsertM();
    SheetStore()
    {
        report.LoadFromFile(QStringLiteral(QZ7_TEMPLATE));
        buffer.clearValues();
    }
};

} // namespace RegisterTest
