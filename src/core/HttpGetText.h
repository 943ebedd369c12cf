#pragma once

#include <QString>

// One HTTP GET with a client of its own (connection time-out 3 s, response time-out 10 s, redirects followed,
// cookies allowed); the body decoded as UTF-8 whatever the status. A failure is written to the error log
// ("geturlinfo_10002") and gives an empty text.
QString HttpGetText(const QString& url);
