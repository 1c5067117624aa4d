// The recording backend that scanning tests use in place of real typing.
#include "keys/RecordingBackend.h"
#include "keys/KeysError.h"

#include <gtest/gtest.h>

namespace {

TEST(RecordingBackend, RecordsEveryCallInOrder) {
    RecordingBackend backend;
    backend.typeKeys(U"B{(}2{)}~");
    backend.typeUtf8("+a{TAB 2}é");
    EXPECT_EQ(backend.calls(), 2);
    EXPECT_EQ(backend.text(), "B(2){ENTER}<Shift>a</Shift>{TAB}{TAB}é");
    EXPECT_EQ(backend.typedCharacters(), U"B(2)aé");
    backend.clear();
    EXPECT_EQ(backend.text(), "");
}

TEST(RecordingBackend, MalformedStringsAndFailuresRecordNothing) {
    RecordingBackend backend;
    EXPECT_THROW(backend.typeKeys(U"abc{"), KeysError);
    EXPECT_EQ(backend.calls(), 0); // refused by the parser before reaching the backend
    backend.failNextWith("No window has the keyboard focus: nothing was typed.");
    try {
        backend.typeKeys(U"abc");
        FAIL() << "the failure was not raised";
    } catch (const KeysError& e) {
        EXPECT_STREQ(e.what(), "No window has the keyboard focus: nothing was typed.");
    }
    EXPECT_EQ(backend.text(), "");
    backend.typeKeys(U"abc"); // only the next call fails
    EXPECT_EQ(backend.text(), "abc");
}

} // namespace
