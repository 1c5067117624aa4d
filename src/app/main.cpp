// orvane: turns a serial barcode scanner into a smart keyboard.
#include "app/Program.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    setApplicationNames();
    return runProgram(app);
}
