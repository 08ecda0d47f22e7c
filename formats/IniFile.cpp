// The INI reader: the whole text is parsed once into hash tables of sections
// and keys, both under names folded to ASCII lower case, so names match
// without regard to case and reading is linear in the length of the text.
#include "formats/IniFile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>


namespace formats {

namespace {

// Turns INI text into a two-level table, section name to keys to values, and answers typed reads
// from it. The constructor or FromText hands the text to Parse, which fills sections_; the reads
// then only look up. ReadString and the number readers go through Find, where null means absent,
// and numbers pass on to ParseIniInteger or ParseIniFloat. An unopened file, an absent key and a
// malformed number all end in the caller's default.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Only A to Z change, whatever the locale. Parse and the lookups must fold alike, or stored names
// would not be found.
std::string Folded(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

} // namespace

TIniFile::TIniFile(const std::string& path) : fileName_(path)
{
    // Binary mode keeps the bytes as stored; Trim drops the CR of a CRLF line end.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Parse(text);
}

TIniFile TIniFile::FromText(std::string_view text)
{
    TIniFile ini;
    ini.Parse(text);
    return ini;
}

void TIniFile::Parse(std::string_view text)
{
    // Null until the first header, so keys above it are dropped. Adding sections keeps the pointer
    // valid, because an unordered_map does not move its elements when it rehashes.
    TValues* current = nullptr; // not owned: an element of sections_
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            // Text after the bracket is ignored, and a header without one takes the rest of the
            // line: "[a] x" and "[a" both open "a".
            const std::size_t close = line.find(']');
            const std::string_view name = Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
            // A section given again adds its new keys to the first one.
            current = &sections_[Folded(name)];
            continue;
        }
        if (current == nullptr)
            continue;
        // Only the first '=' splits, so "a=b=c" gives key "a" the value "b=c".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = Trim(line.substr(0, equals));
        std::string_view value = Trim(line.substr(equals + 1));
        // The size test keeps a lone quote from counting as both ends of a pair. Spaces inside the
        // quotes survive, since trimming came first.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        current->try_emplace(Folded(key), value); // the first occurrence wins
    }
}

// The result points into sections_ and must not outlive it. An empty value gives a pointer to an
// empty string, not null.
const std::string* TIniFile::Find(std::string_view section, std::string_view key) const
{
    const auto s = sections_.find(Folded(section));
    if (s == sections_.end())
        return nullptr;
    const auto v = s->second.find(Folded(key));
    return v == s->second.end() ? nullptr : &v->second;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 const std::string& defaultValue) const
{
    const std::string* value = Find(section, key);
    return value ? *value : defaultValue;
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const
{
    const std::string* text = Find(section, key);
    int32_t value = 0;
    return text && ParseIniInteger(*text, value) ? value : defaultValue;
}

double TIniFile::ReadFloat(std::string_view section, std::string_view key, double defaultValue) const
{
    const std::string* text = Find(section, key);
    double value = 0;
    return text && ParseIniFloat(*text, value) ? value : defaultValue;
}

bool TIniFile::SectionExists(std::string_view section) const
{
    const auto s = sections_.find(Folded(section));
    // Parse creates an entry for a bare header too, so finding the name is not enough.
    return s != sections_.end() && !s->second.empty();
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const
{
    return Find(section, key) != nullptr;
}

// Takes a sign, then a hex prefix, then digits to the very end; a space fails. `value` is written
// only on success.
bool ParseIniInteger(std::string_view text, int32_t& value)
{
    std::string_view s = text;
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // "0x"/"0X" counts as "$".
    bool hex = false;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        hex = true;
        s.remove_prefix(2);
    } else if (!s.empty() && s.front() == '$') {
        hex = true;
        s.remove_prefix(1);
    }
    if (s.empty())
        return false;
    uint64_t magnitude = 0;
    for (char c : s) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        magnitude = magnitude * (hex ? 16 : 10) + uint64_t(digit);
        // Checked after each digit, so the next 64-bit multiplication cannot overflow, however
        // long the text.
        if (magnitude > 0xFFFFFFFFull)
            return false;
    }
    // The sign applies modulo 2^32: "-$1" becomes $FFFFFFFF, which is -1.
    if (hex) {
        // Hexadecimal spans all 32 bits: $FFFFFFFF is -1.
        const uint32_t bits = negative ? uint32_t(0u - uint32_t(magnitude)) : uint32_t(magnitude);
        value = static_cast<int32_t>(bits);
        return true;
    }
    // The negative range reaches one further: "-2147483648" parses, "2147483648" does not. The
    // negation below runs in 64 bits for that case.
    if (negative ? magnitude > 2147483648ull : magnitude > 2147483647ull)
        return false;
    value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
    return true;
}

bool ParseIniFloat(std::string_view text, double& value)
{
    std::string_view s = text;
    // std::from_chars accepts a leading minus but no plus.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty())
        return false;
    // Only digits, one point, a sign and an exponent: no "inf", "nan" or hex.
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return false;
    double parsed = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), parsed, std::chars_format::general);
    // The end test rejects partly read text such as "1.5.2", where parsing stops at the second
    // point; "1e999" comes back as a range error.
    if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

} // namespace formats
