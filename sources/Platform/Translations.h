// Qt's own texts (standard buttons, file and colour dialogs, context menus) in Russian, as the
// rest of both programs speaks.
#pragma once
#include <QString>

namespace Platform {

// Installs Qt's Russian catalogue (qtbase_ru) from Qt's translations folder into the running
// application, and makes Russian the default locale; false when the catalogue is not installed
// (Qt then keeps its English texts).
bool installQtTranslations();

// A caption as a screen reader should say it: the mnemonic marks ("&") taken out, "&&" kept as "&".
QString withoutMnemonic(const QString &caption);

} // namespace Platform
