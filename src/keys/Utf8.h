// UTF-8 <-> UTF-32 for keystroke strings that arrive as bytes (command line, files).
#pragma once

#include <string>
#include <string_view>

// Throws KeysError naming the byte offset when the bytes are not valid UTF-8 (overlong
// forms, surrogates and values above U+10FFFF are invalid too).
std::u32string decodeUtf8(std::string_view bytes);

// Code points that are not Unicode scalar values are written as U+FFFD.
std::string encodeUtf8(std::u32string_view text);
void appendUtf8(std::string& out, char32_t c);
