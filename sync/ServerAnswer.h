// What the synchronisation's readers of the central server's answer files share: the parser
// (a document type is skipped and no entity of one is expanded) and the reading of numbers.
#pragma once
#include "Globals/net/bnMsInternet.h"

#include <QByteArray>
#include <QString>
#include <optional>

#include <pugixml.hpp>

// Parses the answer into document and gives its document element. what names the answer in the
// EServerAnswerError raised for text that is not XML or an HTML or XHTML page (the check the worker
// makes of the answers it keeps, ServerAnswerCheck::DocumentProblem); the error also serves
// answers that cannot be used at all, such as a clean date that is no date.
pugi::xml_node LoadServerAnswer(const QByteArray &bytes, pugi::xml_document &document, const QString &what);

// Whether the bytes parse into document with a document element that is no HTML or XHTML page;
// for readers that report a failure in their own words.
bool parseXml(const QByteArray &bytes, pugi::xml_document &document);

// The attribute's value (UTF-8); empty when it is missing.
QString AttributeText(const pugi::xml_node &node, const char *name);

// Decimal digits only (blanks around them allowed), at most 18 of them; nothing otherwise.
std::optional<qint64> DecimalValue(const QString &text);
