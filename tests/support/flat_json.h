#pragma once
// Reads one line of JSON Lines that holds a flat object (string and number members, as the
// terminal tool's --json writes them) into a map of member name to value: strings unescaped,
// numbers as written. Enough to check the tool's output without a JSON library; anything else
// (nesting, arrays, a stray character) is refused.

#include <cctype>
#include <map>
#include <string>

using JsonObject = std::map<std::string, std::string>;

namespace flat_json_detail {

inline bool ReadString(const std::string& text, std::size_t& at, std::string& value) {
    if (at >= text.size() || text[at] != '"') return false;
    value.clear();
    for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            ++at;
            return true;
        }
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (c != '\\') {
            value += c;
            continue;
        }
        if (++at >= text.size()) return false;
        switch (text[at]) {
            case '"':
            case '\\':
            case '/':
                value += text[at];
                break;
            case 'n':
                value += '\n';
                break;
            case 'r':
                value += '\r';
                break;
            case 't':
                value += '\t';
                break;
            case 'u': {
                if (at + 4 >= text.size()) return false;
                const int code = std::stoi(text.substr(at + 1, 4), nullptr, 16);
                if (code > 0x7F) return false;  // only what the tool escapes: control bytes
                value += static_cast<char>(code);
                at += 4;
                break;
            }
            default:
                return false;
        }
    }
    return false;
}

inline bool ReadNumber(const std::string& text, std::size_t& at, std::string& value) {
    const std::size_t start = at;
    if (at < text.size() && text[at] == '-') ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    value = text.substr(start, at - start);
    return !value.empty() && value != "-";
}

}  // namespace flat_json_detail

inline bool ParseFlatJsonObject(const std::string& text, JsonObject& object) {
    using namespace flat_json_detail;
    object.clear();
    std::size_t at = 0;
    if (text.empty() || text[at++] != '{') return false;
    for (bool first = true;; first = false) {
        if (at < text.size() && text[at] == '}') return first ? at + 1 == text.size() : false;
        std::string name;
        std::string value;
        if (!ReadString(text, at, name) || at >= text.size() || text[at++] != ':') return false;
        const bool ok = at < text.size() && text[at] == '"' ? ReadString(text, at, value)
                                                            : ReadNumber(text, at, value);
        if (!ok || object.count(name) != 0) return false;
        object[name] = value;
        if (at < text.size() && text[at] == ',') {
            ++at;
            if (at < text.size() && text[at] == '}') return false;
            continue;
        }
        return at + 1 == text.size() && text[at] == '}';
    }
}
