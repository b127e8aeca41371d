// Whole archives through the real program: trees walked and mirrored, names
// from a list (a file or a pipe, lines or NUL-separated, longer than the
// argument limit), collisions across the whole list, the refusal of
// headerless inputs, --update after a failure, --no-clobber, --preserve.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "support.h"

namespace {

using Names = std::vector<std::string>;

Bytes Picture(int n) {
    const int modes[] = {0, 2, 8};
    const int mode = modes[n % 3], width = 16 + 8 * (n % 4), height = 2 + n % 3;
    const int bytesPerLine = NeededBytes(mode, width);
    return MakePicture(width, height, bytesPerLine, mode, RandomBytes(size_t(height * bytesPerLine), uint32_t(n)));
}

// What a single run writes for `input`.
Bytes Single(const std::string& input, const std::string& scratch) {
    RunResult r = RunKavlo({"-x", input, scratch});
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadFile(scratch);
}

// A name as a message shows it: a newline as \x0A.
std::string Shown(const std::string& name) {
    std::string shown;
    for (char c : name) shown += c == '\n' ? std::string("\\x0A") : std::string(1, c);
    return shown;
}

// Every regular file under `folder`, by its path below it.
std::set<std::string> Tree(const std::string& folder) {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.insert(std::filesystem::relative(entry.path(), folder));
    return files;
}

// A tree of disks and sides with the same names in every folder, deep
// paths, names with spaces, a newline and a byte that is not UTF-8, hidden
// files, and symbolic links to a file (converted) and to a folder (not
// followed).
struct ArchiveTree {
    TempDir dir;
    std::vector<std::pair<std::string, int>> pictures;  // below in/, and the picture's number
    ArchiveTree() {
        int n = 0;
        for (const char* disk : {"disk1", "disk 2"})
            for (const char* side : {"a", "b"}) {
                const std::string folder = std::string(disk) + "/" + side;
                for (const char* name : {"p.pic", "q r.pic"}) pictures.emplace_back(folder + "/" + name, n++);
            }
        pictures.emplace_back("deep/1/2/3/4/5/6/7/8/9/new\nline.pic", n++);
        pictures.emplace_back("odd\xff/\xe9t\xe9.pic", n++);
        for (const auto& [path, number] : pictures) {
            std::filesystem::create_directories(std::filesystem::path(dir / ("in/" + path)).parent_path());
            WriteFile(dir / ("in/" + path), Picture(number));
        }
        WriteFile(dir / "in/.hidden.pic", Picture(50));
        std::filesystem::create_directories(dir / "in/.cache");
        WriteFile(dir / "in/.cache/c.pic", Picture(51));
        std::filesystem::create_directories(dir / "elsewhere");
        WriteFile(dir / "elsewhere/e.pic", Picture(52));
        EXPECT_EQ(symlink("../elsewhere/e.pic", (dir / "in/link.pic").c_str()), 0);
        EXPECT_EQ(symlink("../elsewhere", (dir / "in/folderlink").c_str()), 0);
        pictures.emplace_back("link.pic", 52);
        std::filesystem::create_directory(dir / "out");
    }
};

TEST(Archive, RecursiveMirrorsTheTreeUnderTheFolderOrWritesBeside) {
    for (bool mirrored : {true, false}) {
        SCOPED_TRACE(mirrored);
        ArchiveTree tree;
        Names args = {"-x", "--recursive", "--jobs=3"};
        if (mirrored) args.push_back("--dir=out");
        args.push_back("in");
        RunResult r = RunKavlo(args, {.cwd = tree.dir.path});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "kavlo: " + std::to_string(tree.pictures.size()) + " converted\n");
        std::set<std::string> expected;
        const std::string root = mirrored ? "out" : "in";
        for (const auto& [path, number] : tree.pictures) {
            const std::string output = path.substr(0, path.size() - 4) + ".pcx";
            expected.insert(output);
            WriteFile(tree.dir / "one.pic", Picture(number));
            EXPECT_EQ(ReadFile(tree.dir / (root + "/" + output)), Single(tree.dir / "one.pic", tree.dir / "one.pcx"))
                << output;
        }
        std::set<std::string> made = Tree(tree.dir / root);
        if (!mirrored) std::erase_if(made, [](const std::string& f) { return !f.ends_with(".pcx"); });
        EXPECT_EQ(made, expected);
    }
}

// Names from a list: a file or standard input, lines or NUL-separated, after
// those of the command line; a list longer than the argument limit; and
// the collision check over the whole list.
TEST(Archive, FilesFromAFileOrAPipe) {
    TempDir dir;
    std::filesystem::create_directories(dir / "d");
    std::filesystem::create_directories(dir / "out");
    // Names of about 4000 bytes: 600 of them pass the 2 MiB the system
    // allows for a command line.
    std::string padding;
    for (int i = 0; i < 1990; i++) padding += "./";
    Names names;
    for (int n = 0; n < 600; n++) {
        WriteFile(dir / ("d/p" + std::to_string(n) + ".pic"), Picture(n));
        names.push_back("d/" + padding + "p" + std::to_string(n) + ".pic");
    }
    WriteFile(dir / "e.pic", Picture(700));
    names.push_back("e.pic");
    names.push_back("d/p7.pic");  // the output of the eighth name, far before: refused
    size_t bytes = 0;
    for (const std::string& n : names) bytes += n.size() + 1;
    ASSERT_GT(bytes, size_t(sysconf(_SC_ARG_MAX)));

    struct ListCase {
        const char* label;
        bool pipe, null;
    };
    const ListCase cases[] = {{"file, lines", false, false}, {"file, NUL", false, true},
                              {"pipe, lines", true, false}, {"pipe, NUL", true, true}};
    const Bytes p7 = Single(dir / "d/p7.pic", dir / "single.pcx");
    ASSERT_NE(p7, Single(dir / "e.pic", dir / "single.pcx"));
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(dir / "out");
        std::filesystem::create_directory(dir / "out");
        std::string list;
        for (const std::string& n : names) list += n + (c.null ? '\0' : '\n');
        if (!c.null) list += "\n";  // an empty line names nothing
        WriteFile(dir / "list", Text(list));
        Names args = {"-x", "--dir=out", "--files-from", c.pipe ? "-" : "list"};
        if (c.null) args.push_back("--null");
        RunResult r = RunKavlo(args, {.input = c.pipe ? std::optional(Text(list)) : std::nullopt, .cwd = dir.path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(TextLines(r.err), Names({"d/p7.pic: its output out/p7.pcx is also the output of " + names[7],
                                       "kavlo: 601 converted, 1 failed"}));
        EXPECT_EQ(ReadFile(dir / "out/p7.pcx"), p7);
        EXPECT_EQ(ReadFile(dir / "out/p599.pcx"), Single(dir / "d/p599.pic", dir / "single.pcx"));
    }
    // The command line's names come first; the list's collide with them.
    WriteFile(dir / "short", Text("./e.pic\n"));
    RunResult both = RunKavlo({"-x", "--dir=out", "--files-from=short", "e.pic"}, {.cwd = dir.path});
    EXPECT_EQ(both.err, "./e.pic: its output out/e.pcx is also the output of e.pic\nkavlo: 1 converted, 1 failed\n");
    RunResult missing = RunKavlo({"-x", "--files-from=nowhere", "e.pic"}, {.cwd = dir.path});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "kavlo: --files-from nowhere: No such file or directory\nkavlo: 1 converted, 1 failed\n");
}

// A list that comes through a pipe as its names are found (a walk, or a
// watcher of a drop folder) has each picture converted as its name comes:
// the batch never waits for more names while it holds some.
TEST(Archive, ListedNamesAreConvertedAsTheyCome) {
    TempDir dir;
    std::filesystem::create_directory(dir / "out");
    const Names stems = {"a", "b", "c"};
    for (size_t n = 0; n < stems.size(); n++) WriteFile(dir / (stems[n] + ".pic"), Picture(int(n)));
    Child child({KAVLO_BINARY, "-x", "--dir=out", "--files-from", "-"}, {.cwd = dir.path});
    for (const std::string& stem : stems) {
        ASSERT_TRUE(child.Send(Text(stem + ".pic\n"), std::chrono::seconds(10)));
        const std::filesystem::path output = dir / ("out/" + stem + ".pcx");
        EXPECT_TRUE(child.PumpUntil([&] { return std::filesystem::exists(output); }, std::chrono::seconds(20)))
            << stem << ".pic was not converted before the next name came";
    }
    const RunResult r = child.Finish(std::chrono::seconds(20));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "kavlo: 3 converted\n");
    for (const std::string& stem : stems)
        EXPECT_EQ(ReadFile(dir / ("out/" + stem + ".pcx")), Single(dir / (stem + ".pic"), dir / "single.pcx"));
}

// With --recursive the names of a list keep their folders under --dir, as
// rsync --files-from keeps them, so the same name in two folders makes two
// outputs; a listed folder is walked into its own place. A name that could
// lead out of the folder (absolute, or through "..") is written at its top.
TEST(Archive, FilesFromWithRecursiveMirrorsTheListedNames) {
    TempDir dir;
    for (const char* folder : {"in/d1/a", "in/d2/a", "in/d3", "x"}) std::filesystem::create_directories(dir / folder);
    const std::vector<std::pair<std::string, int>> inputs = {
        {"in/d1/a/p.pic", 1}, {"in/d2/a/p.pic", 2}, {"in/d3/q.pic", 3}, {"x/up.pic", 4}, {"x/abs.pic", 5}};
    for (const auto& [name, number] : inputs) WriteFile(dir / name, Picture(number));
    struct Listed {
        std::string name, output;  // as listed, and the output it must make under out/
        int number;
    };
    const Listed listed[] = {{"in/d1/a/p.pic", "in/d1/a/p.pcx", 1},
                             {"./in//d2/./a/p.pic", "in/d2/a/p.pcx", 2},
                             {"in/d3", "in/d3/q.pcx", 3},
                             {"in/../x/up.pic", "up.pcx", 4},
                             {dir / "x/abs.pic", "abs.pcx", 5}};
    std::string list;
    for (const Listed& l : listed) list += l.name + "\n";
    WriteFile(dir / "list", Text(list));
    std::filesystem::create_directory(dir / "out");
    RunResult r = RunKavlo({"-x", "--recursive", "--dir=out", "--files-from=list"}, {.cwd = dir.path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "kavlo: 5 converted\n");
    std::set<std::string> expected;
    for (const Listed& l : listed) {
        expected.insert(l.output);
        WriteFile(dir / "one.pic", Picture(l.number));
        EXPECT_EQ(ReadFile(dir / ("out/" + l.output)), Single(dir / "one.pic", dir / "one.pcx")) << l.name;
    }
    EXPECT_EQ(Tree(dir / "out"), expected);
    // Without --recursive the list's names go to the folder's top, where two
    // of them meet and the second is refused.
    std::filesystem::remove_all(dir / "out");
    std::filesystem::create_directory(dir / "out");
    WriteFile(dir / "list", Text("in/d1/a/p.pic\nin/d2/a/p.pic\n"));
    RunResult flat = RunKavlo({"-x", "--dir=out", "--files-from=list"}, {.cwd = dir.path});
    EXPECT_EQ(flat.status, 1);
    EXPECT_EQ(Tree(dir / "out"), std::set<std::string>{"p.pcx"});
}

// In a batch an input without the header is refused unless -m says it is a
// dump; files of other formats are refused either way.
TEST(Archive, HeaderlessInputsNeedTheMode) {
    struct HeaderlessCase {
        const char* name;
        Bytes bytes;
        std::string withoutMode, withMode;  // the line, or "" when converted
    };
    const std::string refused = "no picture header; give -m to convert headerless dumps";
    const HeaderlessCase cases[] = {
        {"README.txt", Text("Disk 1, side A\n"), refused, ""},
        {"one.bin", {0x41}, refused, ""},
        {"dump.scr", RandomBytes(128 * 5, 4), refused, ""},
        {"photo.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13},
         "is a PNG file, not a screen picture", ""},  // -m: a dump, whatever its first bytes
    };
    TempDir dir;
    Names names;
    for (const HeaderlessCase& c : cases) {
        WriteFile(dir / c.name, c.bytes);
        names.push_back(c.name);
    }
    WriteFile(dir / "good.pic", Picture(1));
    names.push_back("good.pic");
    for (bool mode : {false, true}) {
        SCOPED_TRACE(mode);
        Names args = {"-x", "--jobs=1", "--batch"};
        if (mode) args.push_back("-m2");
        args.insert(args.end(), names.begin(), names.end());
        RunResult r = RunKavlo(args, {.cwd = dir.path});
        Names expected;
        size_t failed = 0;
        for (const HeaderlessCase& c : cases) {
            const std::string& line = mode ? c.withMode : c.withoutMode;
            if (!line.empty()) expected.push_back(std::string(c.name) + ": " + line), failed++;
            const std::string output = dir / (std::filesystem::path(c.name).stem().string() + ".pcx");
            EXPECT_EQ(FileExists(output), line.empty()) << c.name;
            std::filesystem::remove(output);
        }
        const size_t converted = names.size() - failed;
        expected.push_back("kavlo: " + std::to_string(converted) + " converted" +
                           (failed ? ", " + std::to_string(failed) + " failed" : ""));
        EXPECT_EQ(TextLines(r.err), expected);
        EXPECT_EQ(r.status, failed ? 1 : 0);
    }
}

// A disk as an archive holds it: pictures beside notes, programs, stubs,
// links and a FIFO. A walk converts the pictures, fails those that have the
// header but are broken, and passes over the rest, each with its reason;
// --include and --exclude choose what it takes, and with -m only what an
// --include names is taken, as a dump.
TEST(Archive, AWalkPassesOverWhatIsNoPicture) {
    enum Fate { Converted, Fails, PassedOver };
    struct DiskFile {
        std::string path;  // below in/
        Bytes bytes;
        Fate fate;
        std::string said;  // a failure's line after the name, or the reason it is passed over
    };
    Bytes broken = Picture(10);
    broken[8] = 5;  // no such mode
    Bytes cut = Picture(9);
    cut.resize(cut.size() - 3);
    Bytes elf = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0};
    elf.resize(64);
    const Bytes program = RandomBytes(5000, 9);
    const Bytes stub = Picture(8);
    ASSERT_FALSE(program[0] == 0x4A && program[1] == 0xFC);
    const std::string none = "no picture header";
    const std::vector<DiskFile> files = {
        {"d1/p.pic", Picture(1), Converted, ""},
        {"d1/q r.pic", Picture(2), Converted, ""},
        {"d1/new\nline.pic", Picture(3), Converted, ""},
        {"odd\xff/\xe9t\xe9.pic", Picture(4), Converted, ""},
        {"d2/GAME.PIC", Picture(5), Converted, ""},  // GAME.TXT after it has the same output
        {"d2/A.PIC", Picture(6), Converted, ""},     // A.DOC before it has the same output
        {"d1/NOTES.TXT", Text("Disk 1, side A\n"), PassedOver, none},
        {"d1/notes\nfile \xff.txt", Text("more\n"), PassedOver, none},
        {"d2/GAME.TXT", Text("The game's title screen\n"), PassedOver, none},
        {"d2/A.DOC", Text("A\n"), PassedOver, none},
        {"d2/PROG.COM", program, PassedOver, none},
        {"d2/prog.elf", elf, PassedOver, "an ELF file, not a screen picture"},
        {"d2/photo.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}, PassedOver,
         "a PNG file, not a screen picture"},
        {"d2/empty.pic", {}, PassedOver, "an empty file"},
        {"d2/tiny.pic", {0x4A}, PassedOver, none},
        {"d2/stub.pic", Bytes(stub.begin(), stub.begin() + 6), PassedOver, none},
        {"d3/screen.raw", RandomBytes(128 * 4, 11), PassedOver, none},
        {"d2/broken.pic", broken, Fails, "colour mode 5 is not 0, 2 or 8"},
        {"d2/short.pic", cut, Fails, "input ends 3 bytes before the end of the picture"},
    };
    // Made below: a link to a picture, to a text file, to nothing, a FIFO.
    const std::vector<DiskFile> special = {
        {"d1/link.pic", {}, Converted, ""},
        {"d1/textlink", {}, PassedOver, none},
        {"d1/dangling.pic", {}, PassedOver, "a symbolic link to nothing"},
        {"d2/pipe.pic", {}, PassedOver, "not a regular file"},
    };
    TempDir dir;
    for (const DiskFile& f : files) {
        std::filesystem::create_directories(std::filesystem::path(dir / ("in/" + f.path)).parent_path());
        WriteFile(dir / ("in/" + f.path), f.bytes);
    }
    std::filesystem::create_directories(dir / "elsewhere");
    WriteFile(dir / "elsewhere/e.pic", Picture(7));
    ASSERT_EQ(symlink("../../elsewhere/e.pic", (dir / "in/d1/link.pic").c_str()), 0);
    ASSERT_EQ(symlink("NOTES.TXT", (dir / "in/d1/textlink").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir / "in/d1/dangling.pic").c_str()), 0);
    ASSERT_EQ(symlink("../../elsewhere", (dir / "in/d1/folderlink").c_str()), 0);  // not followed
    ASSERT_EQ(mkfifo((dir / "in/d2/pipe.pic").c_str(), 0600), 0);  // opened, it would wait for a writer
    WriteFile(dir / "in/.hidden.pic", Picture(11));  // names with a dot first are never walked
    WriteFile(dir / "in/d1/.notes", Text("hidden\n"));
    std::vector<DiskFile> all = files;
    all.insert(all.end(), special.begin(), special.end());
    std::set<std::string> every;
    for (const DiskFile& f : all) every.insert(f.path);

    struct WalkCase {
        const char* label;
        Names options;
        std::set<std::string> taken;  // below in/
        bool dumps = false;           // -m: the files taken are dumps
    };
    const WalkCase cases[] = {
        {"everything", {}, every},
        {"exclude two files", {"--exclude=broken.pic", "--exclude", "short.pic"},
         {"d1/p.pic", "d1/q r.pic", "d1/new\nline.pic", "odd\xff/\xe9t\xe9.pic", "d2/GAME.PIC", "d2/A.PIC",
          "d1/NOTES.TXT", "d1/notes\nfile \xff.txt", "d2/GAME.TXT", "d2/A.DOC", "d2/PROG.COM", "d2/prog.elf",
          "d2/photo.png", "d2/empty.pic", "d2/tiny.pic", "d2/stub.pic", "d3/screen.raw", "d1/link.pic",
          "d1/textlink", "d1/dangling.pic", "d2/pipe.pic"}},
        // As with rsync, "*" leaves out folders too unless "*/" takes them first.
        {"pictures by name", {"--include=*/", "--include=*.pic", "--include=*.PIC", "--exclude=*"},
         {"d1/p.pic", "d1/q r.pic", "d1/new\nline.pic", "odd\xff/\xe9t\xe9.pic", "d2/GAME.PIC", "d2/A.PIC",
          "d2/empty.pic", "d2/tiny.pic", "d2/stub.pic", "d2/broken.pic", "d2/short.pic", "d1/link.pic",
          "d1/dangling.pic", "d2/pipe.pic"}},
        {"star without folders", {"--include=*.pic", "--exclude=*"}, {}},
        {"folders left out", {"--exclude=d2/", "--exclude=/odd\xff"},
         {"d1/p.pic", "d1/q r.pic", "d1/new\nline.pic", "d1/NOTES.TXT", "d1/notes\nfile \xff.txt",
          "d3/screen.raw", "d1/link.pic", "d1/textlink", "d1/dangling.pic"}},
        {"names with newlines, spaces and other bytes", {"--include=new?line.*", "--include=* ?.txt",
                                                        "--include=/odd?/**", "--exclude=*.*", "--exclude=*link*"},
         {"d1/new\nline.pic", "d1/notes\nfile \xff.txt", "odd\xff/\xe9t\xe9.pic"}},
        {"dumps named", {"-m2", "--include=*.raw"}, {"d3/screen.raw"}, true},
        {"dumps named by folder", {"-m2", "--include=d3/*", "--exclude=*.raw"}, {"d3/screen.raw"}, true},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(dir / "out");
        RunResult r = RunKavlo(Concat(Concat({"-x", "-v", "--recursive", "--dir=out"}, c.options), {"in"}),
                               {.cwd = dir.path});
        std::set<std::string> outputs, passedOver, otherLines;
        size_t converted = 0, failed = 0, passed = 0;
        for (const DiskFile& f : all) {
            if (!c.taken.count(f.path)) continue;
            const Fate fate = c.dumps ? Converted : f.fate;
            const std::string output = f.path.substr(0, f.path.rfind('.')) + ".pcx";
            const std::string shown = Shown("in/" + f.path);
            if (fate == Converted) converted++, outputs.insert(output);
            if (fate == Fails) failed++, otherLines.insert(shown + ": " + f.said);
            if (fate == PassedOver) passed++, passedOver.insert(shown + ": passed over: " + f.said);
            if (f.path == "d2/short.pic") outputs.insert(output);  // written whole, padded
        }
        const std::string summary = "kavlo: " + std::to_string(converted) + " converted" +
                                    (failed ? ", " + std::to_string(failed) + " failed" : "") +
                                    (passed ? ", " + std::to_string(passed) + " passed over" : "");
        std::set<std::string> seenPassedOver, seenOthers;
        for (const std::string& line : TextLines(r.err)) {
            if (line.find(" -> ") != std::string::npos) continue;  // -v's line of a converted picture
            (line.find(": passed over: ") != std::string::npos ? seenPassedOver : seenOthers).insert(line);
        }
        otherLines.insert(summary);
        EXPECT_EQ(seenPassedOver, passedOver);
        EXPECT_EQ(seenOthers, otherLines);
        EXPECT_EQ(TextLines(r.err).back(), summary);
        EXPECT_EQ(r.status, failed ? 1 : 0);
        EXPECT_EQ(FileExists(dir / "out") ? Tree(dir / "out") : std::set<std::string>(), outputs);
    }

    // What the user names is converted or fails as it is, walked or not.
    WriteFile(dir / "list", Text("in/d1/NOTES.TXT\nin/d2/empty.pic\n"));
    for (const Names& named : {Names{"in/d1/NOTES.TXT", "in/d2/empty.pic", "in/d1/p.pic"},
                               Names{"--files-from=list", "in/d1/p.pic"}}) {
        SCOPED_TRACE(named[0]);
        RunResult r = RunKavlo(Concat({"-x", "--recursive", "--dir=out", "--include=*.pic", "--exclude=*"}, named),
                               {.cwd = dir.path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(Sorted(TextLines(r.err)),
                  Sorted({"in/d1/NOTES.TXT: no picture header; give -m to convert headerless dumps",
                          "in/d2/empty.pic: holds no picture", "kavlo: 1 converted, 2 failed"}));
    }
    // -m in a walk without an --include would make every file a dump.
    for (const Names& options : {Names{"-m2"}, Names{"-m2", "--exclude=*.txt"}}) {
        RunResult r = RunKavlo(Concat(Concat({"-x", "--recursive", "--dir=out"}, options), {"in"}), {.cwd = dir.path});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(TextLines(r.err).at(0), "kavlo: -m with --recursive needs --include to name the dumps");
    }
}

// A walk again over a tree whose outputs lie beside their inputs meets the
// outputs of the run before: before their pictures in byte order (PCX, GIF)
// or after them (PNG). They are passed over, and replaced.
TEST(Archive, AWalkBesideItsOutputsRunsAgain) {
    for (const char* type : {"-x", "-g", "-p"}) {
        SCOPED_TRACE(type);
        TempDir dir;
        std::filesystem::create_directories(dir / "in/d");
        WriteFile(dir / "in/d/a.pic", Picture(1));
        WriteFile(dir / "in/b.pic", Picture(2));
        const std::string format = std::string(type) == "-x" ? "PCX" : std::string(type) == "-g" ? "GIF" : "PNG";
        for (int run = 0; run < 3; run++) {
            SCOPED_TRACE(run);
            Names args = {type, "-v", "--recursive", "in"};
            if (run == 2) args.push_back("--update");
            RunResult r = RunKavlo(args, {.cwd = dir.path});
            EXPECT_EQ(r.status, 0) << r.err;
            Names passed;
            for (const std::string& line : TextLines(r.err))
                if (line.find(": passed over: ") != std::string::npos) passed.push_back(line);
            const std::string extension = format == "PCX" ? ".pcx" : format == "GIF" ? ".gif" : ".png";
            const Names expected =
                run == 0 ? Names{}
                         : Names{"in/b" + extension + ": passed over: a " + format + " file, not a screen picture",
                                 "in/d/a" + extension + ": passed over: a " + format + " file, not a screen picture"};
            EXPECT_EQ(Sorted(passed), expected);
            EXPECT_EQ(TextLines(r.err).back(), run == 0   ? "kavlo: 2 converted"
                                           : run == 1 ? "kavlo: 2 converted, 2 passed over"
                                                      : "kavlo: 0 converted, 2 up to date, 2 passed over");
        }
    }
}

TEST(Archive, UpdateConvertsAFailedPictureAgain) {
    TempDir dir;
    Bytes shortPicture = Picture(4);
    shortPicture.resize(shortPicture.size() - 3);
    WriteFile(dir / "short.pic", shortPicture);
    WriteFile(dir / "good.pic", Picture(5));
    const Names args = {"-x", "--update", "--batch", "short.pic", "good.pic"};
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        RunResult r = RunKavlo(args, {.cwd = dir.path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "short.pic: input ends 3 bytes before the end of the picture\n" +
                             std::string(run == 0 ? "kavlo: 1 converted, 1 failed\n"
                                                  : "kavlo: 0 converted, 1 failed, 1 up to date\n"));
        // Written whole and padded, as a single run writes it, yet older
        // than its input.
        struct stat input, output;
        ASSERT_EQ(stat((dir / "short.pic").c_str(), &input), 0);
        ASSERT_EQ(stat((dir / "short.pcx").c_str(), &output), 0);
        EXPECT_LT(output.st_mtim.tv_sec, input.st_mtim.tv_sec);
    }
}

TEST(Archive, NoClobberKeepsAndPreserveCopiesTimes) {
    TempDir dir;
    WriteFile(dir / "a.pic", Picture(1));
    WriteFile(dir / "b.pic", Picture(2));
    WriteFile(dir / "a.pcx", {'o', 'l', 'd'});
    // Read before it is written, an input whose access time is older than
    // its modification time gets a new one: the output takes the old.
    timespec times[2] = {{1000000000, 123456789}, {1100000000, 987654321}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "b.pic").c_str(), times, 0), 0);
    RunResult r = RunKavlo({"-x", "--no-clobber", "--preserve", "--batch", "a.pic", "b.pic"}, {.cwd = dir.path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "kavlo: 1 converted, 1 kept\n");
    EXPECT_EQ(ReadFile(dir / "a.pcx"), Bytes({'o', 'l', 'd'}));
    struct stat b;
    ASSERT_EQ(stat((dir / "b.pcx").c_str(), &b), 0);
    EXPECT_EQ(b.st_atim.tv_sec, times[0].tv_sec);
    EXPECT_EQ(b.st_atim.tv_nsec, times[0].tv_nsec);
    EXPECT_EQ(b.st_mtim.tv_sec, times[1].tv_sec);
    EXPECT_EQ(b.st_mtim.tv_nsec, times[1].tv_nsec);
    EXPECT_EQ(ReadFile(dir / "b.pcx"), Single(dir / "b.pic", dir / "single.pcx"));
}

}  // namespace
