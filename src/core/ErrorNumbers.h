// The catalogue of error numbers: every number the program raises or recognises, named
// once. Users of the older desktop tools know these numbers from their messages, so they
// stay as they were: runtime errors below 100, file errors in the 50s and 70s, engine
// failures in the 3000s, serial-port failures in the 8000s.
#pragma once

namespace ErrNo {
// No error (what a check that found no failure reports)
constexpr int kNone = 0;

// Runtime
constexpr int kOverflow = 6;
constexpr int kOutOfMemory = 7;
constexpr int kTypeMismatch = 13;
constexpr int kUserInterrupt = 18; // work stopped at the user's request
constexpr int kInvalidUseOfNull = 94;
constexpr int kInvalidPropertyValue = 380;

// Files
constexpr int kFileNotFound = 53;
constexpr int kDeviceIoError = 57;
constexpr int kPermissionDenied = 70;
constexpr int kPathFileAccessError = 75;

// Database engine
constexpr int kNoIndex = 3015;
constexpr int kUpdateWithoutEdit = 3020;
constexpr int kNoCurrentRecord = 3021;
constexpr int kDuplicateKey = 3022;
constexpr int kDatabaseNotFound = 3024;
constexpr int kNotUpdatable = 3027;
constexpr int kDatabaseDamaged = 3049;
constexpr int kDatabaseLocked = 3050;
constexpr int kSqlSyntax = 3075;
constexpr int kTableNotFound = 3078;
constexpr int kEngine = 3146; // any other engine failure
constexpr int kFieldTooSmall = 3163;
constexpr int kFieldExists = 3191;
constexpr int kDatabaseExists = 3204;
constexpr int kNotATable = 3219;
constexpr int kInvalidOperation = 3251;
constexpr int kInvalidFieldType = 3259;
constexpr int kFieldNotFound = 3265;
constexpr int kNotADatabase = 3343;
constexpr int kObjectClosed = 3420;
constexpr int kConversionError = 3421;
constexpr int kServerConnection = 3151; // a database server cannot be reached or refused the login

// Serial port
constexpr int kInvalidPort = 8002;
constexpr int kPortAlreadyOpen = 8005;
constexpr int kPortFailure = 8015;
constexpr int kPortNotOpen = 8018;

// Keystrokes: a keystroke string the keystroke facility cannot type
constexpr int kKeystrokes = 28000;

// QuickBooks link: a connection or session that failed, or a response that cannot be read
constexpr int kQuickBooks = 28100;

// Dialogs
constexpr int kDialogCancelled = 32755;
} // namespace ErrNo
