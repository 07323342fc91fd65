#pragma once
// Reads one line of JSON Lines that holds a flat object (string, number and true/false members,
// as the terminal tool's --json writes them) into a map of member name to value: strings
// unescaped, numbers and literals as written; the members of an object inside it (one level)
// as "OUTER.INNER". Enough to check the tool's output without a JSON library; anything else
// (deeper nesting, arrays, a stray character) is refused, and so is what a
// strict parser refuses: bytes that are not UTF-8, a control byte or a surrogate escape.

#include <cctype>
#include <map>
#include <string>

using JsonObject = std::map<std::string, std::string>;

namespace flat_json_detail {

// The length of the well-formed UTF-8 sequence at text[at] (a lead byte from 0x80 up), or 0
// when it is not one: no overlong forms, no surrogates, nothing above U+10FFFF.
inline std::size_t Utf8SequenceLength(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
    };
    const unsigned lead = byte(0);
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

inline void AppendUtf8(std::string& value, int code) {
    if (code < 0x80) {
        value += static_cast<char>(code);
    } else if (code < 0x800) {
        value += static_cast<char>(0xC0 | (code >> 6));
        value += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        value += static_cast<char>(0xE0 | (code >> 12));
        value += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        value += static_cast<char>(0x80 | (code & 0x3F));
    }
}

inline bool ReadString(const std::string& text, std::size_t& at, std::string& value) {
    if (at >= text.size() || text[at] != '"') return false;
    value.clear();
    for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            ++at;
            return true;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) return false;
        if (byte >= 0x80) {
            const std::size_t length = Utf8SequenceLength(text, at);
            if (length == 0) return false;
            value.append(text, at, length);
            at += length - 1;
            continue;
        }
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
                for (std::size_t i = 1; i <= 4; ++i) {
                    if (!std::isxdigit(static_cast<unsigned char>(text[at + i]))) return false;
                }
                const int code = std::stoi(text.substr(at + 1, 4), nullptr, 16);
                if (code >= 0xD800 && code <= 0xDFFF) return false;  // the tool writes no pairs
                AppendUtf8(value, code);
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
    for (const char* literal : {"true", "false"}) {
        if (text.compare(at, std::string(literal).size(), literal) == 0) {
            value = literal;
            at += value.size();
            return true;
        }
    }
    const std::size_t start = at;
    if (at < text.size() && text[at] == '-') ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    value = text.substr(start, at - start);
    return !value.empty() && value != "-";
}

// The members of the object that begins at text[at], each name after prefix; an object among
// them (one level deep: the terminal tool's "device" of --all) gives members "NAME.INNER".
inline bool ReadMembers(const std::string& text, std::size_t& at, const std::string& prefix,
                        JsonObject& object) {
    if (at >= text.size() || text[at++] != '{') return false;
    for (bool first = true;; first = false) {
        if (at < text.size() && text[at] == '}') {
            ++at;
            return first;
        }
        std::string name;
        std::string value;
        if (!ReadString(text, at, name) || at >= text.size() || text[at++] != ':') return false;
        name.insert(0, prefix);
        if (at < text.size() && text[at] == '{') {
            if (!prefix.empty() || !ReadMembers(text, at, name + ".", object)) return false;
        } else {
            const bool ok = at < text.size() && text[at] == '"' ? ReadString(text, at, value)
                                                                : ReadNumber(text, at, value);
            if (!ok || object.count(name) != 0) return false;
            object[name] = value;
        }
        if (at < text.size() && text[at] == ',') {
            ++at;
            if (at < text.size() && text[at] == '}') return false;
            continue;
        }
        if (at >= text.size() || text[at] != '}') return false;
        ++at;
        return true;
    }
}

}  // namespace flat_json_detail

inline bool ParseFlatJsonObject(const std::string& text, JsonObject& object) {
    object.clear();
    std::size_t at = 0;
    return flat_json_detail::ReadMembers(text, at, "", object) && at == text.size();
}
