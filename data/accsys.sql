-- accsys.mdb: the accounting systems the program can map items from, which item sources each
-- offers, where the item fields sit in an IIF item export, and which QuickBooks item kinds are
-- read. Read only at run time.
--
-- Declared types and conventions as in dbscan.sql. Row order matters where noted: readers take
-- rows in table order.

CREATE TABLE tblAccounting (
    Accounting TEXT(100) COLLATE NOCASE,
    UseQBSDK   YESNO DEFAULT 0,
    UseIFF     YESNO DEFAULT 0,
    UseTDF     YESNO DEFAULT 0,
    UseCSV     YESNO DEFAULT 0,
    UseQBSDK7  YESNO DEFAULT 0,
    Country    TEXT(10) COLLATE NOCASE
);
CREATE UNIQUE INDEX tblAccounting_PrimaryKey ON tblAccounting (Accounting);

CREATE TABLE tblImport (
    Accounting TEXT(100) COLLATE NOCASE,
    Control    TEXT(50)  COLLATE NOCASE,
    Field      TEXT(100) COLLATE NOCASE,
    Position   INTEGER,
    "default"  YESNO DEFAULT 0
);

CREATE TABLE tblExclude (
    Accounting TEXT(100) COLLATE NOCASE,
    Type       TEXT(50)  COLLATE NOCASE,
    Code       TEXT(50)  COLLATE NOCASE,
    "Exclude"  YESNO DEFAULT 0
);

CREATE TABLE tblExcludeLocation (
    accounting TEXT(100) COLLATE NOCASE,
    type       TEXT(50)  COLLATE NOCASE,
    location   INTEGER
);

-- Sources: UseQBSDK a live QuickBooks company file (.qbw) through the SDK, UseQBSDK7 on the
-- newer SDK path (qbXML 7.0, QuickBooks 2008 and later, which also offers the manufacturer part
-- number); UseIFF an IIF item export (.iif); UseTDF/UseCSV a custom tab-delimited (.txt) or
-- comma-separated (.csv) file of return, scan and description columns. Country is the SDK's
-- country edition. "Peachtree" is the one system whose IIF files are taken without checking for
-- the QuickBooks custom-field dictionary on the third line.
INSERT INTO tblAccounting (Accounting, UseQBSDK, UseIFF, UseTDF, UseCSV, UseQBSDK7, Country) VALUES
    ('QuickBooks',               -1, -1, -1, -1,  0, 'US'),
    ('QuickBooks 2008 or later', -1, -1, -1, -1, -1, 'US'),
    ('QuickBooks Canada',        -1, -1, -1, -1,  0, 'CA'),
    ('QuickBooks UK',            -1, -1, -1, -1,  0, 'UK'),
    ('Peachtree',                 0, -1, -1, -1,  0, NULL),
    ('Custom Text File',          0,  0, -1, -1,  0, NULL);

-- Column positions in an IIF item export, counted from 1 with the record keyword INVITEM as
-- field 1. QuickBooks writes the item list under this header (US editions; the Canadian and UK
-- editions name columns 12 and 16 TOTVALUE and TAXCODE and differ after column 31, which no row
-- here uses):
--   !INVITEM NAME REFNUM TIMESTAMP INVITEMTYPE DESC PURCHASEDESC ACCNT ASSETACCNT COGSACCNT
--   QNTY QNTY PRICE COST TAXABLE SALESTAXCODE PAYMETH TAXVEND PREFVEND REORDERPOINT EXTRA
--   CUSTFLD1 CUSTFLD2 CUSTFLD3 CUSTFLD4 CUSTFLD5 DEP_TYPE ISPASSEDTHRU HIDDEN DELCOUNT USEID
--   ISNEW PO_NUM SERIALNUM WARRANTY LOCATION VENDOR ...
-- so NAME 2, REFNUM 3, INVITEMTYPE 5, DESC 6, PURCHASEDESC 7, CUSTFLD1-5 22-26.
--
-- Per system, in this order:
--   "txtItemRet"     the return field (NAME, the item's full name); the settings row's
--                    CustomReturn names it;
--   "cmbItemDescrip" description choices; the import takes the FIRST of these rows, so the
--                    default one comes first and is the only one marked default;
--   "cmbItemScan0"   scan field choices in list order; the first is preselected when nothing is
--                    remembered. Custom fields come first: that is where shops keep barcodes.
WITH iifFields(ord, Control, Field, Position, isDefault) AS (VALUES
    (1,  'txtItemRet',     'NAME',          2, 0),
    (2,  'cmbItemDescrip', 'DESC',          6, -1),
    (3,  'cmbItemDescrip', 'PURCHASEDESC',  7, 0),
    (4,  'cmbItemScan0',   'CUSTFLD1',     22, 0),
    (5,  'cmbItemScan0',   'CUSTFLD2',     23, 0),
    (6,  'cmbItemScan0',   'CUSTFLD3',     24, 0),
    (7,  'cmbItemScan0',   'CUSTFLD4',     25, 0),
    (8,  'cmbItemScan0',   'CUSTFLD5',     26, 0),
    (9,  'cmbItemScan0',   'NAME',          2, 0),
    (10, 'cmbItemScan0',   'REFNUM',        3, 0))
INSERT INTO tblImport (Accounting, Control, Field, Position, "default")
SELECT a.Accounting, iifFields.Control, iifFields.Field, iifFields.Position, iifFields.isDefault
FROM tblAccounting AS a CROSS JOIN iifFields
WHERE a.UseIFF = -1
ORDER BY a.rowid, iifFields.ord;

-- Item kinds read from a QuickBooks company file: the kinds a shop sells over the counter as
-- goods and labels with a barcode - inventory parts, non-inventory parts, inventory assemblies
-- and item groups (kits sold as one line). Services, other charges (freight, fees) and
-- discounts carry no barcode; reading them would only fill the import errors with
-- "Custom Field is not Found" when the scan field is a custom field.
WITH kinds(ord, Code, isExcluded) AS (VALUES
    (1, 'INVENTORY', 0),
    (2, 'PART',      0),
    (3, 'ASSEM',     0),
    (4, 'GROUP',     0),
    (5, 'SERV',     -1),
    (6, 'OTHC',     -1),
    (7, 'DISC',     -1))
INSERT INTO tblExclude (Accounting, Type, Code, "Exclude")
SELECT a.Accounting, 'Products', kinds.Code, kinds.isExcluded
FROM tblAccounting AS a CROSS JOIN kinds
WHERE a.UseQBSDK = -1
ORDER BY a.rowid, kinds.ord;

-- Column of the item kind (INVITEMTYPE) in an IIF item export, per system that reads IIF files.
INSERT INTO tblExcludeLocation (accounting, type, location)
SELECT Accounting, 'Products', 5 FROM tblAccounting WHERE UseIFF = -1 ORDER BY rowid;
