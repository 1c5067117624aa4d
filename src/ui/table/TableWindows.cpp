// The translation table window's registration.
#include "ui/table/TableWindows.h"

#include "core/ErrorReport.h"
#include "ui/common/FeatureWindows.h"
#include "ui/table/frmDataEntry.h"

void registerTranslationTableWindow() {
    FeatureWindows::registerWindow(FeatureWindow::TranslationTable,
                                   [](WindowRequester) -> std::unique_ptr<QWidget> {
                                       auto window = std::make_unique<frmDataEntry>();
                                       // A table that cannot be read is reported, and no window
                                       // opens.
                                       if (!runHandler([&window] { window->Form_Load(); })) {
                                           return nullptr;
                                       }
                                       return window;
                                   });
}
