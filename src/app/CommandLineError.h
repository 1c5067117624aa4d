// Why QCommandLineParser::parse() refused a command line, in this system's own words, for
// every program of the project: "unknown option --x", "--x needs a value", "--x takes no
// value". Header only, Qt Core only: the tools include it without linking the program.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

namespace command_line {

// The argument that named `name`, as the user typed it (without "=value"): "-x", "--name",
// or "-name" for a program that reads single-dash words as long options.
inline QString optionAsTyped(const QString& name, const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg == QStringLiteral("--")) {
            break;
        }
        QString written = arg.section(u'=', 0, 0);
        QString bare = written;
        while (bare.startsWith(u'-')) {
            bare.remove(0, 1);
        }
        if (bare == name && written != bare) {
            return written;
        }
    }
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// The reason parse() returned false. `options` are those added to the parser, `arguments`
// what it was given (the program's name first).
inline QString parseError(const QCommandLineParser& parser,
                          const QList<QCommandLineOption>& options, const QStringList& arguments) {
    if (const QStringList unknown = parser.unknownOptionNames(); !unknown.isEmpty()) {
        return QStringLiteral("unknown option ") + optionAsTyped(unknown.constFirst(), arguments);
    }
    const QStringList given = parser.optionNames();
    for (const QCommandLineOption& option : options) {
        qsizetype times = 0;
        for (const QString& name : option.names()) {
            times += given.count(name);
        }
        if (times == 0) {
            continue;
        }
        const QString name = option.names().constLast();
        if (!option.valueName().isEmpty()) {
            // An option at the end of the line, without its value.
            if (parser.values(name).size() < times) {
                return optionAsTyped(name, arguments) + QStringLiteral(" needs a value");
            }
            continue;
        }
        for (qsizetype i = 1; i < arguments.size(); ++i) {
            const QString& arg = arguments.at(i);
            if (arg == QStringLiteral("--")) {
                break;
            }
            for (const QString& alias : option.names()) {
                if (arg.startsWith(QStringLiteral("--") + alias + u'=') ||
                    arg.startsWith(QStringLiteral("-") + alias + u'=')) {
                    return arg.section(u'=', 0, 0) + QStringLiteral(" takes no value");
                }
            }
        }
    }
    return parser.errorText();
}

} // namespace command_line
