// The four programs' command lines, run as the real programs without a
// display: one grammar for all (--x=v and --x v, flags without values,
// --help and --version on standard output with status 0, a bad command
// line one line and the usage line on standard error with status 2), and
// the README's option tables against the options each program lists in
// its --help, both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/ChildProcess.h"

namespace {

struct Program {
    const char* name;
    const char* path;
    // Arguments that make the rest a whole command line (the film's path
    // file and output), put before each case's own.
    std::vector<std::string> base;
};

const Program cPrograms[] = {
    {"terrain-fly", TF_FLY, {}},
    {"terrain-bench", TF_BENCH, {}},
    {"terrain-shot", TF_SHOT, {}},
    {"terrain-film", TF_FILM, {"views.txt", "--out", "film.mp4"}},
};

struct TRun {
    int status = -1;
    std::string out, err;
};

// Runs `program` with its base arguments and `arguments`, with no display:
// a program that tried to open a window would end with status 1.
TRun RunProgram(const Program& program, const std::vector<std::string>& arguments)
{
    std::vector<std::string> all = program.base;
    all.insert(all.end(), arguments.begin(), arguments.end());
    e2e::ChildProcess child(program.path, all, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    TRun run;
    if (!child.Started())
        return run;
    const auto status = child.WaitForExit(60);
    run.status = status.value_or(-1);
    run.out = child.Stdout();
    run.err = child.Stderr();
    return run;
}

std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(CommandLinesTest, EveryProgramHasTheSameGrammar)
{
    // `P` in an expected line stands for the program's name. `programs`
    // holds the first letters of the programs the case is for: fly, bench,
    // shot, movie (the film tool).
    struct Case {
        const char* programs;
        std::vector<std::string> arguments;
        int status;
        const char* firstLine; // of standard output for status 0, of standard error otherwise
    };
    const std::string version = std::string(" ") + TF_VERSION;
    const Case cases[] = {
        {"fbsm", {"--help"}, 0, "usage: P [--help] [--version]"},
        {"fbsm", {"--version"}, 0, "P 1"},
        // A required value after '=' or as the next argument; an
        // abbreviation that names one option is that option.
        {"fbsm", {"--preset=2", "--help"}, 0, "usage: P [--help]"},
        {"fbsm", {"--preset", "2", "--help"}, 0, "usage: P [--help]"},
        {"fbsm", {"--vers"}, 0, "P 1"},
        {"fbsm", {"--preset=4"}, 2, "P: bad preset '4' (1, 2 or 3)"},
        {"fbsm", {"--preset", "0x1"}, 2, "P: bad preset '0x1' (1, 2 or 3)"},
        {"fbsm", {"--preset"}, 2, "P: option '--preset' needs a value"},
        {"fbsm", {"--bogus"}, 2, "P: unrecognised option '--bogus'"},
        {"fbsm", {"-h"}, 2, "P: unrecognised option '-h'"},
        // A flag takes no value, not even after '='.
        {"fbsm", {"--heightmap", "m.tif", "--wrap=1"}, 2, "P: unrecognised option '--wrap=1'"},
        {"fbsm", {"--spacing", "16"}, 2, "P: '--spacing' needs --heightmap"},
        {"fbsm", {"--heightmap=m.tif", "--spacing=0x10"}, 2, "P: bad spacing '0x10' (a number from 0.01 to 100000)"},
        {"fbsm", {"--heightmap", ""}, 2, "P: empty height map file name"},
        {"fbs", {"--pixel-error=0"}, 2, "P: bad pixel error '0' (pixels, 0.1 to 1000)"},
        {"fbs", {"--refine-thread=yes"}, 2, "P: unrecognised option '--refine-thread=yes'"},
        {"bsm", {"stray"}, 2, "P: unexpected argument 'stray'"},
        // After "--" nothing is an option.
        {"bs", {"--", "--help"}, 2, "P: unexpected argument '--help'"},
        // Each program's own rows.
        {"f", {"--windowed", "800x600"}, 2,
         "P: unexpected argument '800x600' (a window size goes after '=': --windowed=800x600)"},
        {"f", {"--msaa=1"}, 2, "P: bad sample count '1' (2 to 16)"},
        {"b", {"--frames", "0"}, 2, "P: bad frame count '0' (a whole number above 0)"},
        {"b", {"--soak=0"}, 2, "P: bad soak time '0' (minutes above 0)"},
        {"b", {"--out="}, 2, "P: empty output file name"},
        {"s", {"--dir=0,0,0"}, 2, "P: bad direction '0,0,0' (not all zero)"},
        {"s", {"--pos", "1,2"}, 2, "P: bad position '1,2' (X,Y,Z, decimal numbers, a minus sign allowed)"},
        {"s", {"--pos=-1,2,-3e2", "--help"}, 0, "usage: P [--help]"},
        {"m", {"--fps=0"}, 2, "P: bad frame rate '0' (1 to 240)"},
        {"m", {"--cockpit=1"}, 2, "P: unrecognised option '--cockpit=1'"},
        {"m", {"--duration", "0"}, 2, "P: bad duration '0' (seconds above 0, at most 86400)"},
        {"m", {"second.txt"}, 2, "P: unexpected argument 'second.txt'"},
        // The track followed: --follow FILE, or the first --track with
        // --follow-track, which takes no value.
        {"fm", {"--follow-track"}, 2, "P: '--follow-track' needs --track"},
        {"fm", {"--track=a.gpx", "--follow-track=a.gpx"}, 2, "P: unrecognised option '--follow-track=a.gpx'"},
        {"fm", {"--track", "a.gpx", "--follow", "b.gpx", "--follow-track"}, 2,
         "P: --follow and --follow-track exclude each other (each names the track to follow)"},
        {"m", {"--track", "a.gpx", "--follow-track"}, 2, "P: a path file and --follow exclude each other: 'views.txt'"},
        {"m", {"--follow", "a.gpx"}, 2, "P: a path file and --follow exclude each other: 'views.txt'"},
    };
    for (const Program& program : cPrograms) {
        const std::string name = program.name;
        const char letter = name == "terrain-film" ? 'm' : name[std::string("terrain-").size()];
        for (const Case& c : cases) {
            if (std::string(c.programs).find(letter) == std::string::npos)
                continue;
            std::string shown = name;
            for (const std::string& a : c.arguments)
                shown += " " + a;
            SCOPED_TRACE(shown);
            const TRun run = RunProgram(program, c.arguments);
            const std::string expected = Replaced(c.firstLine, "P", name);
            EXPECT_EQ(run.status, c.status) << run.err;
            if (c.status == 0) {
                EXPECT_TRUE(run.out.starts_with(expected)) << run.out;
                EXPECT_EQ(run.err, "");
            } else {
                // One line saying what is wrong, then the usage line.
                EXPECT_EQ(run.out, "");
                EXPECT_EQ(FirstLine(run.err), expected);
                EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
                EXPECT_TRUE(run.err.substr(run.err.find('\n') + 1).starts_with("usage: " + name + " [--help] [--version]"))
                    << run.err;
            }
        }
        // --version is the name and the version, nothing else.
        EXPECT_EQ(RunProgram(program, {"--version"}).out, name + version + "\n");
    }
}

// The options a program's --help lists, as they are spelt there
// ("--preset N", "--windowed[=WIDTHxHEIGHT]", "--fill").
std::set<std::string> HelpOptions(const Program& program)
{
    const TRun run = RunProgram(program, {"--help"});
    std::set<std::string> options;
    std::istringstream lines(run.out);
    const std::regex entry(R"(^  (--[a-z0-9-]+(\[=[^\] ]+\]| [^ ]+)?)(  .*)?$)");
    for (std::string line; std::getline(lines, line);)
        if (std::smatch m; std::regex_match(line, m, entry))
            options.insert(m[1].str());
    return options;
}

// The option spellings in the first column of the README's tables marked
// `<!-- options: PROGRAM ... -->` for `program`.
std::set<std::string> ReadmeOptions(const std::string& program)
{
    std::ifstream file(std::string(TF_SOURCE_DIR) + "/README.md");
    std::set<std::string> options;
    bool inTable = false, marked = false;
    const std::regex marker(R"(^<!-- options:((?: [a-z-]+)+) -->$)");
    const std::regex code("`(--[^`]+)`");
    for (std::string line; std::getline(file, line);) {
        if (std::smatch m; std::regex_match(line, m, marker)) {
            marked = (m[1].str() + " ").find(" " + program + " ") != std::string::npos;
            inTable = false;
            continue;
        }
        if (!line.starts_with("|")) {
            if (inTable)
                marked = false; // a marker stands for the one table after it
            inTable = false;
            continue;
        }
        inTable = true;
        if (!marked)
            continue;
        std::string first = line.substr(1);
        first = Replaced(first, "\\|", "\x01");
        first = first.substr(0, first.find('|'));
        first = Replaced(first, "\x01", "|");
        for (auto it = std::sregex_iterator(first.begin(), first.end(), code); it != std::sregex_iterator(); ++it)
            options.insert((*it)[1].str());
    }
    return options;
}

TEST(CommandLinesTest, TheReadmeTablesListEveryOptionOfEachProgram)
{
    for (const Program& program : cPrograms) {
        SCOPED_TRACE(program.name);
        const std::set<std::string> help = HelpOptions(program);
        const std::set<std::string> readme = ReadmeOptions(program.name);
        ASSERT_GT(help.size(), 3u) << "no options read from --help";
        for (const std::string& option : help)
            EXPECT_TRUE(readme.count(option)) << "`" << option << "` is not in the README's table";
        for (const std::string& option : readme)
            EXPECT_TRUE(help.count(option)) << "the README lists `" << option << "`, which the program does not take";
    }
}

} // namespace
