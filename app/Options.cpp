// The one parser of every program's option table (getopt_long over the
// rows), the usage line, --help and the manual page made from the rows, and
// the rows that several programs share.
#include "app/Options.h"

#include <getopt.h>

#include "app/CommandLine.h"
#include "platform/FileName.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace app {

namespace {

// Codes getopt_long returns: the table's rows from cFirstRow on, in order.
enum : int {
    // Starting at 256 keeps these codes clear of the characters getopt_long returns, ':' and '?'
    // among them. The first row gets 259, the third 261.
    codeHelp = 256,
    codeVersion,
    codeHelpMan,
    cFirstRow,
};

// Column of the help lines in --help, after "  --option VALUE".
constexpr std::size_t cHelpColumn = 27;

// The rows in the table's order.
std::vector<const TOption*> Rows(const TOptionTable& table)
{
    // The pointers aim into the table, so they hold as long as its groups and rows are not changed
    // or destroyed.
    std::vector<const TOption*> rows;
    for (const TOptionGroup& group : table.Groups)
        for (const TOption& row : group.Rows)
            rows.push_back(&row);
    return rows;
}

// "--name", "--name VALUE" or "--name[=VALUE]".
std::string Spelling(const TOption& row)
{
    std::string s = "--" + row.Name;
    if (row.Argument == TArgument::Required)
        s += " " + row.Value;
    else if (row.Argument == TArgument::Optional)
        s += "[=" + row.Value + "]";
    return s;
}

// The usage's bracket of `row`, with the rows that need it inside.
std::string UsageItem(const TOption& row, const std::vector<const TOption*>& rows)
{
    // Each row that needs this one is written inside its bracket by the same function, as in
    // "[--heightmap FILE|FOLDER [--texture FILE]]". The recursion ends because needs run one way:
    // rows that needed each other in a circle would never finish.
    std::string s = "[" + Spelling(row);
    for (const TOption* other : rows)
        if (other->Needs == row.Name)
            s += " " + UsageItem(*other, rows);
    return s + "]";
}

// True when `row` needs an option of the table (it then sits in that one's bracket).
bool Nested(const TOption& row, const std::vector<const TOption*>& rows)
{
    // A need that names no row of this table does not count. Such a row stays at the top level of
    // the usage line; inside a bracket that is not printed it would be lost.
    if (row.Needs.empty())
        return false;
    for (const TOption* other : rows)
        if (other->Name == row.Needs)
            return true;
    return false;
}

// `text`'s lines, each after `indent`.
std::string Indented(const std::string& text, const std::string& indent)
{
    // Every line comes out ended by a newline, also a last one that had none in the text. Empty
    // text gives an empty string.
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        out += indent + text.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return out;
}

// roff text: backslashes escaped, dashes as minus signs, and a line that
// would start with a control character guarded.
std::string Roff(const std::string& text)
{
    // For example "--raw-size" becomes "\-\-raw\-size", so that the dashes can be copied from the
    // page as typed. Callers add the macros themselves and pass only the words through here, since
    // an escaped macro would be printed as text.
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        // A dot or an apostrophe opening a line would be read as a request; the zero-width \&
        // before it makes it plain text.
        if (lineStart && (c == '.' || c == '\''))
            out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        // The start of a line is known from the character just written, so the guard also works
        // for lines inside the text.
        lineStart = c == '\n';
    }
    return out;
}

// The paragraphs of `text` ("\n\n" between them) as roff paragraphs.
std::string RoffParagraphs(const std::string& text)
{
    // Single newlines stay within a paragraph and roff refills them. Newlines at a paragraph's end
    // are cut and empty paragraphs dropped, so extra blank lines in the text leave no empty .PP
    // behind.
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\n\n", start);
        if (end == std::string::npos)
            end = text.size();
        std::string paragraph = text.substr(start, end - start);
        while (!paragraph.empty() && paragraph.back() == '\n')
            paragraph.pop_back();
        if (!paragraph.empty())
            out += ".PP\n" + Roff(paragraph) + "\n";
        // Steps over both newlines. After the last paragraph this lands past the end, which ends
        // the loop.
        start = end + 2;
    }
    return out;
}

// Used by --help and the manual page alike, where the blank-line rule of RoffParagraphs makes it
// one paragraph.
const char* const cValuesRules =
    "Values: numbers are decimal (\"32\", \"0.5\", \"2e3\"), with no sign or spaces\n"
    "unless the option says so; an optional value follows '=' (--name=VALUE), a\n"
    "required one follows '=' or comes as the next argument (--preset=2 or\n"
    "--preset 2). An option that takes no value takes none after '=' either.\n";

} // namespace

// The form shared by the rows' messages, such as "bad spacing 'x' (a number from 0.01 to 100000)".
// A null value is shown as an empty one, as building a string from null is undefined.
std::string BadValue(const char* what, const char* value, const char* range)
{
    return std::string("bad ") + what + " '" + (value ? value : "") + "' (" + range + ")";
}

// A row's Apply returns an empty string for success and a message for failure. The field is held
// by reference and must outlive the table; the value to store is copied, so a flag can also switch
// a field off.
TOption Flag(const char* name, const char* help, bool& field, bool value)
{
    return {name, TArgument::None, "", help, [&field, value](const char*) {
                field = value;
                return std::string();
            }};
}

// The field, and the texts behind what and range, are used when the option is read, not here. They
// must live until then, which string literals do.
TOption Integer(const char* name, const char* value, const char* help, int& field, int minimum, int maximum,
                const char* what, const char* range)
{
    return {name, TArgument::Required, value, help, [&field, minimum, maximum, what, range](const char* v) {
                return ParseInteger(v, minimum, maximum, field) ? std::string() : BadValue(what, v, range);
            }};
}

TOption Text(const char* name, const char* value, const char* help, std::string& field, const char* what)
{
    return {name, TArgument::Required, value, help, [&field, what](const char* v) {
                // "--name=" passes an empty value that getopt_long accepts, so it is refused here.
                // Reading *v needs no null test because a required argument is present whenever
                // Apply is called.
                if (*v == '\0')
                    return std::string("empty ") + what + " name";
                field = v;
                return std::string();
            }};
}

// ManPage cuts the leading "usage: PROGRAM " and the closing newline off this line again, so a
// change to either end has to be made there too.
std::string UsageLine(const TOptionTable& table)
{
    const std::vector<const TOption*> rows = Rows(table);
    std::string s = "usage: " + table.Program + " [--help] [--version]";
    // Rows sitting in another's bracket are skipped here, as UsageItem prints them with the row
    // they need; otherwise they would appear twice.
    for (const TOption* row : rows)
        if (!Nested(*row, rows))
            s += " " + UsageItem(*row, rows);
    if (!table.Operands.empty())
        s += " " + table.Operands;
    return s + "\n";
}

std::string HelpText(const TOptionTable& table)
{
    std::string s = UsageLine(table) + "\n";
    if (!table.Description.empty())
        s += table.Description + "\n";
    // Writes one option: its spelling on the left and the help's lines in the help column. The
    // help must not be empty, because the cut below would then start past the end of the string
    // and throw.
    auto entry = [&](const std::string& spelling, const std::string& help) {
        std::string left = "  " + spelling;
        // "  --spacing UNITS" has 17 characters and gets 10 spaces to reach column 27. "
        // --vertical-exaggeration F" already has 27, with no room for a gap of two, so two spaces
        // follow and its first help line starts at column 29.
        left += left.size() + 2 <= cHelpColumn ? std::string(cHelpColumn - left.size(), ' ') : "  ";
        const std::string lines = Indented(help, std::string(cHelpColumn, ' '));
        // Indented put the margin before the first line as well; it is cut off there because the
        // spelling takes its place. The later lines keep theirs.
        s += left + lines.substr(cHelpColumn);
    };
    entry("--help", "print this help and exit");
    entry("--version", "print the version and exit");
    for (const TOptionGroup& group : table.Groups) {
        if (!group.Title.empty())
            s += "\n" + group.Title + ":\n";
        for (const TOption& row : group.Rows)
            entry(Spelling(row), row.Help);
        if (!group.Note.empty())
            s += Indented(group.Note, "  ");
    }
    s += std::string("\n") + cValuesRules;
    if (!table.Epilogue.empty())
        s += "\n" + table.Epilogue;
    return s;
}

std::string ManPage(const TOptionTable& table)
{
    std::string upper;
    // Only the letters a to z are changed, so the title does not depend on the locale.
    for (char c : table.Program)
        upper += c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    std::string s = ".TH " + Roff(upper) + " 1 \"\" \"" + Roff(table.Program) + " " + TF_VERSION +
                    "\" \"User Commands\"\n";
    s += ".SH NAME\n" + Roff(table.Program) + " \\- " + Roff(table.Summary) + "\n";
    std::string usage = UsageLine(table);
    // The program's name is set in bold on a line of its own, so the usage's prefix with that name
    // is cut off here, and then the newline.
    usage = usage.substr(std::string("usage: " + table.Program + " ").size());
    usage.pop_back();
    s += ".SH SYNOPSIS\n.B " + Roff(table.Program) + "\n" + Roff(usage) + "\n";
    s += ".SH DESCRIPTION\n" + RoffParagraphs(table.Description);
    auto entry = [&](const std::string& spelling, const std::string& help) {
        // The help's line breaks suit the width of --help. Here they become spaces and the page's
        // reader fills the lines; it also keeps a help line from starting a new input line with a
        // control character.
        std::string oneLine = help;
        for (char& c : oneLine)
            if (c == '\n')
                c = ' ';
        s += ".TP\n.B " + Roff(spelling) + "\n" + Roff(oneLine) + "\n";
    };
    // Options follow in the table's order, with the groups as subsections, so the page and --help
    // list them alike.
    s += ".SH OPTIONS\n";
    entry("--help", "print the help and exit");
    entry("--version", "print the version and exit");
    for (const TOptionGroup& group : table.Groups) {
        if (!group.Title.empty())
            s += ".SS \"" + Roff(group.Title) + "\"\n";
        for (const TOption& row : group.Rows)
            entry(Spelling(row), row.Help);
        if (!group.Note.empty())
            s += RoffParagraphs(group.Note);
    }
    s += ".SH NOTES\n" + RoffParagraphs(cValuesRules) + RoffParagraphs(table.Epilogue);
    // The 2 for a bad command line is the status ParseOptions sets in fail; the two have to agree.
    s += ".SH EXIT STATUS\n0 when all went well; 1 when a file cannot be read or written or the work fails; 2 for a bad "
         "command line.\n";
    return s;
}

// Each option writes its field as soon as it is read, so fields may already be changed when a
// later argument fails. The caller has to look at the result before using them. When all went
// well, the result is returned as it was constructed.
TParsedCommandLine ParseOptions(const TOptionTable& table, int argc, char** argv)
{
    TParsedCommandLine result;
    // Only the message is escaped, so a newline inside a value cannot split it, while the usage
    // line after it keeps its own newline. The usage goes with every failure, and the loop ends at
    // the first one.
    auto fail = [&](const std::string& what) {
        // Values from the command line may hold control characters: shown
        // escaped, the message stays one line.
        result.Err = table.Program + ": " + platform::EscapedFileName(what) + "\n" + UsageLine(table);
        result.ExitStatus = 2;
        return result;
    };

    const std::vector<const TOption*> rows = Rows(table);
    // These three come before the table's rows and have fixed codes. --help-man is accepted but
    // appears neither in the usage line nor in --help.
    std::vector<option> longOptions = {
        {"help", no_argument, nullptr, codeHelp},
        {"version", no_argument, nullptr, codeVersion},
        {"help-man", no_argument, nullptr, codeHelpMan},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int kind = rows[i]->Argument == TArgument::None       ? no_argument
                         : rows[i]->Argument == TArgument::Required ? required_argument
                                                                    : optional_argument;
        // The row's place in the list is carried in its code, and the null flag pointer makes
        // getopt_long return that code. The name pointers stay good because the table is not
        // changed during the parse.
        longOptions.push_back({rows[i]->Name.c_str(), kind, nullptr, cFirstRow + static_cast<int>(i)});
    }
    // getopt_long finds the end of the list by this entry of zeros.
    longOptions.push_back({nullptr, 0, nullptr, 0});

    // Both are globals of getopt, set before each scan so that an earlier parse in the same
    // process leaves nothing behind.
    opterr = 0; // messages are ours
    optind = 0; // restart the scan (GNU: also re-reads the environment)
    int code;
    // The ":" names no short options and makes a missing value come back as ':' instead of '?',
    // which lets the two messages differ. getopt_long also accepts a unique beginning of a long
    // name, so a new row can make a shortened spelling ambiguous that worked before.
    while ((code = getopt_long(argc, argv, ":", longOptions.data(), nullptr)) != -1) {
        switch (code) {
        case codeHelp:
            // Returns at once: arguments after --help are not read and Check is not run. A bad
            // value before it has already ended the parse.
            result.Out = HelpText(table);
            result.ExitStatus = 0;
            return result;
        case codeVersion:
            result.Out = table.Program + " " + TF_VERSION + "\n";
            result.ExitStatus = 0;
            return result;
        case codeHelpMan:
            result.Out = ManPage(table);
            result.ExitStatus = 0;
            return result;
        case ':':
            // optind has moved past the option that lacks its value, so the entry before it is the
            // one to name.
            return fail(std::string("option '") + argv[optind - 1] + "' needs a value");
        case '?': // unknown, ambiguous, or a value given to an option without one
            return fail(std::string("unrecognised option '") + argv[optind - 1] + "'");
        default:
            // optarg is null for a row that takes no argument, and for an optional one given
            // without a value, so those rows' Apply must cope with null. Subtracting cFirstRow
            // gives back the index the row was entered with.
            if (const std::string error = rows[std::size_t(code - cFirstRow)]->Apply(optarg); !error.empty())
                return fail(error);
        }
    }
    // getopt moved the arguments that are not options to the end, in order.
    const std::vector<std::string> operands(argv + optind, argv + argc);
    // With TakeOperands set, it is called even for an empty list, so it can also refuse a missing
    // operand. Without it any operand is an error, and the first is named.
    if (table.TakeOperands) {
        if (const std::string error = table.TakeOperands(operands); !error.empty())
            return fail(error);
    } else if (!operands.empty()) {
        return fail("unexpected argument '" + operands.front() + "'");
    }
    // Runs last, when options and operands are all in, for rules that span several of them. Needs
    // is not enforced by the parse itself: it only shapes the usage line.
    if (table.Check)
        if (const std::string error = table.Check(); !error.empty())
            return fail(error);
    return result;
}

// ---- the rows several programs take ----

namespace {

// The pictures laid over the map: one texture stretched over it, or draped
// georeferenced imagery and the texture memory it may take.
std::vector<TOption> PictureRows(TTerrainFileOptions& o)
{
    // The rows hold o by reference, here and in the other groups, so the options object must stay
    // in place until the parse is over.
    return {
        {"texture", TArgument::Required, "FILE",
         "picture stretched over the whole map: PNG, BMP or\n"
         "JPEG (default: coloured from the heights and slopes)",
         [&o](const char* v) {
             // Only an empty name is refused at this point; the file itself is not opened while
             // options are read.
             if (*v == '\0')
                 return std::string("empty texture file name");
             o.Texture = v;
             return std::string();
         }},
        {"imagery", TArgument::Required, "FILE|FOLDER",
         "georeferenced picture draped on the map by its\n"
         "georeference: any 3- or 4-band raster GDAL reads\n"
         "(RGB or RGBA GeoTIFF, COG, JPEG or PNG with a world\n"
         "file, VRT, a folder of tiles), reprojected to the\n"
         "map's grid and streamed; given again, each lies\n"
         "over the ones before",
         [&o](const char* v) {
             if (*v == '\0')
                 return std::string("empty imagery file name");
             // Appended in the order given, which is the order from the lowest picture to the
             // topmost.
             o.Imagery.push_back(v);
             return std::string();
         }},
        {"texture-budget", TArgument::Required, "MIB",
         "texture memory of the imagery in MiB, 16 to 65536\n"
         "(default 256); least recently used pages go first",
         [&o](const char* v) {
             char* end = nullptr;
             const long mib = std::strtol(v, &end, 10);
             // end == v means no digits were found, and a character left over refuses "1e3" or
             // "256MB". A number too large for long comes back as the largest long, which the
             // upper limit then refuses.
             if (end == v || *end != '\0' || mib < 16 || mib > 65536)
                 return BadValue("texture budget", v, "MiB, 16 to 65536");
             o.TextureBudgetMiB = int(mib);
             return std::string();
         }},
    };
}

// How the map file's samples lie: their spacing in world units, the heights'
// scale, a raw file's layout, and whether the map repeats.
std::vector<TOption> MapFileRows(TTerrainFileOptions& o)
{
    return {
        {"spacing", TArgument::Required, "UNITS",
         "world units between samples, 0.01 to 100000\n"
         "(default 64; a georeferenced map keeps its rows'\n"
         "spacing in proportion)",
         [&o](const char* v) {
             float spacing = 0.0f;
             // The parser is handed just the upper limit, so the lower one is tested here: 0.005
             // is positive and still refused. The option is stored after both tests, so a bad
             // value leaves it as it was.
             if (!ParsePositiveFloat(v, cMaxSpacing, spacing) || spacing < cMinSpacing)
                 return BadValue("spacing", v, "a number from 0.01 to 100000");
             o.Spacing = spacing;
             return std::string();
         }},
        {"vertical-scale", TArgument::Required, "F",
         "world units per height unit of the file, at most\n"
         "100 (default: true proportions for a georeferenced\n"
         "map or .hgt tile, from the metres between its\n"
         "samples; otherwise fitted so that the map's lowest\n"
         "to highest value rises 819.2 units, as high as the\n"
         "built-in landscapes)",
         [&o](const char* v) {
             float scale = 0.0f;
             if (!ParsePositiveFloat(v, cMaxVerticalScale, scale))
                 return BadValue("vertical scale", v, "a number above 0, at most 100");
             o.VerticalScale = scale;
             return std::string();
         }},
        {"vertical-exaggeration", TArgument::Required, "F",
         "multiplies the vertical scale, at most 100\n"
         "(default 1)",
         [&o](const char* v) {
             if (!ParsePositiveFloat(v, cMaxVerticalExaggeration, o.VerticalExaggeration))
                 return BadValue("vertical exaggeration", v, "a number above 0, at most 100");
             return std::string();
         }},
        {"raw-size", TArgument::Required, "WIDTHxHEIGHT",
         "samples per row and rows of a raw file\n"
         "(unsigned 16-bit)",
         [&o](const char* v) {
             // Both sides come from one value, as in "4096x2048", and both are held to the same
             // limits.
             if (!ParseSize(v, 1, cMaxMapSide, o.RawWidth, o.RawHeight))
                 return BadValue("raw size", v, "WIDTHxHEIGHT, each 1 to 65536");
             return std::string();
         }},
        {"raw-endian", TArgument::Required, "little|big", "byte order of a raw file (default little)",
         [&o](const char* v) {
             const std::string order = v;
             // Compared as whole words, so "Big" or "be" is refused and does not quietly count as
             // little.
             if (order != "little" && order != "big")
                 return BadValue("byte order", v, "little or big");
             o.RawBigEndian = order == "big";
             return std::string();
         }},
        {"area", TArgument::Required, "LAT,LON,LAT,LON",
         "two opposite corners (degrees, signed) of the\n"
         "ground read from an elevation tile service\n"
         "(terrarium:URL or terrain-rgb:URL, a URL with\n"
         "{z}, {x} and {y}); needed with one",
         [&o](const char* v) {
             double c[4] = {};
             const char* p = v;
             for (int i = 0; i < 4; ++i) {
                 char* end = nullptr;
                 c[i] = std::strtod(p, &end);
                 // Each of the first three numbers must be followed directly by a comma and the
                 // fourth by the end of the value, so missing, extra or spaced-out parts are
                 // refused. strtod also reads "inf" and "nan", which the isfinite test turns away.
                 if (end == p || !std::isfinite(c[i]) || *end != (i < 3 ? ',' : '\0'))
                     return BadValue("area", v, "LAT,LON,LAT,LON in degrees");
                 p = end + 1;
             }
             heightdata::TTileArea& a = o.TileArea;
             // The corners may come in either order: "46,7,45.5,8" gives south 45.5, north 46,
             // west 7 and east 8.
             a.South = std::min(c[0], c[2]), a.North = std::max(c[0], c[2]);
             a.West = std::min(c[1], c[3]), a.East = std::max(c[1], c[3]);
             // After the sorting, only the south and west need testing against the lower limits
             // and the north and east against the upper ones. Equal sides would make an area
             // without ground and are refused.
             if (a.South < -heightdata::cMercatorLatitude || a.North > heightdata::cMercatorLatitude ||
                 a.West < -180 || a.East > 180 || a.South == a.North || a.West == a.East)
                 return BadValue("area", v, "latitudes -85.05 to 85.05, longitudes -180 to 180, not empty");
             // Set once the area has passed its tests, since the four sides are written before
             // them and do not alone show that an area was accepted.
             a.Given = true;
             return std::string();
         }},
        Integer("zoom", "Z",
                "zoom level of the elevation tiles, 0 to 20\n"
                "(default 12: about 38 m a sample at the equator,\n"
                "half that at latitude 60)",
                o.TileArea.Zoom, 0, heightdata::cMaxTileZoom, "zoom", "0 to 20"),
        {"wrap", TArgument::None, "", "repeat the map for ever",
         [&o](const char*) {
             // --wrap and --no-wrap write the same field as they are read, so of several given the
             // last one counts.
             o.Wrap = true;
             return std::string();
         }},
        {"no-wrap", TArgument::None, "",
         "do not repeat it (the default: around the map the\n"
         "ground is flat at its lowest height)",
         [&o](const char*) {
             o.Wrap = false;
             return std::string();
         }},
        Integer("cache-size", "MIB",
                "keep at most MIB mebibytes of ground fetched from\n"
                "servers in $XDG_CACHE_HOME/terrain-fly (default\n"
                "1024; 1 to 1048576), least recently used out first",
                o.CacheSizeMiB, 1, 1048576, "cache size", "mebibytes from 1 to 1048576"),
        Flag("offline",
             "read a remote --heightmap or --imagery from the\n"
             "disk cache only, never from its server; what the\n"
             "cache lacks is drawn from the coarser picture, or flat",
             o.Offline),
    };
}

// The texture coloured from the heights, the sun that shades it, and the sky
// over the map.
std::vector<TOption> ColouringRows(TTerrainFileOptions& o)
{
    return {
        {"colour-ramp", TArgument::Required, "FILE|NAME",
         "colours by elevation for the texture made from the\n"
         "heights: a relief colour text (lines \"ELEVATION R G B\n"
         "[A]\", elevations in the map's unit or \"P%\" of its\n"
         "range, \"nv\" for no data) or a built-in ramp:\n"
         "hypsometric (by metres above sea level), grey (black\n"
         "lowest to white highest) or landscape (the default\n"
         "colouring); with relief shading by the sun",
         [&o](const char* v) {
             if (*v == '\0')
                 return std::string("empty colour ramp name");
             // Kept as typed: whether it names a built-in ramp or a file is not settled here.
             o.ColourRamp = v;
             return std::string();
         }},
        {"sun", TArgument::Required, "AZIMUTH,ELEVATION",
         "relief shading by a sun at AZIMUTH degrees from\n"
         "north (0 to 360, 90 east) and ELEVATION degrees\n"
         "above the horizon (0 to 90); default 315,45",
         [&o](const char* v) {
             float values[2];
             // The list is parsed first, and the tests after it run only when both numbers were
             // read. 0 and 360 are both accepted for north, and an elevation of 90 puts the sun
             // straight overhead.
             if (!ParseFloatList(v, values, 2) || values[0] < 0 || values[0] > 360 || values[1] < 0 ||
                 values[1] > 90)
                 return BadValue("sun", v, "AZIMUTH,ELEVATION: 0 to 360 and 0 to 90 degrees");
             o.Sun = std::make_pair(values[0], values[1]);
             return std::string();
         }},
        {"sun-time", TArgument::Required, "TIME",
         "relief shading by the sun where it stands at TIME\n"
         "over the map's centre (a map that knows where it\n"
         "lies): ISO 8601 with a time zone,\n"
         "2026-06-21T09:00+02:00 or ...Z; a sun below the\n"
         "horizon leaves all the ground in shade",
         [&o](const char* v) {
             heightdata::TSunMoment moment;
             std::string error;
             // The parser's own reason takes the place of the range in the message. BadValue
             // copies it into the string it returns, so the local may go.
             if (!heightdata::ParseSunTime(v, moment, error))
                 return BadValue("sun time", v, error.c_str());
             o.SunTime = moment;
             return std::string();
         }},
        {"shade", TArgument::Required, "F",
         "strength of the relief shading, 0 (none) to 1\n"
         "(default 0.8 once a ramp or a sun is given)",
         [&o](const char* v) {
             float shade = 0;
             if (!ParseFloat(v, shade) || shade < 0 || shade > 1)
                 return BadValue("shade", v, "a number from 0 to 1");
             // A given 0 means no relief shading, which is not the same as leaving the option out:
             // the default strength once a ramp or a sun is given is 0.8.
             o.Shade = shade;
             return std::string();
         }},
        {"shade-imagery", TArgument::None, "",
         "multiply the relief shading into draped imagery\n"
         "too (the ground's sun and strength, or the\n"
         "landscape colouring's fixed sun)",
         [&o](const char*) {
             o.ShadeImagery = true;
             return std::string();
         }},
        {"sky", TArgument::Required, "plain|preset",
         "the sky over the map: plain, a gradient from the\n"
         "horizon's haze (the fog's colour) to a clear zenith\n"
         "(the default), or preset, the presets' painted\n"
         "panoramas",
         [&o](const char* v) {
             const std::string sky = v;
             // Both words are checked before the comparison below, so a mistyped word is an error
             // and not taken for plain.
             if (sky != "plain" && sky != "preset")
                 return BadValue("sky", v, "plain or preset");
             o.PresetSky = sky == "preset";
             return std::string();
         }},
    };
}

// Makes `row` need --heightmap: the first such option given is the one named
// when --heightmap is missing.
void NeedHeightMap(TOption& row, TTerrainFileOptions& o)
{
    // Two effects: the usage line puts the row inside --heightmap's bracket, and the wrapped Apply
    // notes that the option was used.
    row.Needs = "heightmap";
    // The old Apply is moved into the new one before the assignment replaces it, and the name is
    // copied, so the lambda does not depend on where the row is moved later.
    row.Apply = [&o, name = std::string("--") + row.Name, apply = std::move(row.Apply)](const char* v) {
        // Noted before the value is tested and not overwritten: "--wrap --sun 90,30" leaves
        // "--wrap". The options may come before --heightmap, so nothing is refused here.
        if (o.FirstNeedingHeightMap.empty())
            o.FirstNeedingHeightMap = name;
        return apply(v);
    };
}

} // namespace

// The options object must outlive the returned group, whose rows write into it.
TOptionGroup TerrainGroup(TTerrainFileOptions& o)
{
    TOptionGroup g;
    g.Title = "Your own terrain";
    g.Rows = {
        {"heightmap", TArgument::Required, "FILE|FOLDER",
         "height map: any single-band raster GDAL reads\n"
         "(GeoTIFF of any sample type, VRT, ASCII grid, DTED,\n"
         "SRTM .hgt, ENVI, PNG, ...), or raw 16-bit samples\n"
         "(with --raw-size); a folder of tiles, or the option\n"
         "given several times, makes one mosaic placed by\n"
         "the tiles' georeference",
         [&o](const char* v) {
             if (*v == '\0')
                 return std::string("empty height map file name");
             // For a, b and c given in turn, HeightMap is a and MoreHeightMaps holds b and c. An
             // empty HeightMap therefore means that none was given, which is why an empty name is
             // refused above.
             if (o.HeightMap.empty())
                 o.HeightMap = v;
             else
                 o.MoreHeightMaps.push_back(v);
             return std::string();
         }},
    };
    // Every other option of the group needs --heightmap. The rows' order is
    // the one of --help, the usage line and the manual page.
    for (auto rows : {PictureRows, MapFileRows, ColouringRows})
        for (TOption& row : rows(o)) {
            // Wrapped before the row is moved into the group. The temporary list lives until the
            // inner loop ends, so its rows can be moved out of it.
            NeedHeightMap(row, o);
            g.Rows.push_back(std::move(row));
        }
    g.Note = "Files must be regular files (not FIFOs, sockets or devices). Limits: a\n"
             "picture height map at most 268435456 samples (16384 x 16384), a texture at\n"
             "most 16777216 pixels (4096 x 4096), a JPEG at most 33554432 pixels, a\n"
             "picture file at most 1 GiB; .hgt and raw maps are read in place, any size.";
    return g;
}

// The limits 1 and 3 are written again in the message's text, so a change to the number of presets
// has to touch both.
TOption PresetOption(int& preset, const char* help)
{
    return Integer("preset", "N", help, preset, 1, 3, "preset", "1, 2 or 3");
}

// Takes the two fields by reference, apart from the terrain options, so a program can offer these
// rows without the terrain group.
std::vector<TOption> RenderingRows(float& pixelError, bool& refineThread)
{
    return {
        {"pixel-error", TArgument::Required, "PX",
         "refine the ground so that it differs from the\n"
         "full-resolution surface by at most PX pixels\n"
         "on screen (0.1 to 1000), instead of by the\n"
         "presets' precision",
         [&pixelError](const char* v) {
             std::string error;
             // The parser's return value is not needed: the error text is what the row returns,
             // and an empty one means success.
             ParsePixelError(v, pixelError, error);
             return error;
         }},
        Flag("refine-thread",
             "refine the ground on a second thread while the\n"
             "frame is drawn (the same picture, less time on\n"
             "the thread that draws)",
             refineThread),
    };
}

// The optional tells a duration that was given from none, so it is assigned only once the value
// has parsed; a bad value leaves it as it was.
TOption DurationOption(std::optional<double>& duration, const char* help)
{
    return {"duration", TArgument::Required, "SECONDS", help, [&duration](const char* v) {
                double seconds = 0;
                if (!ParseSeconds(v, seconds))
                    return BadValue("duration", v, "seconds above 0, at most 86400");
                duration = seconds;
                return std::string();
            }};
}

TOption TrackOption(std::vector<std::string>& tracks)
{
    return {"track", TArgument::Required, "FILE",
            "draw a file of tracks and places on the ground\n"
            "(GPX, KML, KMZ, GeoJSON, any vector file GDAL\n"
            "reads) over a georeferenced map; may be repeated,\n"
            "a colour for each file",
            [&tracks](const char* v) {
                // Null is tested before the first character is read, so either a missing or an
                // empty name gives the same message.
                if (!v || !*v)
                    return std::string("bad track file '' (a file name)");
                tracks.push_back(v);
                return std::string();
            }};
}

TOption EaseOption(bool& ease)
{
    return Flag("ease",
                "a file of views starts from standing and comes\n"
                "to a stop: the first and last segments keep\n"
                "their times, the speed eased from 0 to that of\n"
                "the next segment (a recording plays as recorded)",
                ease);
}

TOption ClearanceOption(std::optional<float>& clearance, const char* help)
{
    return {"clearance", TArgument::Required, "METRES", help, [&clearance](const char* v) {
                float metres = 0.0f;
                std::string error;
                // The parser reports through both its result and the error text: the result
                // decides whether the field is set, and the text is what ParseOptions sees.
                if (ParseClearance(v, metres, error))
                    clearance = metres;
                return error;
            }};
}

// The pose is parsed into a local and stored whole, so a value with one bad number changes
// nothing. That the map must be georeferenced is not tested by this row, as the map may be named
// later on the command line.
TOption GeoCameraOption(std::optional<navigation::TGeoPose>& pose)
{
    return {"camera-geo", TArgument::Required, "LAT,LON,ALTITUDE,HEADING,PITCH",
            "start at latitude LAT and longitude LON\n"
            "(degrees), ALTITUDE metres above sea level,\n"
            "looking along HEADING (degrees clockwise from\n"
            "true north) and PITCH (degrees, -90 to 90);\n"
            "needs a georeferenced --heightmap",
            [&pose](const char* v) {
                navigation::TGeoPose geo;
                std::string error;
                if (!navigation::ParseGeoPose(v, geo, error))
                    return error;
                pose = geo;
                return std::string();
            }};
}

} // namespace app
