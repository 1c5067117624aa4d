// The baseline of the start-up benchmark: the smallest Qt Widgets program with a main
// window, a menu bar and a few controls, captioned like the program's running window.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.menuBar()
        ->addMenu(QStringLiteral("&File"))
        ->addAction(QStringLiteral("E&xit"), &app, &QApplication::quit);
    auto* central = new QWidget(&window);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(new QLabel(QStringLiteral("Hello"), central));
    layout->addWidget(new QPushButton(QStringLiteral("&Start"), central));
    window.setCentralWidget(central);
    window.setWindowTitle(QStringLiteral("Bench Hello "));
    window.show();
    return QApplication::exec();
}
