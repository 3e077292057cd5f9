// The programs' day: the one the environment fixes, else the calendar's.
#include "Platform/Today.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace {

struct Setting
{
    const char *value; // nullptr: unset
    QDate expected;    // invalid: the calendar's day
};

class TodayClock : public ::testing::TestWithParam<Setting>
{
protected:
    QByteArray m_saved = qgetenv("QZ7_TODAY");
    bool m_wasSet = qEnvironmentVariableIsSet("QZ7_TODAY");
    ~TodayClock() override
    {
        if (m_wasSet)
            qputenv("QZ7_TODAY", m_saved);
        else
            qunsetenv("QZ7_TODAY");
    }
};

TEST_P(TodayClock, TakesTheFixedDayOrTheCalendars)
{
    if (GetParam().value)
        qputenv("QZ7_TODAY", GetParam().value);
    else
        qunsetenv("QZ7_TODAY");
    const QDate expected = GetParam().expected.isValid() ? GetParam().expected : QDate::currentDate();
    EXPECT_EQ(Platform::today(), expected);
}

void PrintTo(const Setting &s, std::ostream *os)
{
    *os << (s.value ? s.value : "(unset)");
}

INSTANTIATE_TEST_SUITE_P(Settings, TodayClock,
                         ::testing::Values(Setting{"2025-06-16", QDate(2025, 6, 16)}, Setting{"2024-02-29", QDate(2024, 2, 29)},
                                           // A day that is none, or nothing, leaves the calendar's.
                                           Setting{"2025-02-30", QDate()}, Setting{"16.06.2025", QDate()},
                                           Setting{"", QDate()}, Setting{nullptr, QDate()}));

} // namespace
