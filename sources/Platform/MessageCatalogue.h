// The numbered message texts (Russian) compiled into the programs, one per message id.
#pragma once
#include <QString>
#include <optional>

namespace Platform {

// The text of a message id, with its inserts as %1..%n; nothing for an unknown id.
std::optional<QString> catalogueText(quint32 id);

} // namespace Platform
