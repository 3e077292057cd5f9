// Readable, CTest-safe names for the cases of table-driven tests (letters, digits, blanks, "-").
#pragma once

#include <ostream>
#include <string>

inline std::string testLabel(const char *text)
{
    std::string out;
    for (const char *p = text; *p; ++p) {
        const char c = *p;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-';
        out += keep ? c : '_';
    }
    return out;
}

#define QZ7_TEST_LABEL(Type, member)                                                                \
    inline void PrintTo(const Type &value, std::ostream *os) { *os << testLabel(value.member); }
