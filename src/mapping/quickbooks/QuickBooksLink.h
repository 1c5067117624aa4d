// The link to a QuickBooks company file: which file, edition and SDK generation the mapping
// window chose, and the reader that lists the company's item fields and reads its items.
// The reader that talks to QuickBooks is installed when the link is built; until then the
// stand-in below answers every request by telling the user that the link is missing.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// What the mapping window sets before it asks the reader anything.
struct QuickBooksLinkRecord {
    QString CompanyFile; // the trimmed Source path, empty for other source kinds
    QString Country;     // the accounting system's country edition ("US", "CA", "UK")
    bool UseSdk7 = false;
};

QuickBooksLinkRecord& quickBooksLink();

class QuickBooksReader {
public:
    virtual ~QuickBooksReader() = default;

    // False when this build cannot reach QuickBooks at all.
    virtual bool isAvailable() const = 0;
    // The item field names the company file offers as scan fields (empty entries are
    // ignored by the caller). Reads quickBooksLink().
    virtual QStringList GetCustomFieldNames() = 0;
    // Reads the company's items: with `update` into the translation table, otherwise into
    // the local preview table. True when that was done; on false the user has been told why.
    virtual bool ReadQuickBooksItems(bool update, const QString& fieldChoice) = 0;
};

// The reader in use: the one installed, else the stand-in that reports the missing link.
QuickBooksReader& quickBooksReader();
// Installs a reader (owned); nullptr goes back to the stand-in. Returns the previous one.
std::unique_ptr<QuickBooksReader> setQuickBooksReader(std::unique_ptr<QuickBooksReader> reader);

// What the stand-in tells the user.
QString quickBooksLinkMissingText();
