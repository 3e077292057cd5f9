// Windows-1251: the 8-bit form of the system's texts (password digests, the 8-bit text routines).
#pragma once
#include <QByteArray>
#include <QString>

namespace Platform {

// Characters outside Windows-1251 become '?'.
QByteArray toCp1251(const QString &text);
QString fromCp1251(const QByteArray &bytes);

// Per-code-unit case mapping of one Windows-1251 byte (lengths never change).
char cp1251Lower(char c);
char cp1251Upper(char c);

} // namespace Platform
