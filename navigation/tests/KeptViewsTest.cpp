// The kept views file: read for one map, appended to by F5, and left as it
// was whenever it cannot be used.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "navigation/CameraPath.h"
#include "navigation/KeptViews.h"

using navigation::TCameraPose;

namespace {

// Drives TKeptViews and its header functions mostly through real files. The tests that open a file
// call Open first, with the file, the map key and a list that receives the views, then Append, and
// compare the returned problem text and the bytes on disk. An empty return means only that there
// is nothing to report: the view was written, or the trouble was already told. That is why the
// contents and Writable are checked beside it. The constants below are the shared map, its header
// and one view in both forms.
const std::string cKey = "map /maps/dem.tif size 10x20";
const std::string cHeader = "# terrain-fly views of " + cKey + "\n";
// Must stay in step with cSavedLine, the exact text that Append is expected to write for this
// pose. 1.5 has an exact float value, so the pose read back can be compared with ==.
const TCameraPose cSaved{1.5f, 20, -3, 90, -10};
const std::string cSavedLine = "--camera 1.5,20,-3,90,-10\n";

// One folder per process and test name, removed again with the object. The name comes from the
// running test, so an object can be made only inside a test body. Two of them alive at once in one
// test would share the same folder.
class TempFolder {
public:
    TempFolder()
        : path_(std::filesystem::temp_directory_path() /
                ("tf-kept-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        std::filesystem::create_directories(path_);
    }
    ~TempFolder()
    {
        // The error_code overload reports a failed removal instead of throwing, since an exception
        // leaving a destructor would end the test program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

void Write(const std::filesystem::path& file, const std::string& text)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the caller opens it.
    std::ofstream(file, std::ios::binary) << text;
}

std::string Read(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    // An empty or missing file gives an empty string: inserting nothing only sets the fail state
    // of `text`, and str() still works.
    text << in.rdbuf();
    return text.str();
}

// Runs `body` with no file of this process allowed past `bytes` (a write
// past it fails with "File too large", as on a full disk).
void WithFileSizeLimit(rlim_t bytes, const std::function<void()>& body)
{
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Only the soft limit is lowered. The hard limit keeps its value, so the old soft limit can be
    // put back without special rights.
    const rlimit small{bytes, before.rlim_max};
    struct sigaction ignore {}, previous {};
    // By default SIGXFSZ ends the process when a write goes past the limit. Ignored, it lets the
    // write fail with EFBIG instead, so it has to be in place before the limit is lowered and may
    // be undone only after the limit is raised again.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    body();
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::sigaction(SIGXFSZ, &previous, nullptr);
}

TEST(KeptViewsTest, FilesOfEveryKindAreReadKeptOrLeftAsTheyWere)
{
    // Two views with a blank line and a note between them. Both are skipped when reading, so 2
    // views are offered, and both must still be there after an append.
    const std::string good = cHeader + "--camera 1,2,3,4,5\n\n# a note\n--camera 6,7,8,9,-10\n";
    struct Case {
        const char* name;
        // Makes the situation under `folder`; returns the views file.
        std::function<std::filesystem::path(const std::filesystem::path& folder)> make;
        std::size_t offered;      // views read at start
        // The text is searched for, not compared whole, because the full message also carries the
        // temporary folder, whose name changes with the process id.
        const char* openProblem;  // part of the line at start; "" none
        bool kept;                // F5 appends to the file
    };
    const Case cases[] = {
        {"fresh: the file and its folders are made at the first F5",
         [](const std::filesystem::path& f) { return f / "data" / "terrain-fly" / "dem.views"; }, 0, "", true},
        {"appended: the views are offered and F5 adds a line",
         [&](const std::filesystem::path& f) {
             Write(f / "dem.views", good);
             return f / "dem.views";
         },
         2, "", true},
        {"another map's file",
         [&](const std::filesystem::path& f) {
             Write(f / "dem.views", "# terrain-fly views of built-in map\n--camera 1,2,3,4,5\n");
             return f / "dem.views";
         },
         0, "dem.views: views of another map (built-in map); its views are not offered and it is left as it is",
         false},
        {"damaged: a bad view",
         [&](const std::filesystem::path& f) {
             Write(f / "dem.views", cHeader + "--camera 1,2,3,4,5\n--camera 1,2,x,4,5\n");
             return f / "dem.views";
         },
         0, "dem.views: line 3: bad camera value 'x'", false},
        {"damaged: a line that is no view",
         [&](const std::filesystem::path& f) {
             Write(f / "dem.views", cHeader + "1,2,3,4,5\n");
             return f / "dem.views";
         },
         0, "dem.views: line 2: expected '--camera X,Y,Z,HEADING,PITCH'", false},
        {"damaged: the last line cut off",
         [&](const std::filesystem::path& f) {
             // The missing newline marks the cut. It is reported ahead of the bad view that
             // `--camera 6,7` would also be.
             Write(f / "dem.views", cHeader + "--camera 1,2,3,4,5\n--camera 6,7");
             return f / "dem.views";
         },
         0, "dem.views: its last line is cut off", false},
        {"damaged: not text",
         [&](const std::filesystem::path& f) {
             // The length is given because the string holds a NUL after `1,2,3`, where a
             // constructor without a length would stop.
             Write(f / "dem.views", cHeader + std::string("--camera 1,2,3\0,4,5\n", 21));
             return f / "dem.views";
         },
         0, "dem.views: not a text file", false},
        {"damaged: no first line naming a map",
         [&](const std::filesystem::path& f) {
             Write(f / "dem.views", "--camera 1,2,3,4,5\n");
             return f / "dem.views";
         },
         0, "dem.views: not a views file", false},
        {"damaged: empty",
         [&](const std::filesystem::path& f) {
             Write(f / "dem.views", "");
             return f / "dem.views";
         },
         0, "dem.views: empty file", false},
        {"damaged: more views than are kept",
         [&](const std::filesystem::path& f) {
             std::string text = cHeader;
             // `<=` writes one view more than the limit, 10001 for a limit of 10000.
             for (std::size_t i = 0; i <= navigation::cMaxKeptViews; ++i)
                 text += "--camera 1,2,3,4,5\n";
             Write(f / "dem.views", text);
             return f / "dem.views";
         },
         0, "dem.views: more than 10000 views", false},
        {"a symbolic link to a good file",
         [&](const std::filesystem::path& f) {
             // The target would be accepted if it were opened directly, so the link alone causes
             // the refusal.
             Write(f / "target.views", good);
             std::filesystem::create_symlink(f / "target.views", f / "dem.views");
             return f / "dem.views";
         },
         0, "dem.views: is a symbolic link (views are never kept through one)", false},
        {"a folder, not a file",
         [&](const std::filesystem::path& f) {
             std::filesystem::create_directory(f / "dem.views");
             return f / "dem.views";
         },
         0, "dem.views: ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case and removed at the end of the pass, so that no case finds the
        // file of the one before.
        TempFolder folder;
        const std::filesystem::path file = c.make(folder.Path());
        const bool link = std::filesystem::is_symlink(file);
        // is_regular_file follows links while is_symlink does not, so for the link case this reads
        // the target. For a file not yet made it stays empty, which later selects cHeader as the
        // expected start.
        const std::string before = std::filesystem::is_regular_file(file) ? Read(file) : "";
        const std::string targetBefore = link ? Read(folder.Path() / "target.views") : "";

        navigation::TKeptViews kept;
        std::vector<TCameraPose> views{cSaved}; // views already listed stay first
        const std::string problem = kept.Open(file, cKey, views);
        EXPECT_EQ(views.size(), 1 + c.offered);
        // A search for an empty text would succeed in whatever was returned, so the cases without
        // a problem demand equality.
        if (*c.openProblem == 0)
            EXPECT_EQ(problem, "");
        else
            EXPECT_NE(problem.find(c.openProblem), std::string::npos) << problem;
        EXPECT_EQ(kept.Writable(), c.kept);

        // F5 twice: the views are kept, or nothing more is said and the
        // file stays exactly as it was.
        EXPECT_EQ(kept.Append(cSaved), "");
        EXPECT_EQ(kept.Append({0, 0, 0, 0, 0}), "");
        if (c.kept) {
            const std::string expected = (before.empty() ? cHeader : before) + cSavedLine + "--camera 0,0,0,0,0\n";
            EXPECT_EQ(Read(file), expected);
            // What was kept is offered at the next start, and flies as a
            // file of views.
            std::vector<TCameraPose> again;
            navigation::TKeptViews next;
            EXPECT_EQ(next.Open(file, cKey, again), "");
            EXPECT_EQ(again.size(), c.offered + 2);
            // The views already in the file come first, so the first one appended sits at index
            // c.offered: 0 for the fresh file, 2 for the appended one.
            EXPECT_EQ(again[c.offered], cSaved);
            EXPECT_EQ(navigation::LoadCameraPath(file)->PoseAt(0), again.front());
        } else if (link) {
            EXPECT_TRUE(std::filesystem::is_symlink(file));
            EXPECT_EQ(Read(folder.Path() / "target.views"), targetBefore);
        } else if (std::filesystem::is_regular_file(file)) {
            EXPECT_EQ(Read(file), before);
        }
    }
}

TEST(KeptViewsTest, AFolderThatCannotBeMadeIsNamedOnceAndNothingIsWritten)
{
    // Nothing can be made under /proc, not even by the superuser.
    const std::filesystem::path file = "/proc/self/terrain-fly/dem.views";
    navigation::TKeptViews kept;
    std::vector<TCameraPose> views;
    // A file that does not exist yet is no problem for Open. The folder is first made by Append,
    // so the failure shows only there.
    EXPECT_EQ(kept.Open(file, cKey, views), "");
    const std::string problem = kept.Append(cSaved);
    EXPECT_TRUE(problem.starts_with("cannot create /proc/self/terrain-fly: ")) << problem;
    EXPECT_TRUE(problem.ends_with("; the view is not kept")) << problem;
    EXPECT_EQ(kept.Append(cSaved), "") << "named twice";
    EXPECT_FALSE(kept.Writable());
}

TEST(KeptViewsTest, AFullDiskCutsTheFileBackToItsWholeLines)
{
    // An existing file: a view that the disk takes only in part goes
    // again, the file keeps its lines.
    {
        TempFolder folder;
        const std::filesystem::path file = folder.Path() / "dem.views";
        const std::string text = cHeader + "--camera 1,2,3,4,5\n";
        Write(file, text);
        navigation::TKeptViews kept;
        std::vector<TCameraPose> views;
        ASSERT_EQ(kept.Open(file, cKey, views), "");
        std::string problem, again;
        // The line for cSaved is 26 bytes long, so only its first 10, `--camera 1`, fit below the
        // limit and a part of a line has to be taken off again. The results are checked after the
        // call, when the limit no longer applies to the test's own output.
        WithFileSizeLimit(text.size() + 10, [&] {
            problem = kept.Append(cSaved);
            again = kept.Append(cSaved);
        });
        EXPECT_EQ(problem, "cannot write " + file.string() +
                               ": File too large; the view is not kept and the file is cut back to its last whole line");
        EXPECT_EQ(again, "");
        EXPECT_EQ(Read(file), text);
    }
    // A new file whose first write fails is not left behind.
    {
        TempFolder folder;
        const std::filesystem::path file = folder.Path() / "dem.views";
        navigation::TKeptViews kept;
        std::vector<TCameraPose> views;
        ASSERT_EQ(kept.Open(file, cKey, views), "");
        std::string problem;
        // 20 bytes end inside the 52-byte header line, so there is no whole line to cut back to
        // and the file has to go.
        WithFileSizeLimit(20, [&] { problem = kept.Append(cSaved); });
        EXPECT_EQ(problem, "cannot write " + file.string() + ": File too large; the view is not kept");
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST(KeptViewsTest, AFileGrowsToTheMostViewsKeptThenStopsWithOneLine)
{
    TempFolder folder;
    const std::filesystem::path file = folder.Path() / "dem.views";
    std::string text = cHeader;
    // Starting at 1 leaves room for exactly one more view. The first Append fills it, the second
    // is refused with a message and the third is refused silently.
    for (std::size_t i = 1; i < navigation::cMaxKeptViews; ++i)
        text += "--camera 1,2,3,4,5\n";
    Write(file, text);
    navigation::TKeptViews kept;
    std::vector<TCameraPose> views;
    ASSERT_EQ(kept.Open(file, cKey, views), "");
    EXPECT_EQ(kept.Append(cSaved), "");
    EXPECT_EQ(kept.Append(cSaved), file.string() + ": holds 10000 views, the most kept; this view and the next are not kept");
    EXPECT_EQ(kept.Append(cSaved), "");
    EXPECT_EQ(Read(file), text + cSavedLine);
}

TEST(KeptViewsTest, TheHeaderKeepsAMapKeyWithControlCharactersOnOneLine)
{
    EXPECT_EQ(navigation::KeptViewsHeader("map /a\nb"), "# terrain-fly views of map /a\\nb");
    std::vector<TCameraPose> views;
    // The file holds a backslash and an n, while the key passed in holds a real newline. They
    // match because the key is escaped before it is compared; a raw newline would leave `b` as a
    // second line that is no view.
    EXPECT_EQ(navigation::ParseKeptViews("# terrain-fly views of map /a\\nb\n--camera 1,2,3,4,5\n", "map /a\nb", views), "");
    EXPECT_EQ(views.size(), 1u);
}

} // namespace
