// TColourRamp: the colour text's line reader, the built-in ramps, and the
// interpolation between entries (a binary search per colour asked for, so
// that a ramp of many entries costs no more than a few comparisons a texel).
#include "formats/ColourRamp.h"

#include "platform/Exception.h"
#include "platform/FileName.h"
#include "platform/ReadableFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace formats {

namespace {

// Name has to be written in lower case, since EqualsFolded folds only the text it is matched
// against.
struct TNamedColour {
    const char* Name;
    TRampColour Colour;
};

// Searched from the front by Parse. Two spellings of one colour are simply two rows, and each row
// carries alpha 255 because a colour given by name has no alpha field.
constexpr TNamedColour cNamedColours[] = {
    {"white", {255, 255, 255, 255}}, {"black", {0, 0, 0, 255}},       {"red", {255, 0, 0, 255}},
    {"green", {0, 255, 0, 255}},     {"blue", {0, 0, 255, 255}},      {"yellow", {255, 255, 0, 255}},
    {"magenta", {255, 0, 255, 255}}, {"cyan", {0, 255, 255, 255}},    {"aqua", {100, 128, 255, 255}},
    {"grey", {128, 128, 128, 255}},  {"gray", {128, 128, 128, 255}},  {"orange", {255, 128, 0, 255}},
    {"brown", {180, 77, 25, 255}},   {"purple", {128, 0, 255, 255}},  {"violet", {128, 0, 255, 255}},
    {"indigo", {0, 128, 255, 255}},
};

// Folds the ASCII capitals of `a` only, so `b` must already be lower case: "NV" matches "nv", but
// nothing can match "Nv".
bool EqualsFolded(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char c = (a[i] >= 'A' && a[i] <= 'Z') ? char(a[i] - 'A' + 'a') : a[i];
        if (c != b[i])
            return false;
    }
    return true;
}

// Counting '\r' as a separator makes the end of a CRLF line disappear without separate handling.
bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; }

// A decimal number, entirely: digits with an optional sign, point and
// exponent; finite. No hexadecimal, no "inf" or "nan".
bool ParseNumber(std::string_view text, double& value)
{
    if (text.empty() || text.size() > 64)
        return false;
    // This filter comes first because std::from_chars would itself accept "inf" and "nan".
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "1-2" passes the character filter, but parsing stops after
    // the 1 and the text is refused.
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// Parses into an int so that 256 or -1 is refused instead of wrapping into a byte. "12.5" stops at
// the point and fails too; `channel` is written only on success.
bool ParseChannel(std::string_view text, uint8_t& channel)
{
    int v = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (error != std::errc() || end != text.data() + text.size() || v < 0 || v > 255)
        return false;
    channel = uint8_t(v);
    return true;
}

// `text` cut to `limit` bytes for a message, control characters escaped.
std::string Shown(std::string_view text)
{
    // Counts bytes of the raw text, before escaping.
    constexpr std::size_t limit = 40;
    std::string shown = platform::EscapedFileName(text.substr(0, limit));
    if (text.size() > limit)
        shown += "...";
    return shown;
}

uint8_t Lerp(uint8_t a, uint8_t b, double t)
{
    return uint8_t(std::lround(double(a) + (double(b) - double(a)) * t));
}

} // namespace

TColourRamp TColourRamp::Load(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = platform::ReadWholeFile(path, cMaxFileBytes);
    // The view borrows `bytes`, which outlives the call; the ramp keeps only numbers and colours,
    // no part of the text.
    return Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path);
}

TColourRamp TColourRamp::Parse(std::string_view text, const std::string& fileName)
{
    TColourRamp ramp;
    int lineNumber = 0;
    // Captures lineNumber by reference, so it reports the line being read. It always throws, and
    // the code after each call relies on that.
    auto fail = [&](const std::string& what) {
        throw platform::Exception(platform::EscapedFileName(fileName) + ", line " + std::to_string(lineNumber) +
                                  ": " + what);
    };
    while (!text.empty()) {
        ++lineNumber;
        // A last line without '\n' gives npos, which becomes the length of the remaining text.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // Drops the line and its '\n'. Without the min, an unterminated last line would remove one
        // character too many, which is undefined.
        text.remove_prefix(std::min(end + 1, text.size()));
        line = line.substr(0, std::min(line.find('#'), line.size()));

        std::string_view fields[5];
        std::size_t count = 0;
        for (std::size_t i = 0; i < line.size();) {
            if (IsSeparator(line[i])) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < line.size() && !IsSeparator(line[j]))
                ++j;
            // Checked before storing, so a sixth field raises an error instead of writing past the
            // array.
            if (count == std::size(fields))
                fail("more than an elevation and four channels");
            fields[count++] = line.substr(i, j - i);
            i = j;
        }
        // Past this point fields[0] exists and is not empty, which value.back() below needs.
        if (count == 0)
            continue;

        TEntry entry;
        const bool noData = EqualsFolded(fields[0], "nv");
        if (!noData) {
            std::string_view value = fields[0];
            // "50%" becomes Value 50 with Percent set; a lone "%" leaves an empty number, which
            // ParseNumber refuses.
            if (value.back() == '%') {
                entry.Percent = true;
                value.remove_suffix(1);
            }
            if (!ParseNumber(value, entry.Value))
                fail("'" + Shown(fields[0]) + "' is not an elevation, a percentage or nv");
        }
        // The field count alone selects the form: two is a name, four or five are channels, and
        // one or three are refused.
        if (count == 2) {
            const TNamedColour* named = std::find_if(std::begin(cNamedColours), std::end(cNamedColours),
                                                     [&](const TNamedColour& c) { return EqualsFolded(fields[1], c.Name); });
            if (named == std::end(cNamedColours))
                fail("'" + Shown(fields[1]) + "' is not a colour name");
            entry.Colour = named->Colour;
        } else if (count == 4 || count == 5) {
            // Field c fills channels[c - 1]. With four fields A is not touched and keeps its
            // default of 255.
            uint8_t* channels[] = {&entry.Colour.R, &entry.Colour.G, &entry.Colour.B, &entry.Colour.A};
            for (std::size_t c = 1; c < count; ++c)
                if (!ParseChannel(fields[c], *channels[c - 1]))
                    fail("'" + Shown(fields[c]) + "' is not a channel from 0 to 255");
        } else {
            fail("expected an elevation and red, green, blue (and alpha) or a colour name");
        }
        // An nv line never becomes an entry, and a later one replaces an earlier one.
        if (noData)
            ramp.noData_ = entry.Colour;
        else
            ramp.entries_.push_back(entry);
    }
    // At takes front() and back() of the entries, so a ramp must never be empty.
    if (ramp.entries_.empty())
        throw platform::Exception(platform::EscapedFileName(fileName) + ": no elevation with a colour");
    // Stability keeps equal values in file order, which decides the two sides of a step.
    // Percentages are compared here by their bare number, so the order is provisional until
    // Resolved.
    std::stable_sort(ramp.entries_.begin(), ramp.entries_.end(),
                     [](const TEntry& a, const TEntry& b) { return a.Value < b.Value; });
    return ramp;
}

std::optional<TColourRamp> TColourRamp::BuiltIn(std::string_view name)
{
    // Metres above sea level: deep and shallow water, lowland greens,
    // upland yellows and browns, grey rock, white summits.
    static constexpr std::string_view cHypsometric = "-11000 10 30 90\n"
                                                     "-200 40 90 160\n"
                                                     "-0.01 120 170 210\n"
                                                     "0 80 140 80\n"
                                                     "200 130 175 95\n"
                                                     "500 200 205 125\n"
                                                     "1000 225 195 130\n"
                                                     "1600 195 150 95\n"
                                                     "2200 160 115 80\n"
                                                     "3000 145 130 125\n"
                                                     "4000 215 215 215\n"
                                                     "5000 255 255 255\n";
    // Made of percentages, so this ramp has to go through Resolved before At is asked for colours.
    static constexpr std::string_view cGrey = "0% 0 0 0\n100% 255 255 255\n";
    if (EqualsFolded(name, "hypsometric"))
        return Parse(cHypsometric, "hypsometric");
    if (EqualsFolded(name, "grey"))
        return Parse(cGrey, "grey");
    return std::nullopt;
}

bool TColourRamp::HasPercentages() const
{
    return std::any_of(entries_.begin(), entries_.end(), [](const TEntry& e) { return e.Percent; });
}

// Works on a copy, so one parsed ramp can be resolved for several maps.
TColourRamp TColourRamp::Resolved(double lowest, double highest) const
{
    TColourRamp resolved = *this;
    for (TEntry& e : resolved.entries_)
        if (e.Percent) {
            // For a range of 200 to 1000, 25% becomes 200 + 800 * 25 / 100 = 400.
            e.Value = lowest + (highest - lowest) * e.Value / 100.0;
            e.Percent = false;
        }
    // Conversion can change the order: 50% sorts before an elevation of 100, but over 0 to 1000 it
    // becomes 500.
    std::stable_sort(resolved.entries_.begin(), resolved.entries_.end(),
                     [](const TEntry& a, const TEntry& b) { return a.Value < b.Value; });
    return resolved;
}

TRampColour TColourRamp::At(double value) const
{
    // The first entry above `value`: the colour lies between it and the one
    // before; at an entry's own elevation (the last of equal ones) exactly.
    const auto above = std::upper_bound(entries_.begin(), entries_.end(), value,
                                        [](double v, const TEntry& e) { return v < e.Value; });
    if (above == entries_.begin())
        return entries_.front().Colour;
    // Reached at or above the highest entry, and also for NaN, which compares below nothing.
    if (above == entries_.end())
        return entries_.back().Colour;
    const TEntry& low = *(above - 1);
    const TEntry& high = *above;
    const double span = high.Value - low.Value;
    // In the hypsometric ramp, 350 lies between 200 and 500, so t is 0.5 and the colour is 165,
    // 190, 110. Two huge finite elevations can overflow the span to infinity; t is then 0 and the
    // lower colour is used.
    const double t = span > 0 && std::isfinite(span) ? (value - low.Value) / span : 0.0;
    return {Lerp(low.Colour.R, high.Colour.R, t), Lerp(low.Colour.G, high.Colour.G, t),
            Lerp(low.Colour.B, high.Colour.B, t), Lerp(low.Colour.A, high.Colour.A, t)};
}

} // namespace formats
