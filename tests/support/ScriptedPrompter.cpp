// Scripted answers for the prompter.
#include "ScriptedPrompter.h"

#include "core/AppSettings.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QStringList>

namespace {

const char* kindName(ScriptedPrompter::Kind kind) {
    switch (kind) {
    case ScriptedPrompter::Kind::Message:
        return "message box";
    case ScriptedPrompter::Kind::Input:
        return "input box";
    case ScriptedPrompter::Kind::OpenFile:
        return "open file dialog";
    case ScriptedPrompter::Kind::SaveFile:
        return "save file dialog";
    }
    return "prompt";
}

// Lists the buttons of each set, so that a script cannot give an answer the user could not have
// clicked. YesNoDefaultNo accepts the same answers as YesNo: the default adds no button.
bool offers(PromptButtons buttons, PromptAnswer answer) {
    using A = PromptAnswer;
    switch (buttons) {
    case PromptButtons::Ok:
        return answer == A::Ok;
    case PromptButtons::OkCancel:
        return answer == A::Ok || answer == A::Cancel;
    case PromptButtons::YesNo:
    case PromptButtons::YesNoDefaultNo:
        return answer == A::Yes || answer == A::No;
    case PromptButtons::YesNoCancel:
        return answer == A::Yes || answer == A::No || answer == A::Cancel;
    case PromptButtons::RetryCancel:
        return answer == A::Retry || answer == A::Cancel;
    case PromptButtons::AbortRetryIgnore:
        return answer == A::Abort || answer == A::Retry || answer == A::Ignore;
    }
    return false;
}

// Picks the answer that declines, for prompts that have already failed the test. A box with Ok
// alone has no such button and gets Ok; the sets that leave the switch all have Cancel.
PromptAnswer safeAnswer(PromptButtons buttons) {
    switch (buttons) {
    case PromptButtons::Ok:
        return PromptAnswer::Ok;
    case PromptButtons::YesNo:
    case PromptButtons::YesNoDefaultNo:
        return PromptAnswer::No;
    case PromptButtons::AbortRetryIgnore:
        return PromptAnswer::Abort;
    case PromptButtons::OkCancel:
    case PromptButtons::YesNoCancel:
    case PromptButtons::RetryCancel:
        break;
    }
    return PromptAnswer::Cancel;
}

} // namespace

ScriptedPrompter::ScriptedPrompter() : m_reporter(*this, appSettings()) {
    // The prompter that was installed before is kept for the destructor to put back. Nested
    // instances therefore have to end in the reverse order of their creation.
    m_previous = setPrompter(this);
}

ScriptedPrompter::~ScriptedPrompter() {
    setPrompter(m_previous);
    // ADD_FAILURE does not end the test or throw, so the destructor can report every expectation
    // left, one failure each.
    for (const Expected& e : m_expected) {
        ADD_FAILURE() << "expected " << kindName(e.kind) << " \"" << e.textPart.toStdString()
                      << "\" was never shown";
    }
}

ScriptedPrompter& ScriptedPrompter::expectMessage(const QString& textPart, PromptAnswer answer) {
    // The last two fields, value and hasValue, are read for input boxes and file dialogs only; a
    // message box is answered from the answer field.
    m_expected.push_back({Kind::Message, textPart, answer, QString(), false});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::expectInput(const std::optional<QString>& answer,
                                                const QString& promptPart) {
    // Cancel and an accepted empty text both store an empty value; hasValue is what tells them
    // apart when inputBox() answers.
    m_expected.push_back({Kind::Input, promptPart, PromptAnswer::Ok, answer.value_or(QString()),
                          answer.has_value()});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::expectOpenFile(const std::optional<QString>& path) {
    // The text part stays empty because a file dialog is matched by kind alone: fileDialog()
    // passes an empty text to take(), and every text contains the empty one.
    m_expected.push_back(
        {Kind::OpenFile, QString(), PromptAnswer::Ok, path.value_or(QString()), path.has_value()});
    return *this;
}

ScriptedPrompter& ScriptedPrompter::expectSaveFile(const std::optional<QString>& path) {
    m_expected.push_back(
        {Kind::SaveFile, QString(), PromptAnswer::Ok, path.value_or(QString()), path.has_value()});
    return *this;
}

QStringList ScriptedPrompter::messages() const {
    QStringList texts;
    for (const Shown& s : m_shown) {
        if (s.kind == Kind::Message) {
            texts.append(s.text);
        }
    }
    return texts;
}

// Compares the prompt with the front of the queue only, so prompts have to come in the order they
// were scripted. An expectation further back is not searched for, even if it would match.
std::optional<ScriptedPrompter::Expected> ScriptedPrompter::take(Kind kind, const QString& text) {
    if (m_expected.empty()) {
        ADD_FAILURE() << "unexpected " << kindName(kind) << ": \"" << text.toStdString() << "\"";
        return std::nullopt;
    }
    const Expected& next = m_expected.front();
    if (next.kind != kind || !text.contains(next.textPart)) {
        ADD_FAILURE() << "unexpected " << kindName(kind) << ": \"" << text.toStdString()
                      << "\"; expected " << kindName(next.kind) << " \""
                      << next.textPart.toStdString() << "\"";
        // The expectation stays in the queue. A stray prompt thus does not use up the answer meant
        // for the next one, and if the expected prompt never comes, the destructor reports that
        // too.
        return std::nullopt;
    }
    // Copied before pop_front(), since next refers to the element that the pop destroys.
    Expected e = next;
    m_expected.pop_front();
    return e;
}

PromptAnswer ScriptedPrompter::message(const QString& text, const QString& title, PromptIcon icon,
                                       PromptButtons buttons) {
    // Recorded before take() decides, so that shown() and messages() also hold the prompts that
    // fail the test.
    m_shown.push_back({Kind::Message, text, title, icon, buttons, {}, {}, {}, {}});
    const std::optional<Expected> e = take(Kind::Message, text);
    if (!e) {
        return safeAnswer(buttons);
    }
    // take() has removed the expectation by now, so a wrong button is reported here once and not
    // again as "never shown" by the destructor.
    if (!offers(buttons, e->answer)) {
        ADD_FAILURE() << "scripted answer is not a button of the message box \""
                      << text.toStdString() << "\"";
        return safeAnswer(buttons);
    }
    return e->answer;
}

std::optional<QString> ScriptedPrompter::inputBox(const QString& prompt, const QString& title,
                                                  const QString& defaultText) {
    m_shown.push_back({Kind::Input,
                       prompt,
                       title,
                       PromptIcon::None,
                       PromptButtons::OkCancel,
                       defaultText,
                       {},
                       {},
                       {}});
    const std::optional<Expected> e = take(Kind::Input, prompt);
    // An unexpected prompt and a scripted Cancel both give no value; for the former, take() has
    // already failed the test.
    return e && e->hasValue ? std::optional<QString>(e->value) : std::nullopt;
}

std::optional<QString> ScriptedPrompter::fileDialog(Kind kind, const QString& title,
                                                    const QString& folder, const QString& filter,
                                                    const QString& defaultExtension) {
    m_shown.push_back({kind,
                       QString(),
                       title,
                       PromptIcon::None,
                       PromptButtons::OkCancel,
                       {},
                       folder,
                       filter,
                       defaultExtension});
    const std::optional<Expected> e = take(kind, QString());
    if (!e || !e->hasValue) {
        return std::nullopt;
    }
    // With the default extension "csv", a scripted "out" becomes "out.csv", while "out.txt"
    // already has a suffix and is returned as it is.
    if (!defaultExtension.isEmpty() && QFileInfo(e->value).suffix().isEmpty()) {
        return e->value + u'.' + defaultExtension;
    }
    return e->value;
}

std::optional<QString> ScriptedPrompter::openFileName(const QString& title, const QString& folder,
                                                      const QString& filter) {
    // No default extension is passed, so the scripted path of an open dialog is returned
    // unchanged.
    return fileDialog(Kind::OpenFile, title, folder, filter);
}

std::optional<QString> ScriptedPrompter::saveFileName(const QString& title, const QString& folder,
                                                      const QString& filter,
                                                      const QString& defaultExtension) {
    return fileDialog(Kind::SaveFile, title, folder, filter, defaultExtension);
}
