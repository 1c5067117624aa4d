// Closing the main window ends the program: other windows still open are destroyed with
// the process and do not get to run (or refuse) their own closing.
#include "MainWindowFixture.h"

#include "app/Program.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>

namespace {

class ProgramEndTest : public MainWindowFixture {};

// A dialog with unsaved changes whose user would answer Cancel to the save question.
class RefusingWindow : public QWidget {
public:
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* e) override {
        ++closes;
        e->ignore();
    }
};

TEST_F(ProgramEndTest, ClosingTheMainWindowEndsWithoutClosingOtherWindows) {
    endProgramWithMainWindow(*main);
    RefusingWindow other;
    other.show();
    main->show();
    constexpr int kStuck = 7;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(kStuck); });
    guard.start(3000);
    QTimer::singleShot(0, main.get(), [this] { main->close(); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(other.closes, 0);
    EXPECT_FALSE(tray->iconShown());
}

} // namespace
