// The QuickBooks link record and the reader in use.
#include "mapping/quickbooks/QuickBooksLink.h"

#include "core/AppSettings.h"
#include "core/Prompter.h"

namespace {

// Stands in for the reader until the link to QuickBooks is built: no field names, no
// items, and a plain word to the user instead of a made-up result.
class MissingQuickBooksReader final : public QuickBooksReader {
public:
    bool isAvailable() const override { return false; }
    QStringList GetCustomFieldNames() override { return {}; }
    bool ReadQuickBooksItems(bool, const QString&) override {
        prompter().message(quickBooksLinkMissingText(), appSettings().AppTitle,
                           PromptIcon::Information, PromptButtons::Ok);
        return false;
    }
};

std::unique_ptr<QuickBooksReader>& installed() {
    static std::unique_ptr<QuickBooksReader> reader;
    return reader;
}

} // namespace

QuickBooksLinkRecord& quickBooksLink() {
    static QuickBooksLinkRecord link;
    return link;
}

QuickBooksReader& quickBooksReader() {
    static MissingQuickBooksReader missing;
    if (installed()) {
        return *installed();
    }
    return missing;
}

std::unique_ptr<QuickBooksReader> setQuickBooksReader(std::unique_ptr<QuickBooksReader> reader) {
    std::unique_ptr<QuickBooksReader> previous = std::move(installed());
    installed() = std::move(reader);
    return previous;
}

QString quickBooksLinkMissingText() {
    return QStringLiteral(
        "This version of the program cannot read QuickBooks company files (.qbw) yet: the "
        "link to QuickBooks is not built.\r\nExport the item list from QuickBooks as an IIF "
        "file (File > Utilities > Export > Lists to IIF Files) and choose that file instead.");
}
