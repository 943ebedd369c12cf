#pragma once

namespace qrx {

// Puts the process's locale for dates, numbers, money, messages, sorting and measures on Chinese (China), whatever
// the desktop's: Qt's own dialogs (the file dialog's dates and sizes) read it from the environment, not from
// QLocale::setDefault. The character set (LC_CTYPE) stays the desktop's, so ANSI text decodes as before. The
// program's own fixed texts (logs, report formats, server requests) take QLocale::c() and do not change.
// Call first thing in main, before the application object reads the locale.
void UseChineseLocale();

} // namespace qrx
