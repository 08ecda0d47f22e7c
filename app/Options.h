// The command lines of terrain-fly and its tools, as tables of rows. A row
// is one option: its long name, whether it takes a value (none, required,
// or optional after '='), the value's name, its help lines, and what it does
// with the value (parse it, check its range, fill a field of the program's
// settings). Rows come in groups; the groups that several programs take
// (their own terrain, rendering, the path's duration) are made by one
// function each, bound to the fields they fill. One parser serves every
// table, so every program has the same grammar (GNU style, through
// getopt_long): `--x=v` or `--x v` for a required value, an optional value
// only after '=', no value for a flag; `--help` and `--version` on standard
// output with status 0; an unknown option or a bad value one line
// "<program>: what is wrong" and the usage line on standard error, status 2.
// The usage line, --help and the manual page are made from the rows.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "navigation/GeoPose.h"

namespace app {

enum class TArgument {
    None,     // a flag: a value given to it is an error
    Required, // --x=v or --x v
    Optional, // --x or --x=v, never --x v
};

// One option. `Apply` gets the value (nullptr for a flag, or for an
// optional value not given) and fills the settings it was made for; it
// returns "" or what is wrong with the value (one line, naming the value).
struct TOption {
    TOption(std::string name, TArgument argument, std::string value, std::string help,
            std::function<std::string(const char* value)> apply)
        : Name(std::move(name)), Argument(argument), Value(std::move(value)), Help(std::move(help)),
          Apply(std::move(apply))
    {
    }

    std::string Name;      // without the dashes: "preset"
    TArgument Argument = TArgument::None;
    std::string Value;     // the value's name in the usage and the help: "N"; empty for a flag
    std::string Help;      // lines of help without indent, '\n' between them
    std::function<std::string(const char* value)> Apply;
    // The option this one is used with ("heightmap"): the usage line writes
    // it inside that one's brackets. Empty: it stands alone.
    std::string Needs;
};

// Options shown together in --help, under a title, with a note after them.
struct TOptionGroup {
    std::string Title;     // "Your own terrain"; empty: no heading
    std::vector<TOption> Rows;
    std::string Note;      // lines after the rows (indented two spaces in --help); may be empty
};

// A program's whole command line.
struct TOptionTable {
    std::string Program;     // "terrain-fly"
    std::string Summary;     // one line for the manual page's NAME: "a real-time 3D terrain fly-through"
    std::string Operands;    // what follows the options in the usage line ("[FILE]", "PATHFILE"); may be empty
    std::string Description; // the paragraph after the usage line in --help
    std::vector<TOptionGroup> Groups;
    std::string Epilogue;    // paragraphs at the end of --help (keys, examples); may be empty
    // The arguments that are not options, in order: "" or what is wrong.
    // Unset: any such argument is "unexpected argument 'x'".
    std::function<std::string(const std::vector<std::string>& operands)> TakeOperands;
    // Checks of the options together, once all were applied: "" or what is wrong.
    std::function<std::string()> Check;
};

// What the command line asks for: run (no ExitStatus), or exit at once with
// `ExitStatus` after writing `Out` to standard output and `Err` to standard
// error.
struct TParsedCommandLine {
    std::optional<int> ExitStatus;
    std::string Out, Err;
};

// Applies argv's options to the table's rows. Besides the rows, every
// program takes --help, --version and the hidden --help-man (the manual
// page in roff, for the build). getopt_long may reorder argv.
TParsedCommandLine ParseOptions(const TOptionTable& table, int argc, char** argv);

// "usage: terrain-fly [--help] [--version] ...\n": one line.
std::string UsageLine(const TOptionTable& table);
// The usage line, the description, every group's rows and notes, the
// values' rules and the epilogue.
std::string HelpText(const TOptionTable& table);
// The manual page (section 1) in roff.
std::string ManPage(const TOptionTable& table);

// Rows of the common kinds.
TOption Flag(const char* name, const char* help, bool& field, bool value = true);
// A whole number from `minimum` to `maximum`; a bad one is "bad <what> 'v' (<range>)".
TOption Integer(const char* name, const char* value, const char* help, int& field, int minimum, int maximum,
                const char* what, const char* range);
// A file or folder name; an empty one is "empty <what> name".
TOption Text(const char* name, const char* value, const char* help, std::string& field, const char* what);
// "bad <what> '<value>' (<range>)", the form of every bad value's message.
std::string BadValue(const char* what, const char* value, const char* range);

// The groups and rows more than one program takes.
struct TTerrainFileOptions;
// The own terrain: --heightmap and the options that need it.
TOptionGroup TerrainGroup(TTerrainFileOptions& terrain);
// --preset N, the parser shared, the help each program's own.
TOption PresetOption(int& preset, const char* help);
// --pixel-error PX and --refine-thread, for every program that draws the ground.
std::vector<TOption> RenderingRows(float& pixelError, bool& refineThread);
// --duration SECONDS: how long a file of views takes.
TOption DurationOption(std::optional<double>& duration, const char* help);
// --ease: a file of views starts from standing and comes to a stop.
TOption EaseOption(bool& ease);
// --clearance METRES: the height above the ground the camera never goes
// below, for every program that flies a path or takes a pose.
TOption ClearanceOption(std::optional<float>& clearance, const char* help);
// --camera-geo LAT,LON,ALTITUDE,HEADING,PITCH: a start pose on the Earth,
// for every program that takes a pose (placed once the map is read).
TOption GeoCameraOption(std::optional<navigation::TGeoPose>& pose);
// --track FILE (repeatable): a file of tracks and places drawn on the
// ground, for every program that draws the ground.
TOption TrackOption(std::vector<std::string>& tracks);

} // namespace app
