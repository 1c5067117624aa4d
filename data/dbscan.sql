-- dbscan.mdb: the local database delivered beside the program. Translation data, named return
-- patterns, import scratch tables and the one settings row. Field order is binding: imports
-- write some tables by position.
--
-- Declared types are the desktop engine's type names (TEXT(n), DOUBLE, YESNO, INTEGER, LONG);
-- the store maps them to its field types. Text that the engine compares is NOCASE. Each
-- <table>_PrimaryKey index is what the program opens as the table's index "PrimaryKey".
-- Yes/No fields hold -1 (yes) or 0 (no) and default to 0, as a new row of the desktop engine
-- never holds "no value" in a Yes/No field.

CREATE TABLE tblScanReturn (
    ScanValue   TEXT(255) COLLATE NOCASE,
    ReturnValue TEXT(255) COLLATE NOCASE,
    Descrip     TEXT(255) COLLATE NOCASE,
    Reserved    TEXT(50)  COLLATE NOCASE, -- kept for its place only: Unit is written as field 4
    Unit        DOUBLE
);
CREATE UNIQUE INDEX tblScanReturn_PrimaryKey ON tblScanReturn (ScanValue);

CREATE TABLE tblManual (
    ScanValue   TEXT(255) COLLATE NOCASE,
    ReturnValue TEXT(255) COLLATE NOCASE
);
CREATE UNIQUE INDEX tblManual_PrimaryKey ON tblManual (ScanValue);

CREATE TABLE tblAppendStr (
    Name   TEXT(255) COLLATE NOCASE,
    String TEXT(255) COLLATE NOCASE,
    Use    INTEGER DEFAULT 0
);
CREATE UNIQUE INDEX tblAppendStr_PrimaryKey ON tblAppendStr (Name);

CREATE TABLE tblImportErrors (
    ErrorDescription TEXT(255) COLLATE NOCASE,
    ScanCode         TEXT(255) COLLATE NOCASE,
    ReturnCode       TEXT(255) COLLATE NOCASE,
    Unit             DOUBLE
);

CREATE TABLE tblPreview (
    PrevScan   TEXT(255) COLLATE NOCASE,
    PrevReturn TEXT(255) COLLATE NOCASE,
    Unit       DOUBLE
);

CREATE TABLE tblSettings (
    Accounting     TEXT(255) COLLATE NOCASE,
    ComPort        TEXT(50)  COLLATE NOCASE,
    PortSetting    TEXT(50)  COLLATE NOCASE,
    RetAsScan      YESNO DEFAULT 0,
    CRLF           YESNO DEFAULT 0,
    ACK            YESNO DEFAULT 0,
    autostart      YESNO DEFAULT 0,
    Append         TEXT(255) COLLATE NOCASE,
    SharedDataBase TEXT(255) COLLATE NOCASE,
    IsDBShared     YESNO DEFAULT 0,
    Source         TEXT(255) COLLATE NOCASE,
    CustomScan     TEXT(255) COLLATE NOCASE,
    CustomReturn   TEXT(255) COLLATE NOCASE
);

-- Working defaults: port 1 at 9600,N,8,1, scans end at CR LF, the value followed by Enter.
-- "QuickBooks" and its return field "NAME" are defined in accsys.mdb, so an IIF item export
-- can be imported before anything has been set up.
INSERT INTO tblSettings (Accounting, ComPort, PortSetting, RetAsScan, CRLF, ACK, autostart,
                         Append, SharedDataBase, IsDBShared, Source, CustomScan, CustomReturn)
VALUES ('QuickBooks', '1', '9600,N,8,1', 0, -1, 0, 0,
        '<RetVal><RET>', '', 0, ' ', ' ', 'NAME');

-- Named return patterns; Use is left to its default (not recently used).
INSERT INTO tblAppendStr (Name, String) VALUES
    ('Value + Enter', '<RetVal><RET>'),
    ('Value + Tab', '<RetVal><Tab>'),
    ('Value Only', '<RetVal>'),
    ('Value + Tab + Unit + Enter', '<RetVal><Tab><UoM><RET>');
