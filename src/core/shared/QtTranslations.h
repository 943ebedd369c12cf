#pragma once

// Installs Qt's own Chinese texts (standard buttons, file dialogs) into the application, whatever the desktop's
// locale, since every text of the program's own is Chinese. Once per application; false when Qt's catalogue is
// missing (the texts then stay English).
bool InstallQtTranslations();
