// Work run where it stands.
#include "maintenance/MaintenanceWork.h"

void DirectWork::run(const QString& caption, const std::function<void(const StepReport&)>& work) {
    captions << caption;
    work([this](const QString& step, int, int) { steps << step; });
}
