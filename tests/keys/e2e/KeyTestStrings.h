// The strings every keystroke backend's end-to-end test types into a real window, with what
// must arrive (as a terminal sends it: Tab "\t", Enter "\r").
#pragma once

#include "keys/KeystrokeParser.h"
#include "keys/Utf8.h"

#include <QByteArray>
#include <vector>

struct Case {
    QByteArray keys;
    QByteArray expected;
};

inline std::vector<Case> characterCases() {
    const QByteArray punctuation = " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
    const QByteArray escapedPunctuation = QByteArray::fromStdString(
        encodeUtf8(KeystrokeParser::escape(decodeUtf8(punctuation.toStdString()))));
    return {
        {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyz"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {"0123456789", "0123456789"},
        {escapedPunctuation, punctuation},
        {"éèàüöäçÉÜÖÄ€ß", "éèàüöäçÉÜÖÄ€ß"},
        {"Ωж中😀", "Ωж中😀"},
        {"a{TAB}b~c{ENTER}d", "a\tb\rc\rd"},
        {"+(abc)d+e+(x+y)", "ABCdEXY"},
        {"{(}{)}{+}{~}{%}{^}{[}{]}{{}{}}", "()+~%^[]{}"},
        {"{a 3}{TAB 2}{~ 2}{é 2}", "aaa\t\t~~éé"},
        {"x\ty\r\nz[1]", "x\ty\rz[1]"},
    };
}
