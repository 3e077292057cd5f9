// What the synchronisation's readers of the central server's answer files share: the parser
// (a document type is skipped and no entity of one is expanded) and the reading of numbers.
#pragma once
#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

#include <pugixml.hpp>

// An answer that cannot be used at all (not well-formed, a date that is no date).
class EServerAnswerError : public std::runtime_error
{
public:
    explicit EServerAnswerError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// Parses the answer into document and gives its document element. what names the answer in the
// error raised for text that is not XML.
pugi::xml_node LoadServerAnswer(const QByteArray &bytes, pugi::xml_document &document, const QString &what);

// The attribute's value (UTF-8); empty when it is missing.
QString AttributeText(const pugi::xml_node &node, const char *name);

// Decimal digits only (blanks around them allowed), at most 18 of them; nothing otherwise.
std::optional<qint64> DecimalValue(const QString &text);
