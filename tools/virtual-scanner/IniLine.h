// The COM<N>= line of transltr.ini as orvane-virtual-scanner writes it, apart from the tool
// so that it can be checked against the program's own reading of the file.
#pragma once

#include <cstddef>
#include <string>

namespace virtual_scanner {

// The head of transltr.ini that the program reads; a line beyond it is never found.
constexpr std::size_t kIniReadBytes = 1 << 20;

// The file with the first line whose key is `key` replaced by `line` (its line end kept), or
// with `line` added at the end. Lines end in CR LF, CR or LF, as the program reads them; a
// new line takes the file's own line end. A UTF-8 BOM at the start is no part of the first
// line's key, as the program reads it. `lineEnd`, when given, gets the offset just past the
// written line.
inline std::string withIniLine(const std::string& content, const std::string& key,
                               const std::string& line, std::size_t* lineEnd = nullptr) {
    std::string out;
    out.reserve(content.size() + line.size() + 2);
    bool replaced = false;
    std::size_t start = content.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    out.append(content, 0, start);
    while (start < content.size()) {
        std::size_t end = start;
        while (end < content.size() && content[end] != '\r' && content[end] != '\n') {
            ++end;
        }
        std::size_t next = end;
        if (next < content.size() && content[next] == '\r') {
            ++next;
        }
        if (next < content.size() && content[next] == '\n' &&
            (next == end || content[end] == '\r')) {
            ++next;
        }
        const std::string text = content.substr(start, end - start);
        const std::size_t eq = text.find('=');
        if (!replaced && eq != std::string::npos && text.compare(0, eq, key) == 0 &&
            eq == key.size()) {
            out += line;
            replaced = true;
            if (lineEnd != nullptr) {
                *lineEnd = out.size();
            }
        } else {
            out += text;
        }
        out.append(content, end, next - end);
        start = next;
    }
    if (!replaced) {
        const char* eol = content.find("\r\n") != std::string::npos ? "\r\n"
                          : content.find('\n') != std::string::npos ? "\n"
                          : content.find('\r') != std::string::npos ? "\r"
                                                                    : "\n";
        if (!out.empty() && out.back() != '\n' && out.back() != '\r') {
            out += eol;
        }
        out += line;
        if (lineEnd != nullptr) {
            *lineEnd = out.size();
        }
        out += eol;
    }
    return out;
}

} // namespace virtual_scanner
