// The item reader of IIF exports. Columns are found by name in the file's own "!INVITEM" header
// line (each applies to the item lines after it until the next; a name repeated in a header
// means its first column); a file without one, or a name its header lacks, uses the positions
// of accsys.mdb. Every "INVITEM" line is an entry of its scan code, except the component lines
// between a group item (kind GRP) and its "ENDGRP" line, which are not items of their own, and
// item kinds never imported (subtotals, sales tax and its groups, payments, and what tblExclude
// excludes for the system). Lines without a scan or return code, and codes longer than their
// field, are rejected.
#pragma once

#include "import/ImportEngine.h"
#include "import/ImportSupport.h"
#include "import/ItemReader.h"

#include <memory>

class TextLineReader;

class IifItemReader final : public ItemReader {
public:
    IifItemReader(IifSource source, QString accsysPath);
    ~IifItemReader() override;

    ProgressPlan open(bool preview) override;
    void read(const EntryFieldSizes& sizes, ItemRecordSink& out) override;
    QString whereWord() const override { return QStringLiteral("line"); }
    bool sourceCaseWins() const override { return true; }

private:
    IifSource m_source;
    QString m_accsysPath;
    std::unique_ptr<TextLineReader> m_lines;
    IifLayout m_layout;
};

namespace import_detail {
// Whether a line is the record of `keyword`: the keyword alone or followed by a tab or blank.
bool isIifRecord(QStringView line, QLatin1String keyword);
} // namespace import_detail
