// Small pugixml helpers the office parts share (internal to the office library).
#pragma once
#include "Globals/office/OoxmlPackage.h"

#include <QString>
#include <pugixml.hpp>

namespace OfficeXml {

// The node's attribute of that name, added when it has none.
inline pugi::xml_attribute attr(pugi::xml_node n, const char *name)
{
    pugi::xml_attribute a = n.attribute(name);
    return a ? a : n.append_attribute(name);
}

[[noreturn]] inline void raise(const QString &reason)
{
    throw EOfficeError(reason.toStdString());
}

} // namespace OfficeXml
