// A strict reading of what the programs send: the whole text must be one well-formed XML
// document (one declaration at its very start at most, every element closed, nothing after
// the document element), as a conforming service reads it.
#pragma once

#include <QByteArray>
#include <QString>

namespace TestStub {

// Empty when the bytes are one well-formed XML document; otherwise the reader's complaint with
// its line and column.
QString StrictXmlProblem(const QByteArray &bytes);

} // namespace TestStub
