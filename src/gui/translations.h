// Qt's own texts (standard buttons, file dialogs, context menus) in Simplified Chinese, as
// the rest of the window speaks it.
#pragma once

namespace tessaloom {

// Loads Qt's translation for Simplified Chinese from Qt's translation folder and installs it
// once for the application. False when the translation file is not on this machine: Qt's
// texts then stay in English.
bool InstallQtTranslations();

}  // namespace tessaloom
