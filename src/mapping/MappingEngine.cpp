// The mapping windows' calls into the import engine.
#include "mapping/MappingEngine.h"

#include "core/AppError.h"

namespace {

ProgressCallback callbackFor(WorkProgress& progress) {
    return [&progress](const ImportProgress& p) {
        return progress.update(p.position, p.maximum, p.label);
    };
}

IifSource iifSource(const ImportRequest& r) {
    return IifSource{.path = r.source,
                     .accounting = r.accounting,
                     .scanField = r.scanField,
                     .returnField = r.returnField};
}

// Runs engine work; a stop the user asked for is an outcome, not a failure.
template <typename Work>
bool stoppable(WorkProgress& progress, Work work) {
    try {
        work();
        return true;
    } catch (const AppError& e) {
        if (e.number == ErrNo::kUserInterrupt && progress.stopRequested()) {
            return false;
        }
        throw;
    }
}

AppError noImportFor(int kind) {
    return AppError(ErrNo::kInvalidOperation,
                    QStringLiteral("There is no import for source kind %1.").arg(kind));
}

} // namespace

bool runImport(const ImportRequest& r, WorkProgress& progress, ImportResult& counts) {
    const ImportTarget target{
        .databasePath = r.dataPath, .accsysPath = r.accsysPath, .sharedDatabase = r.shared};
    return stoppable(progress, [&] {
        if (r.kind == SourceKind::kIif) {
            counts = ImportIifFile(iifSource(r), target, callbackFor(progress));
        } else if (r.kind == SourceKind::kTab || r.kind == SourceKind::kComma) {
            counts = ImportCustomFile(r.source, delimiterOfKind(r.kind), target,
                                      callbackFor(progress), r.columns);
        } else {
            throw noImportFor(r.kind);
        }
    });
}

bool buildPreview(const ImportRequest& r, WorkProgress& progress) {
    return stoppable(progress, [&] {
        if (r.kind == SourceKind::kIif) {
            LoadIifPreview(iifSource(r), r.localPath, r.accsysPath, callbackFor(progress));
        } else if (r.kind == SourceKind::kTab || r.kind == SourceKind::kComma) {
            LoadDelimitedPreview(r.source, delimiterOfKind(r.kind), r.localPath,
                                 callbackFor(progress), r.columns);
        } else {
            throw noImportFor(r.kind);
        }
    });
}

bool fetchQuickBooksNames(const QuickBooksWork& work, QuickBooksNames& result) {
    result.failure = work.reader->GetCustomFieldNames(work.link, work.appName, result.names);
    return true;
}

bool readQuickBooks(const QuickBooksWork& work, const QbReadRequest& request,
                    WorkProgress& progress, QbReadResult& result) {
    return stoppable(progress, [&] {
        result = work.reader->ReadQuickBooksItems(work.link, work.appName, request,
                                                  callbackFor(progress));
    });
}

QString countsText(const ImportResult& c) {
    return importCountsText(c);
}
