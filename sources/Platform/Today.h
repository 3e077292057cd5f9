// The day the programs take for "today": the system's date, unless the environment fixes
// another one (QZ7_TODAY, yyyy-MM-dd), as tests do so that a run across midnight sees one day
// in the test, in the program and in the worker it starts.
#pragma once
#include <QDate>

namespace Platform {

QDate today();

} // namespace Platform
