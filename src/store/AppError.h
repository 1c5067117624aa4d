// The one error type of the program: a number the callers can test and a description
// in the program's own words.
#pragma once

#include <QString>
#include <exception>
#include <string>

struct AppError : std::exception {
    int number = 0;
    QString description;

    AppError(int num, QString desc) : number(num), description(std::move(desc)) {
        m_what = description.toStdString();
    }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    std::string m_what;
};

// Numbers the program recognises. Engine failures use the 3000 range, which users of
// the older desktop database engine will know from its messages.
namespace ErrNo {
constexpr int kOverflow = 6;
constexpr int kTypeMismatch = 13;
constexpr int kFileNotFound = 53;
constexpr int kInvalidUseOfNull = 94;
constexpr int kUpdateWithoutEdit = 3020;
constexpr int kNoCurrentRecord = 3021;
constexpr int kDuplicateKey = 3022;
constexpr int kDatabaseNotFound = 3024;
constexpr int kDatabaseDamaged = 3049;
constexpr int kDatabaseLocked = 3050;
constexpr int kTableNotFound = 3078;
constexpr int kSqlSyntax = 3075;
constexpr int kNotUpdatable = 3027;
constexpr int kNoIndex = 3015;
constexpr int kFieldTooSmall = 3163;
constexpr int kInvalidOperation = 3251;
constexpr int kObjectClosed = 3420;
constexpr int kConversionError = 3421;
constexpr int kFieldNotFound = 3265;
constexpr int kNotADatabase = 3343;
constexpr int kEngine = 3146; // any other engine failure
constexpr int kInvalidPort = 8002;
constexpr int kPortAlreadyOpen = 8005;
constexpr int kPortFailure = 8015;
constexpr int kKeystrokes = 28000; // a keystroke string the keystroke facility cannot type
constexpr int kDialogCancelled = 32755;
} // namespace ErrNo
