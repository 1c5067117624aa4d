// The mapping window's registration.
#include "mapping/MappingWindows.h"

#include "mapping/frmMap.h"

MappingWindows::MappingWindows(AppContext& context, QObject* parent)
    : QObject(parent), m_context(context) {
    FeatureWindows::registerWindow(FeatureWindow::MapAccounting,
                                   [this](WindowRequester) { return make(); });
}

MappingWindows::~MappingWindows() {
    FeatureWindows::registerWindow(FeatureWindow::MapAccounting, {});
}

frmMap* MappingWindows::current() const {
    return m_current;
}

std::unique_ptr<QWidget> MappingWindows::make() {
    if (m_current) {
        // One mapping window at a time: two would import into the same table at once.
        m_current->raise();
        m_current->activateWindow();
        return nullptr;
    }
    auto window = std::make_unique<frmMap>(m_context);
    window->Form_Load();
    m_current = window.get();
    return window;
}
