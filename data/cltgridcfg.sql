-- Grid settings: shipped and required at start-up, holds nothing the program uses.
CREATE TABLE gridcfg (
    RecID INTEGER PRIMARY KEY,
    gridname NVARCHAR(100) DEFAULT '',
    settings TEXT
);
