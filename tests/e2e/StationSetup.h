#pragma once

#include "TestFolder.h"

namespace qrx::test {

// A station's server settings for the reference server on this port, with no channel yet.
inline void ConfigureServer(const TestFolder& folder, quint16 port) {
    folder.sql(
        QStringLiteral("cltconcfg.db"),
        QStringLiteral("insert into srvcfg (srvver,srvflag,srvname,srvport) values (5.0,0,'127.0.0.1',%1)").arg(port));
}

// A station set up for the reference server on this port: its server settings and the two channels of
// account set 1 ("前台打印" and "仓库打印").
inline void ConfigureStation(const TestFolder& folder, quint16 port) {
    ConfigureServer(folder, port);
    folder.sql(QStringLiteral("cltconcfg.db"),
               QStringLiteral("insert into printwaycfg values (1,1,'演示账套',1,'前台打印',0,1),"
                              "(2,1,'演示账套',2,'仓库打印',0,1)"));
}

} // namespace qrx::test
