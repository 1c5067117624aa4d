// Work run where it stands.
#include "maintenance/MaintenanceWork.h"

// Steps and `then` both run before this returns; an exception from the steps reaches `then`
// instead of the caller.
void DirectWork::run(const QString& caption, MaintenanceSteps work, AfterSteps then) {
    captions << caption;
    std::exception_ptr failure;
    try {
        work([this](const QString& step, int, int) { steps << step; });
    } catch (...) {
        failure = std::current_exception();
    }
    then(failure);
}
