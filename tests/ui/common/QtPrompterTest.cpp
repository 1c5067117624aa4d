// The Qt prompter: filter conversion, and real dialogs answered by a simulated user.
#include "ui/common/QtPrompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Acts on the next modal dialog as soon as it is shown.
void whenModal(std::function<void(QWidget*)> act) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start(10);
}

TEST(QtPrompterTest, Filters) {
    EXPECT_EQ(QtPrompter::qtFilters("All (*.*)|*.*|Databases (*.mdb)|*.mdb"),
              QStringList({"All (*)", "Databases (*.mdb)"}));
    EXPECT_EQ(QtPrompter::qtFilters("Text|*.txt;*.csv"), QStringList({"Text (*.txt *.csv)"}));
    EXPECT_EQ(QtPrompter::qtFilters("Images (*.png);;All (*)"),
              QStringList({"Images (*.png)", "All (*)"}));
    EXPECT_TRUE(QtPrompter::qtFilters("").isEmpty());
}

TEST(QtPrompterTest, MessageBox) {
    QtPrompter p;
    QString text;
    QString title;
    whenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        text = box->text();
        title = box->windowTitle();
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(p.message("Lost Connection to Shared Database\r\nAt x", "Velmora Translator",
                        PromptIcon::Question, PromptButtons::YesNo),
              PromptAnswer::No);
    EXPECT_EQ(text, QStringLiteral("Lost Connection to Shared Database\nAt x"));
    EXPECT_EQ(title, QStringLiteral("Velmora Translator"));
}

TEST(QtPrompterTest, InputAndFileDialogs) {
    QtPrompter p;
    whenModal([](QWidget* w) {
        auto* dialog = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->setTextValue("Night shift");
        dialog->accept();
    });
    EXPECT_EQ(p.inputBox("Enter Name:", "", ""), QStringLiteral("Night shift"));

    whenModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    EXPECT_EQ(p.inputBox("Enter Name:", "", "x"), std::nullopt);

    whenModal([](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->selectedNameFilter(), QStringLiteral("Databases (*.mdb)"));
        dialog->reject();
    });
    EXPECT_EQ(p.openFileName("Open", QDir::tempPath(), "All (*.*)|*.*|Databases (*.mdb)|*.mdb"),
              std::nullopt);
}

TEST(QtPrompterTest, DestructiveQuestionsDefaultToNo) {
    QtPrompter p;
    whenModal([](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        EXPECT_NE(box->button(QMessageBox::Yes), nullptr);
        box->defaultButton()->click();
    });
    EXPECT_EQ(p.message("Delete everything?", "Velmora Translator", PromptIcon::Question,
                        PromptButtons::YesNoDefaultNo),
              PromptAnswer::No);
}

} // namespace
