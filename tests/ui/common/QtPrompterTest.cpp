// The Qt prompter: filter conversion, and real dialogs answered by a simulated user.
#include "ui/common/QtPrompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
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

// The save dialog adds the default extension to a typed name and asks before it replaces
// an existing file; No to that question keeps the dialog open.
// Types a whole path into the dialog's file name box, as a user may. (Selecting the file
// through the dialog would depend on how far its folder listing has been read, which the
// dialog does in the background.)
void typeFileName(QFileDialog* dialog, const QString& path) {
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(path);
}

TEST(QtPrompterTest, SaveDialogAddsTheExtensionAndAsksBeforeOverwriting) {
    QtPrompter p;
    QTemporaryDir dir;
    whenModal([&dir](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        typeFileName(dialog, dir.filePath("Monday"));
        static_cast<QDialog*>(dialog)->accept();
    });
    EXPECT_EQ(p.saveFileName("Save As", dir.path(), "", "mdb"), dir.filePath("Monday.mdb"));

    QFile existing(dir.filePath("Monday.mdb"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    bool asked = false;
    whenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        // The question is a box of its own over the dialog.
        auto* timer = new QTimer(dialog);
        QObject::connect(timer, &QTimer::timeout, [&, timer, dialog] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                return;
            }
            timer->stop();
            asked = box->text().contains("Monday.mdb");
            box->button(QMessageBox::No)->click();
            QTimer::singleShot(50, dialog, [dialog] {
                EXPECT_TRUE(dialog->isVisible()) << "No keeps the dialog open";
                dialog->reject();
            });
        });
        timer->start(10);
        typeFileName(dialog, dir.filePath("Monday"));
        QMetaObject::invokeMethod(
            dialog, [dialog] { static_cast<QDialog*>(dialog)->accept(); }, Qt::QueuedConnection);
    });
    EXPECT_EQ(p.saveFileName("Save As", dir.path(), "", "mdb"), std::nullopt);
    EXPECT_TRUE(asked);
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
