#include "platform/ProcessLocale.h"

#include <QByteArray>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace qrx {

namespace {

// The Chinese locale under the name the C library has it installed by; Qt reads the name alone, so the usual one
// serves when the C library has none.
QByteArray chineseLocaleName() {
    for (const char* name : {"zh_CN.UTF-8", "zh_CN.utf8"}) {
        if (locale_t loc = newlocale(LC_TIME_MASK, name, locale_t(nullptr))) {
            freelocale(loc);
            return name;
        }
    }
    return "zh_CN.UTF-8";
}

} // namespace

void UseChineseLocale() {
    // LC_ALL would override every category: what it named for the character set moves to LC_CTYPE.
    QByteArray ctype = qgetenv("LC_ALL");
    if (ctype.isEmpty())
        ctype = qgetenv("LC_CTYPE");
    if (ctype.isEmpty())
        ctype = qgetenv("LANG");
    qunsetenv("LC_ALL");
    if (!ctype.isEmpty())
        qputenv("LC_CTYPE", ctype);

    const QByteArray chinese = chineseLocaleName();
    for (const char* category : {"LC_NUMERIC", "LC_TIME", "LC_MONETARY", "LC_MESSAGES", "LC_COLLATE", "LC_MEASUREMENT"})
        qputenv(category, chinese);
    qputenv("LANGUAGE", "zh_CN:zh");

    // Category by category: a Chinese locale the C library lacks must not take the desktop's character set away.
    if (!std::setlocale(LC_ALL, ""))
        for (int category : {LC_CTYPE, LC_NUMERIC, LC_TIME, LC_MONETARY, LC_MESSAGES, LC_COLLATE})
            std::setlocale(category, "");
}

} // namespace qrx
