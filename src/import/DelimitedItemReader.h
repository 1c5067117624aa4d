// The item reader of custom delimited files (tab-delimited and comma-separated): by default
// column 1 return, column 2 scan, column 3 description, read as spreadsheets write them (see
// DelimitedRecords.h), cut to 160, 100 and 254 characters. Equal return and scan delete the
// entry; both present add or update it; one missing rejects the line, and so does a record
// whose quote is still open at the end of the file ("Quote Not Closed"). With a header the
// first record names the columns and is not an item.
#pragma once

#include "import/ImportEngine.h"
#include "import/ItemReader.h"

#include <memory>

class TextLineReader;

class DelimitedItemReader final : public ItemReader {
public:
    DelimitedItemReader(QString path, QChar delimiter, DelimitedColumns columns = {});
    ~DelimitedItemReader() override;

    ProgressPlan open(bool preview) override;
    void read(const EntryFieldSizes& sizes, ItemRecordSink& out) override;
    QString whereWord() const override { return QStringLiteral("line"); }
    bool sourceCaseWins() const override { return false; }

private:
    QString m_path;
    QChar m_delimiter;
    DelimitedColumns m_columns;
    std::unique_ptr<TextLineReader> m_lines;
};
