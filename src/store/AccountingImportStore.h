// What accsys.mdb tells the imports about an accounting system: which sources it reads
// (tblAccounting), the fields of its items and their places in an IIF line (tblImport), and
// the item kinds it leaves out (tblExclude, tblExcludeLocation). accsys.mdb is always a file
// of the program folder, never on a server.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// The row of tblAccounting (accsys.mdb) of one accounting system. A missing row, or a flag
// holding no value, reads as No.
struct AccountingCapabilities {
    bool found = false; // the system has a row
    bool UseQBSDK = false;
    bool UseIFF = false;
    bool UseTDF = false;
    bool UseCSV = false;
    bool UseQBSDK7 = false;
    QString Country; // empty when it holds no value
};

// Reads the capabilities of `accounting` from the accsys.mdb at `accsysPath`. Throws AppError
// when the database cannot be read; a system without a row gives found == false.
AccountingCapabilities readAccountingCapabilities(const QString& accsysPath,
                                                  const QString& accounting);

// The scan field choices of an accounting system: Field of the tblImport rows with Control
// "cmbItemScan0", in table order. Empty when there are none.
QStringList scanFieldChoices(const QString& accsysPath, const QString& accounting);

// The description field choices (Control "cmbItemDescrip"), in table order, and the one whose
// "default" column is Yes (the last such row; empty when none).
struct DescriptionChoices {
    QStringList fields;
    QString defaultField;
};
DescriptionChoices descriptionFieldChoices(const QString& accsysPath, const QString& accounting);

// The return field of an accounting system: Field of its first tblImport row with Control
// "txtItemRet"; empty when it has none.
QString returnFieldOf(const QString& accsysPath, const QString& accounting);

// Whether `field` is a field of the accounting system with a return position: some tblImport
// row of the system names it (any Control), compared without regard to letter case.
bool isFieldOfAccounting(const QString& accsysPath, const QString& accounting,
                         const QString& field);

// Every Field the accounting system's tblImport rows name, in table order, each once (the
// names an IIF scan or return field may take).
QStringList fieldsOfAccounting(const QString& accsysPath, const QString& accounting);

// Column positions and item-kind exclusions of an accounting system: the fallback for an IIF
// file whose own !INVITEM header does not name a column.
struct IifLayout {
    QString scanField;
    QString returnField;
    QString descriptionField; // the Field of the first "cmbItemDescrip" row
    int scanPosition = 0;
    int returnPosition = 0;
    int descriptionPosition = 0;
    int kindPosition = 0; // column of the item kind (tblExcludeLocation); 0 when none
    QStringList excluded; // kind codes tblExclude leaves out
};
// The layout of `accounting` with `scanField` (a "cmbItemScan0" Field) and `returnField` (any
// Field of the system) as its scan and return columns; a position the tables do not give is 0.
IifLayout readIifLayout(const QString& accsysPath, const QString& accounting,
                        const QString& scanField, const QString& returnField);

// A product row of tblExclude: the kind code (as stored) and its Exclude value (null when the
// row holds none).
struct ProductExclusion {
    QString code;
    QVariant exclude;
};
// The product rows of tblExclude for an accounting system.
QList<ProductExclusion> productExclusions(const QString& accsysPath, const QString& accounting);
