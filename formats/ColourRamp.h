// TColourRamp: colours by elevation, read from the colour text of the
// command-line relief colourers ("color-relief" files) or chosen by name.
//
// The text, one entry a line:
//     ELEVATION R G B [A]      elevation in the map's own unit, 0..255 channels
//     PERCENT% R G B [A]       a share of the map's range: 0% its lowest value,
//                              100% its highest (any finite share is taken)
//     nv R G B [A]             the colour of samples without data
//     ELEVATION NAME           a colour by name (see below), opaque
// Fields are separated by spaces, tabs or commas (several in a row count as
// one); '#' starts a comment to the end of the line; blank lines are
// skipped; line ends may be LF or CRLF. Entries may come in any order and
// are sorted by elevation; two entries at the same elevation make a step.
// Between entries each channel is interpolated linearly; below the lowest
// entry and above the highest their colours hold.
//
// Colour names (case-insensitive): white, black, red, green, blue, yellow,
// magenta, cyan, aqua, grey, gray, orange, brown, purple, violet, indigo
// (our own values, the plain colours these names usually stand for; the
// relief colourers' own values for the last few may differ a little). Not
// supported: colours written "#RRGGBB", the
// "exact" and "nearest entry" selection modes (always interpolated), and
// colour files in XML (QML, SLD) or palette (.pal) form.
//
// A line that is not an entry is refused with one line naming the file and
// the line: "ramp.txt, line 4: 'x' is not an elevation, a percentage or
// nv". A file without any elevation entry is refused too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

// A colour with opacity, 0..255 each.
struct TRampColour {
    uint8_t R = 0, G = 0, B = 0, A = 255;
    bool operator==(const TRampColour&) const = default;
};

class TColourRamp {
public:
    struct TEntry {
        double Value = 0;     // elevation in the map's unit, or a percentage
        bool Percent = false; // Value is a share of the map's range, in percent
        TRampColour Colour;
    };

    // Reads the file at `path` (at most cMaxFileBytes). Throws
    // platform::Exception with one line naming the file (and the line).
    static TColourRamp Load(const std::string& path);
    // Reads `text`; `fileName` names it in messages.
    static TColourRamp Parse(std::string_view text, const std::string& fileName);
    // The built-in ramps: "hypsometric" (a tint by metres above sea level,
    // blue below it) and "grey" (black at the map's lowest value, white at
    // its highest). Empty for any other name.
    static std::optional<TColourRamp> BuiltIn(std::string_view name);

    // The entries with percentages turned into elevations over the map's
    // range [lowest, highest] (in the map's unit), sorted.
    TColourRamp Resolved(double lowest, double highest) const;
    // The colour at `value` (in the map's unit); percentages must have been
    // resolved (Resolved) unless the ramp has none.
    TRampColour At(double value) const;

    const std::vector<TEntry>& Entries() const { return entries_; }
    bool HasPercentages() const;
    // The colour of samples without data, when the ramp says (an nv line).
    const std::optional<TRampColour>& NoData() const { return noData_; }

    // Largest ramp file read, bytes.
    static constexpr std::uint64_t cMaxFileBytes = 1u << 20;

private:
    std::vector<TEntry> entries_; // sorted by Value (stable)
    std::optional<TRampColour> noData_;
};

} // namespace formats
