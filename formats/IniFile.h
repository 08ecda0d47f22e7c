// TIniFile: reads an INI text (sections "[name]" followed by "key=value"
// lines) the way the program's preset table is read.
//
// Rules:
//   - Section and key names match without regard to (ASCII) case.
//   - Names and values are trimmed of surrounding spaces and tabs; a value
//     enclosed in a matching pair of double or single quotes loses them.
//   - A section exists only when it holds at least one key.
//   - A key present with an empty value reads as the empty string.
//   - A section or key given twice: the first occurrence wins.
//   - Lines starting with ';' are comments; lines without '=' outside a
//     section header are ignored. Line ends may be CRLF or LF.
//   - A file that cannot be read behaves as an empty file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace formats {

class TIniFile {
public:
    // Reads the file at `path` once, now.
    explicit TIniFile(const std::string& path);

    // An INI held in memory (used for tests and fuzzing).
    static TIniFile FromText(std::string_view text);

    const std::string& FileName() const { return fileName_; }

    // The value of `key` in `section`, or `defaultValue` when the key is absent.
    std::string ReadString(std::string_view section, std::string_view key,
                           const std::string& defaultValue) const;
    // The value as a 32-bit integer: decimal, or hexadecimal after "$" (a
    // leading "0x"/"0X" counts as "$"), optionally signed; hexadecimal may
    // use all 32 bits ("$FFFFFFFF" is -1). Absent, empty or unparsable
    // values give `defaultValue`.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
    // The value as a decimal number ("50", "-1.5", "2e3"); absent, empty or
    // unparsable values give `defaultValue`.
    double ReadFloat(std::string_view section, std::string_view key, double defaultValue) const;

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;

private:
    TIniFile() = default;
    void Parse(std::string_view text);
    const std::string* Find(std::string_view section, std::string_view key) const;

    // Names are stored folded to lower case, so that reading and looking up
    // take constant time per line and per read however many keys there are.
    using TValues = std::unordered_map<std::string, std::string>; // folded key -> value
    std::string fileName_;
    std::unordered_map<std::string, TValues> sections_; // folded section name -> its keys
};

// Parses an integer the way ReadInteger does; false when it does not parse.
bool ParseIniInteger(std::string_view text, int32_t& value);
// Parses a decimal number the way ReadFloat does; false when it does not parse.
bool ParseIniFloat(std::string_view text, double& value);

} // namespace formats
