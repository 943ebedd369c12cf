-- Local copies of the server's print styles.
CREATE TABLE printcfg (
    RecID INTEGER PRIMARY KEY,
    stylename NVARCHAR(100) DEFAULT '',
    DefaultName NVARCHAR(100) DEFAULT '',
    MydefineName NVARCHAR(100) DEFAULT '',
    PrintFile NVARCHAR(255) DEFAULT '',
    curno INTEGER DEFAULT 0,
    flag1 INTEGER DEFAULT 0,
    flag2 INTEGER DEFAULT 0,
    qty INTEGER DEFAULT 1,
    defaultstyle BOOLEAN DEFAULT 0,
    remark NVARCHAR(255) DEFAULT '',
    postop NVARCHAR(100) DEFAULT '',
    postaccountid INTEGER DEFAULT 0,
    postdatetime DATETIME
);
