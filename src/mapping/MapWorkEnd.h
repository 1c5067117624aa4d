// What a piece of the mapping window's work hands to its completion.
#pragma once

#include "core/AppError.h"
#include "mapping/MapController.h"

// What a piece of work left for its completion. Shared by the work and the completion: a
// cancelled future drops its results, and an update that ended before its stop was seen
// still has counts to show.
struct MapController::WorkEnd {
    Outcome outcome = Outcome::Done;
    std::optional<AppError> failure;
    bool quickBooks = false; // the import or preview reads QuickBooks
    ImportResult counts;
    QbReadResult qbResult;
    QuickBooksNames names;
};
