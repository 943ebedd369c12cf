-- Connection settings and print channels of the client.
CREATE TABLE srvcfg (
    RecID INTEGER PRIMARY KEY AUTOINCREMENT,
    srvver NUMERIC DEFAULT 0,
    srvflag INTEGER DEFAULT 0,
    srvname NVARCHAR(100) DEFAULT '',
    srvport INTEGER DEFAULT 0,
    srvpwd NVARCHAR(100) DEFAULT '',
    srvcloudcode NVARCHAR( 50 ),
    srv_version INTEGER DEFAULT 0,
    srv_sys_dbver INTEGER DEFAULT 0,
    srv_act_dbver INTEGER DEFAULT 0
);
CREATE TABLE printwaycfg (
    printwaycfgid INTEGER PRIMARY KEY,
    actid INTEGER NOT NULL,
    actname NVARCHAR(100) DEFAULT '',
    printwayid INTEGER NOT NULL,
    printwayname NVARCHAR(100) DEFAULT '',
    defaultflag BOOLEAN DEFAULT 0,
    useflag BOOLEAN DEFAULT 1
);
CREATE TABLE xt_tablekey (
    tablename NVARCHAR(100) PRIMARY KEY,
    maxkey INTEGER DEFAULT 0
);
