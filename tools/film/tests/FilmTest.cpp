// terrain-film end to end: a 3-second path becomes an MP4 whose frame
// count, size and duration ffprobe reads back; the same path twice gives
// the same PNG pictures byte for byte; Ctrl-C leaves a film that plays;
// bad inputs are one line and a status, before any rendering.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ReadPng.h"

// POSIX leaves the declaration of this variable to the program. The Ctrl-C test passes it to
// posix_spawn, so that the child runs with the test's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs the built program as a child process, so the tests judge it by its exit status, its text
// and the files it leaves. GoogleTest makes a new object for each test, so no folder or state
// passes from one test to the next.
class FilmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time apart, and the test's name
        // keeps apart the tests within one process.
        folder_ = fs::temp_directory_path() / ("tf-film-" + std::to_string(getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
        // Three views over preset 1's hills, flown in whatever time is asked.
        std::ofstream(folder_ / "views.txt") << "# a short tour\n"
                                                "--camera 0,700,0,0,-10\n"
                                                "--camera 600,750,-900,40,-15\n"
                                                "--camera 1500,800,-1500,90,-5\n";
    }
    void TearDown() override
    {
        // With an error code remove_all reports a failure instead of throwing, so a leftover file
        // does not fail a test that passed. Symbolic links in the folder are removed themselves,
        // not followed.
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // Runs terrain-film with `arguments`; its exit status, its standard
    // output and standard error in `out`.
    int Film(const std::vector<std::string>& arguments, std::string* out = nullptr)
    {
        // popen hands the command to a shell. Single quotes keep spaces and other special
        // characters of a word intact, but a word must not itself hold a single quote, which would
        // end the quoting early.
        std::string command = std::string("'") + TF_FILM + "'";
        for (const std::string& a : arguments)
            command += " '" + a + "'";
        // Both streams share one pipe, so a test sees messages and summary in one string. It also
        // means standard error is no terminal, which decides the form the progress takes.
        command += " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        std::string text;
        char buffer[4096];
        // The output is read to its end before pclose waits for the child. The other way round, a
        // child with more to say than the pipe holds would block, and both would wait for ever.
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            text.append(buffer, n);
        const int status = pclose(pipe);
        if (out)
            *out = text;
        // WEXITSTATUS means something only after a normal exit. Exit statuses run from 0 to 255,
        // so -1 cannot be taken for one.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Runs terrain-film with `arguments`, no file of it larger than
    // `fileBytes` (RLIMIT_FSIZE, its signal ignored: a write past it fails
    // with EFBIG, as one on a full disk fails with ENOSPC).
    int FilmOnSmallDisk(const std::vector<std::string>& arguments, rlim_t fileBytes, std::string& out)
    {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0)
            return -1;
        // These strings own the text that argv points into, so the vector must not change once
        // argv is filled. Both are built before the fork, which leaves the child nothing to
        // allocate.
        std::vector<std::string> words{TF_FILM};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            // Both the soft and the hard limit are set, so the program cannot raise it again. The
            // limit and the ignored signal outlast execv, and being set in the child they leave
            // the test's own process as it was.
            const rlimit limit{fileBytes, fileBytes};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_IGN);
            ::dup2(pipeEnds[1], STDOUT_FILENO);
            ::dup2(pipeEnds[1], STDERR_FILENO);
            ::close(pipeEnds[0]);
            ::close(pipeEnds[1]);
            ::execv(TF_FILM, argv.data());
            ::_exit(127);
        }
        ::close(pipeEnds[1]);
        // Callers use one string for several runs, so the earlier text goes first. The parent's
        // copy of the write end has to be closed by now: while it stayed open, the read below
        // would never report the end.
        out.clear();
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            out.append(buffer, std::size_t(n));
        ::close(pipeEnds[0]);
        int status = 0;
        // A failed fork is noticed only here. By then nobody holds the write end, so the loop
        // above has ended at once and both ends are closed.
        if (child < 0 || ::waitpid(child, &status, 0) != child)
            return -1;
        // A status of 127 comes from the child's _exit, when execv could not start the program.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The names in `folder`, sorted.
    static std::vector<std::string> Names(const fs::path& folder)
    {
        std::vector<std::string> names;
        // With the error code a folder that cannot be opened gives an empty list instead of an
        // exception, so a missing folder and an empty one look the same to the caller.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            names.push_back(entry.path().filename().string());
        // The order of a directory's entries is unspecified. Sorted, two folders can be compared
        // as lists, and frame numbers padded to six digits come in the order of the film.
        std::sort(names.begin(), names.end());
        return names;
    }

    // ffprobe's key=value answers about a film's video stream and container.
    static std::map<std::string, std::string> Probe(const fs::path& film)
    {
        // -count_frames makes ffprobe read the whole stream, so nb_read_frames counts frames
        // really there and not a number the container states. Its error messages come through the
        // same pipe.
        const std::string command = "ffprobe -v error -select_streams v:0 -count_frames "
                                    "-show_entries stream=codec_name,width,height,nb_read_frames,avg_frame_rate "
                                    "-show_entries format=duration -of default=noprint_wrappers=1 '" +
                                    film.string() + "' 2>&1";
        std::map<std::string, std::string> values;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return values;
        char line[512];
        while (std::fgets(line, sizeof line, pipe)) {
            std::string s = line;
            if (!s.empty() && s.back() == '\n')
                s.pop_back();
            const auto eq = s.find('=');
            // "width=320" has its sign at 5 and is stored as "width" with "320". A line without
            // one is stored whole under "error": npos + 1 wraps round to 0, so substr takes all of
            // it. A later such line replaces an earlier one.
            values[eq == std::string::npos ? "error" : s.substr(0, eq)] = s.substr(eq + 1);
        }
        pclose(pipe);
        return values;
    }

    // `out` without the progress lines a run writes where its output is no
    // terminal ("terrain-film: 12/90 frames, 24.1 fps, 3 s left").
    static std::string WithoutProgress(const std::string& out)
    {
        // The pattern takes in the newline, so a progress line goes completely and the lines left
        // can still be counted.
        static const std::regex progress("terrain-film: [0-9]+/[0-9]+ frames, [0-9.]+ fps, [0-9]+ s left\n");
        return std::regex_replace(out, progress, "");
    }

    // A file that cannot be opened reads as an empty string, the same as an empty file. Callers
    // comparing two files therefore check the names or the existence first.
    static std::string Bytes(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path folder_;
};

TEST_F(FilmTest, AThreeSecondPathBecomesAnMp4OfThatLength)
{
    const fs::path film = folder_ / "tour.mp4";
    std::string out;
    ASSERT_EQ(Film({(folder_ / "views.txt").string(), "--duration", "3", "--size", "320x180", "--out", film.string()},
                   &out),
              0)
        << out;
    EXPECT_NE(out.find("90 frames, 320 x 180, 30 fps, 3.000 s"), std::string::npos) << out;
    // Not const, because operator[] adds an empty string for a key ffprobe did not give. A missing
    // answer then fails its comparison instead of stopping the test.
    auto probe = Probe(film);
    EXPECT_EQ(probe["codec_name"], "h264");
    EXPECT_EQ(probe["width"], "320");
    EXPECT_EQ(probe["height"], "180");
    EXPECT_EQ(probe["avg_frame_rate"], "30/1");
    EXPECT_EQ(probe["nb_read_frames"], "90");
    // std::stod throws on an empty string, so the test stops here first and shows what ffprobe
    // complained of.
    ASSERT_FALSE(probe["duration"].empty()) << probe["error"];
    // The tolerance is one and a half frames, as a frame at 30 a second lasts 0.033 s.
    EXPECT_NEAR(std::stod(probe["duration"]), 3.0, 0.05);
}

TEST_F(FilmTest, TheSamePathTwiceGivesTheSamePicturesByteForByte)
{
    // A recorded path this time (as F9 writes it), at 10 frames a second.
    std::ofstream(folder_ / "flight.csv") << "time,x,y,z,heading,pitch\n"
                                             "0.000000,0,700,0,0,-10\n"
                                             "0.700000,200,720,-400,20,-12\n"
                                             "1.500000,500,760,-700,35,-8\n";
    std::string out;
    for (const char* run : {"a", "b"})
        ASSERT_EQ(Film({(folder_ / "flight.csv").string(), "--fps", "10", "--size", "256x144", "--frames-to",
                        (folder_ / run).string()},
                       &out),
                  0)
            << out;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_ / "a"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // The recording ends at 1.5 s, and 1.5 x 10 frames a second is 15. No duration is passed, so
    // the times in the file decide the length.
    ASSERT_EQ(names.size(), 15u);
    EXPECT_EQ(names.front(), "frame-000001.png");
    EXPECT_EQ(names.back(), "frame-000015.png");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(folder_ / "b" / name));
        // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both pictures' raw bytes on a
        // failure.
        EXPECT_TRUE(Bytes(folder_ / "a" / name) == Bytes(folder_ / "b" / name)) << "the runs' pictures differ";
    }
    // The pictures are the view at the film's size, and the camera moves.
    const testpng::Picture first = testpng::Read((folder_ / "a" / names.front()).string());
    const testpng::Picture last = testpng::Read((folder_ / "a" / names.back()).string());
    ASSERT_TRUE(first.ok && last.ok);
    EXPECT_EQ(first.width, 256);
    EXPECT_EQ(first.height, 144);
    // A program drawing one still picture over and over would pass the byte comparison above; this
    // comparison would catch it.
    EXPECT_NE(first.rgb, last.rgb);
}

TEST_F(FilmTest, PicturesCompressedOnManyThreadsEqualThoseOfOne)
{
    // Pictures and a film together: the film's encoder takes its frames
    // in turn with the pictures' writes.
    const std::string views = (folder_ / "views.txt").string();
    std::string out;
    ASSERT_EQ(Film({views, "--duration", "2", "--fps", "15", "--size", "320x180", "--threads", "1", "--frames-to",
                    (folder_ / "one").string()},
                   &out),
              0)
        << out;
    ASSERT_EQ(Film({views, "--duration", "2", "--fps", "15", "--size", "320x180", "--threads", "7", "--frames-to",
                    (folder_ / "many").string(), "--out", (folder_ / "many.mp4").string()},
                   &out),
              0)
        << out;
    const std::vector<std::string> names = Names(folder_ / "one");
    // 2 s at 15 frames a second.
    ASSERT_EQ(names.size(), 30u);
    // The lists are compared before the contents, so a picture missing from the second run shows
    // up here, as does one too many.
    EXPECT_EQ(Names(folder_ / "many"), names);
    for (const std::string& name : names)
        EXPECT_TRUE(Bytes(folder_ / "one" / name) == Bytes(folder_ / "many" / name)) << name << " differs";
    EXPECT_EQ(Probe(folder_ / "many.mp4")["nb_read_frames"], "30");
}

TEST_F(FilmTest, ALineOfProgressWhereTheOutputIsNoTerminal)
{
    // Standard error is a pipe here: no bar, lines; the first after the
    // first frame, the last at the end.
    std::string out;
    ASSERT_EQ(Film({(folder_ / "views.txt").string(), "--duration", "1", "--size", "160x96", "--out",
                    (folder_ / "tour.mp4").string()},
                   &out),
              0)
        << out;
    // A carriage return is what redraws a line in place, so its absence shows that no bar was
    // drawn.
    EXPECT_EQ(out.find('\r'), std::string::npos) << out;
    const std::regex line("terrain-film: ([0-9]+)/30 frames, [0-9.]+ fps, [0-9]+ s left\n");
    std::vector<int> done;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
        done.push_back(std::stoi((*it)[1].str()));
    // Stops the test before front() and back() are used, which need at least one element. Two are
    // asked for because the first frame and the last each have a line.
    ASSERT_GE(done.size(), 2u) << out;
    EXPECT_EQ(done.front(), 1);
    EXPECT_EQ(done.back(), 30);
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end())) << out;
    // With the progress taken out, the summary must be the whole output, so a stray warning would
    // fail here too.
    EXPECT_EQ(WithoutProgress(out), "30 frames, 160 x 96, 30 fps, 1.000 s: " + (folder_ / "tour.mp4").string() + "\n");
}

TEST_F(FilmTest, CtrlCLeavesAFilmThatPlays)
{
    // A long film, with pictures too so that the test sees progress.
    const fs::path film = folder_ / "long.mp4", frames = folder_ / "frames";
    const std::string path = (folder_ / "views.txt").string();
    // Started with posix_spawn and not through Film, because the signal needs the program's own
    // process id and the test must go on while it runs. At 30 frames a second 600 s make 18,000
    // frames, enough for the signal to come in the middle.
    std::vector<std::string> arguments{TF_FILM, path, "--duration", "600", "--size", "160x96", "--out",
                                       film.string(), "--frames-to", frames.string()};
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, TF_FILM, nullptr, nullptr, argv.data(), environ), 0);
    // A deadline, so that a program making no pictures cannot hold the test for ever. The steady
    // clock is not moved by changes to the system's time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(frames / "frame-000005.png") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Sent after a timeout as well, so that the wait below has an end to wait for.
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // True only if the program handled the signal and exited by itself; being killed by SIGINT
    // would count as a signalled end.
    ASSERT_TRUE(WIFEXITED(status));
    // 128 plus 2, the number of SIGINT, as shells report an interrupted command.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    auto probe = Probe(film);
    ASSERT_FALSE(probe["nb_read_frames"].empty()) << probe["error"];
    const int encoded = std::stoi(probe["nb_read_frames"]);
    // The fifth picture was there before the signal, so the film must hold at least as many
    // frames. Fewer than 18,000 shows that it was cut short.
    EXPECT_GE(encoded, 5);
    EXPECT_LT(encoded, 18000);
}

TEST_F(FilmTest, BadInputsAreOneLineAndAStatus)
{
    // The row has three fields where the header names six.
    std::ofstream(folder_ / "broken.csv") << "time,x,y,z,heading,pitch\n0,1,2\n";
    std::ofstream(folder_ / "a-file") << "in the way";
    // A last row at 7.2e7 s: 2.16e9 frames at 30 a second, past an int.
    std::ofstream(folder_ / "long.csv") << "time,x,y,z,heading,pitch\n0,0,700,0,0,-10\n72000000,0,700,0,0,-10\n";
    {
        // 30,001 views at 3 s a segment: 90,000 s.
        std::ofstream many(folder_ / "many.txt");
        // Counts to 30000 inclusive, because the segments lie between the views and are one fewer
        // than them.
        for (int i = 0; i <= 30000; ++i)
            many << i << ",700,0,0,-10\n";
    }
    ASSERT_EQ(::mkfifo((folder_ / "fifo.csv").c_str(), 0600), 0);
    const std::string views = (folder_ / "views.txt").string();
    const std::string at = folder_.string() + "/";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        // 2 where the command line itself is wrong, 1 where a file or folder it names cannot be
        // used.
        int status;
        // Only the start of the output is compared, so a message may end in details that the case
        // does not spell out.
        std::string says;
    };
    const Case cases[] = {
        {"no output", {views}, 2, "terrain-film: nowhere to put the film"},
        {"no path", {"--out", "x.mp4"}, 2, "terrain-film: no path file given"},
        {"odd size", {views, "--out", "x.mp4", "--size", "321x180"}, 2, "terrain-film: bad size '321x180'"},
        {"hex frame rate", {views, "--out", "x.mp4", "--fps", "0x1e"}, 2, "terrain-film: bad frame rate '0x1e'"},
        {"no clearance", {views, "--out", "x.mp4", "--clearance", "0"}, 2, "terrain-film: bad clearance '0'"},
        {"missing path file", {at + "none.csv", "--out", "x.mp4"}, 1,
         "terrain-film: " + at + "none.csv: cannot open (No such file or directory)"},
        // Opened the plain way, it would wait for a writer for ever.
        {"FIFO as path file", {at + "fifo.csv", "--out", "x.mp4"}, 1,
         "terrain-film: " + at + "fifo.csv: not a regular file (a FIFO)"},
        {"recording past a day", {at + "long.csv", "--out", "x.mp4"}, 1,
         "terrain-film: " + at + "long.csv: line 3: time past 86400 seconds (a day)"},
        {"views longer than a day", {at + "many.txt", "--out", "x.mp4"}, 1,
         "terrain-film: " + at + "many.txt: the path lasts 90000 s, longer than a film may"},
        {"malformed path file", {(folder_ / "broken.csv").string(), "--out", "x.mp4"}, 1, "terrain-film: "},
        {"folder behind a file", {views, "--frames-to", (folder_ / "a-file" / "frames").string()}, 1,
         "terrain-film: cannot make the folder"},
        {"film in a missing folder", {views, "--out", (folder_ / "no" / "film.mp4").string()}, 1,
         "terrain-film: cannot create"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_EQ(Film(c.arguments, &out), c.status);
        EXPECT_TRUE(out.starts_with(c.says)) << out;
        // One line; a bad option adds the usage line.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), c.status == 2 ? 2 : 1) << out;
    }
}

TEST_F(FilmTest, AnExistingOutputIsReplacedOnlyWithOverwriteAndNeverThroughALink)
{
    const std::string views = (folder_ / "views.txt").string();
    const std::string at = folder_.string() + "/";
    // The target of both links below. Its content tells afterwards whether anything was written
    // through them.
    std::ofstream(folder_ / "precious") << "precious";
    std::ofstream(folder_ / "old.mp4") << "an old film";
    fs::create_symlink(folder_ / "precious", folder_ / "link.mp4");
    fs::create_directories(folder_ / "shots");
    std::ofstream(folder_ / "shots" / "frame-000001.png") << "an old frame";
    fs::create_directories(folder_ / "trap");
    fs::create_symlink(folder_ / "precious", folder_ / "trap" / "frame-000001.png");
    // 0.5 s at 2 frames a second is a single frame, so frame-000001.png is the only picture name
    // in play. The underscore is there because short is a keyword.
    const std::vector<std::string> short_{views, "--duration", "0.5", "--fps", "2", "--size", "64x64"};
    // Copies the common arguments and adds to the copy, so that no case sees another's options.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = short_;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string says;
    } refused[] = {
        {"film", with({"--out", at + "old.mp4"}), "terrain-film: " + at + "old.mp4: exists already (--overwrite replaces it)"},
        {"film through a link", with({"--out", at + "link.mp4", "--overwrite"}),
         "terrain-film: " + at + "link.mp4: is a symbolic link (an output is never written through one)"},
        {"frames", with({"--frames-to", at + "shots"}),
         "terrain-film: " + at + "shots: holds frames already (frame-000001.png ...; --overwrite replaces them)"},
        {"frame through a link", with({"--frames-to", at + "trap", "--overwrite"}),
         "terrain-film: " + at + "trap/frame-000001.png: is a symbolic link (an output is never written through one)"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_EQ(Film(c.arguments, &out), 1);
        // A run that got as far as rendering may have written progress, which must not count as
        // part of the one-line message.
        out = WithoutProgress(out);
        EXPECT_TRUE(out.starts_with(c.says)) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
    EXPECT_TRUE(Bytes(folder_ / "precious") == "precious") << "the link's target changed";
    EXPECT_TRUE(Bytes(folder_ / "old.mp4") == "an old film") << "the film was replaced";
    EXPECT_TRUE(Bytes(folder_ / "shots" / "frame-000001.png") == "an old frame") << "the frame was replaced";
    // is_symlink looks at the link itself, so this also rules out that the link was swapped for a
    // new film.
    EXPECT_TRUE(fs::is_symlink(folder_ / "link.mp4"));

    // Asked for, the old film and frame are replaced.
    std::string out;
    ASSERT_EQ(Film(with({"--out", at + "old.mp4", "--frames-to", at + "shots", "--overwrite"}), &out), 0) << out;
    // The old file held plain text, in which ffprobe would find no frame, so a count of 1 proves
    // the replacement.
    EXPECT_EQ(Probe(folder_ / "old.mp4")["nb_read_frames"], "1");
    EXPECT_TRUE(testpng::Read((folder_ / "shots" / "frame-000001.png").string()).ok);
}

TEST_F(FilmTest, AShorterFilmOverALongerOneLeavesOnlyItsOwnFrames)
{
    // The earlier film's frames 1 to 5, and things of that folder that are
    // no frame of a film: a link at a frame's name (to a file that must not
    // change), a folder of a frame's name, other names.
    const fs::path shots = folder_ / "shots";
    // Makes the shots folder too, on the way to the folder that bears a frame's name.
    fs::create_directories(shots / "frame-000004.png");
    std::ofstream(folder_ / "precious") << "precious";
    for (const char* name : {"frame-000001.png", "frame-000002.png", "frame-000003.png", "frame-000005.png",
                             "frame-0000005.png", "frame-000005.png.txt", "notes.txt"})
        std::ofstream(shots / name) << "old";
    fs::create_symlink(folder_ / "precious", shots / "frame-000006.png");
    std::string out;
    // Two frames: 1 s at 2 a second.
    ASSERT_EQ(Film({(folder_ / "views.txt").string(), "--duration", "1", "--fps", "2", "--size", "64x64",
                    "--frames-to", shots.string(), "--overwrite"},
                   &out),
              0)
        << out;
    // Of the earlier things only frames 3 and 5 are gone, being regular files named with exactly
    // six digits beyond the new film's end. The name with seven digits sorts first, since its
    // sixth digit is 0 where the next name has 1.
    const std::vector<std::string> expected{"frame-0000005.png", "frame-000001.png", "frame-000002.png",
                                            "frame-000004.png",  "frame-000005.png.txt", "frame-000006.png",
                                            "notes.txt"};
    EXPECT_EQ(Names(shots), expected);
    // The old content was no PNG, so a picture that can be read is a new one.
    for (const char* name : {"frame-000001.png", "frame-000002.png"})
        EXPECT_TRUE(testpng::Read((shots / name).string()).ok) << name;
    EXPECT_TRUE(fs::is_symlink(shots / "frame-000006.png"));
    EXPECT_TRUE(Bytes(folder_ / "precious") == "precious");
}

TEST_F(FilmTest, AFullDiskLeavesWholeFramesOrNothingAndSaysWhich)
{
    // 100 frames of 160 x 96: each picture about 24 KB, the film about
    // 100 KB. No file may pass 30,000 bytes: the film fails part way, the
    // pictures fit; no file may pass 8,000 bytes: the first picture fails.
    const std::string views = (folder_ / "views.txt").string();
    const std::string at = folder_.string() + "/";
    const std::vector<std::string> film{views, "--duration", "10", "--fps", "10", "--size", "160x96"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = film;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    std::string out;

    // The film cannot be completed and goes; the pictures made so far stay whole.
    ASSERT_EQ(FilmOnSmallDisk(with({"--out", at + "a.mp4", "--frames-to", at + "a"}), 30000, out), 1) << out;
    out = WithoutProgress(out);
    // The folder's path goes into the pattern as it stands, where a dot also matches itself. The
    // group catches the number of frames the program says it kept.
    const std::regex both("terrain-film: cannot write " + at + "a\\.mp4: File too large; ([0-9]+) frames kept in " +
                          at + "a; " + at + "a\\.mp4 removed \\(it could not be completed\\)\n");
    std::smatch kept;
    // regex_match takes the whole output or nothing, so this is also the check for a single line.
    // The match refers to the text inside out, which must stay unchanged until kept is last used
    // below.
    ASSERT_TRUE(std::regex_match(out, kept, both)) << out;
    EXPECT_FALSE(fs::exists(folder_ / "a.mp4"));
    const std::vector<std::string> frames = Names(folder_ / "a");
    ASSERT_EQ(frames.size(), std::stoul(kept[1].str()));
    // Without at least one picture the loop would check nothing and back() would have no element.
    ASSERT_GE(frames.size(), 1u);
    for (const std::string& name : frames)
        EXPECT_TRUE(testpng::Read((folder_ / "a" / name).string()).ok) << name;
    // Pads the count to six digits: for 37 it adds 6 - 2 = 4 zeros and expects frame-000037.png.
    // As there are just as many files, the last number being equal to the count speaks for a run
    // from 1 without gaps.
    EXPECT_EQ(frames.back(), "frame-" + std::string(6 - kept[1].str().size(), '0') + kept[1].str() + ".png");

    // Not one picture fits: none is left, not even an empty one.
    ASSERT_EQ(FilmOnSmallDisk(with({"--frames-to", at + "b"}), 8000, out), 1) << out;
    out = WithoutProgress(out);
    // The start and the end are checked apart: the first names the picture and the cause, the
    // second says what is left.
    EXPECT_TRUE(out.ends_with("; no frames in " + at + "b\n")) << out;
    EXPECT_TRUE(out.starts_with("terrain-film: Cannot write PNG file " + at + "b/frame-000001.png: File too large;"))
        << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_TRUE(Names(folder_ / "b").empty());
}

} // namespace
