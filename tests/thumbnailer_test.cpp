// zpx-thumbnailer: the thumbnail's size and its dots (area averages in
// linear light, 200-line pictures with their rows twice), INPUT as a path or
// a file URI, and the program as a file manager runs it: the Exec line of
// desktop/zpx.thumbnailer with %s, %u and %o put in, on a picture of each
// format the project's writers make, on files that give no thumbnail, and
// in a sandbox that sees the file system read-only but for the output's
// folder.
#include <dirent.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <zpx/picture.h>

#include "e2e_support.h"
#include "test_machine.h"
#include "thumbnailer/input_name.h"
#include "thumbnailer/thumbnail.h"

namespace {

using thumbnailer::Size;

zpx::Colour rgb(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b}; }

// A picture of 8-bit colours, its dots given a row a string ('0' + index).
zpx::Picture picture_of(const std::vector<std::string>& rows, std::vector<zpx::Colour> colours, bool doubled = false) {
    zpx::Picture p;
    p.width = int(rows[0].size());
    p.height = int(rows.size());
    p.doubled = doubled;
    p.palette.bits = 8;
    p.palette.colours = std::move(colours);
    for (const std::string& row : rows)
        for (char c : row) p.indices.push_back(uint8_t(c - '0'));
    return p;
}

// The thumbnail's dots as rows of grey levels (the red component).
std::vector<std::vector<int>> greys(const thumbnailer::Image& image) {
    std::vector<std::vector<int>> rows(size_t(image.size.height));
    for (int y = 0; y < image.size.height; ++y)
        for (int x = 0; x < image.size.width; ++x)
            rows[size_t(y)].push_back(image.rgb[(size_t(y) * size_t(image.size.width) + size_t(x)) * 3]);
    return rows;
}

TEST(ThumbnailSize, FitsTheSquareWithTheAspectKeptAndNeverEnlarges) {
    struct Case {
        int width, shown_height, size;
        Size expected;
    } cases[] = {
        {640, 400, 128, {128, 80}}, {640, 400, 256, {256, 160}},  {640, 400, 640, {640, 400}},
        {640, 400, 1024, {640, 400}},  // kept at its own size
        {320, 400, 128, {102, 128}},   // 102.4
        {64, 40, 128, {64, 40}},       {640, 1, 16, {16, 1}},     // never a side of 0
        {1, 400, 128, {1, 128}},       {333, 333, 100, {100, 100}}, {639, 2, 3, {3, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thumbnailer::thumbnail_size(c.width, c.shown_height, c.size), c.expected)
            << c.width << " x " << c.shown_height << " at " << c.size;
}

TEST(Thumbnail, AFlatPictureGivesItsOwnColourAtEverySize) {
    const zpx::Colour colours[] = {rgb(0, 0, 0), rgb(255, 255, 255), rgb(1, 2, 3), rgb(254, 128, 17), rgb(119, 51, 204)};
    for (const zpx::Colour c : colours)
        for (int size : {1, 7, 13, 37, 64}) {
            const zpx::Picture p = picture_of(std::vector<std::string>(37, std::string(64, '0')), {c});
            const thumbnailer::Image image = thumbnailer::make_thumbnail(p, size);
            ASSERT_EQ(image.rgb.size(), size_t(image.size.width) * size_t(image.size.height) * 3);
            for (size_t i = 0; i < image.rgb.size(); i += 3)
                ASSERT_EQ(rgb(image.rgb[i], image.rgb[i + 1], image.rgb[i + 2]), c)
                    << "size " << size << ", dot " << i / 3;
        }
}

TEST(Thumbnail, FourBitPalettesShowAsTheScreenShowsThem) {
    zpx::Picture p = picture_of({"01", "10"}, {});
    p.palette.bits = 4;
    p.palette.colours = {rgb(15, 0, 7), rgb(0, 12, 1)};
    const thumbnailer::Image image = thumbnailer::make_thumbnail(p, 2);
    EXPECT_EQ(image.rgb, (std::vector<uint8_t>{255, 0, 119, 0, 204, 17, 0, 204, 17, 255, 0, 119}));
}

// Averages in linear light: half white gives sRGB 188 (not 128), two
// thirds 213, one third 156.
TEST(Thumbnail, AveragesTheAreaEachDotCoversInLinearLight) {
    const std::vector<zpx::Colour> black_white = {rgb(0, 0, 0), rgb(255, 255, 255)};
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        int size;
        std::vector<std::vector<int>> expected;
    } cases[] = {
        {"a checkerboard halved", {"0101", "1010", "0101", "1010"}, 2, {{188, 188}, {188, 188}}},
        {"three dots onto two", {"001", "001", "001"}, 2, {{0, 213}, {0, 213}}},
        {"columns weighed by the part covered", {"011", "011", "011"}, 2, {{156, 255}, {156, 255}}},
        {"one dot of four", {"10", "00"}, 1, {{137}}},  // a quarter: 137.0
        {"kept as it is", {"01", "10"}, 5, {{0, 255}, {255, 0}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(greys(thumbnailer::make_thumbnail(picture_of(c.rows, black_white), c.size)), c.expected) << c.what;
}

TEST(Thumbnail, ATwoHundredLinePictureShowsEachRowTwice) {
    const std::vector<zpx::Colour> black_white = {rgb(0, 0, 0), rgb(255, 255, 255)};
    const std::vector<std::string> rows = {"11111111", "00000000", "11111111", "00000000"};
    // Shown 8 x 8: halved, each thumbnail row is one row of the file's.
    EXPECT_EQ(greys(thumbnailer::make_thumbnail(picture_of(rows, black_white, true), 4)),
              (std::vector<std::vector<int>>{{255, 255, 255, 255}, {0, 0, 0, 0}, {255, 255, 255, 255}, {0, 0, 0, 0}}));
    // Shown at its own size, 1 x 2.
    EXPECT_EQ(greys(thumbnailer::make_thumbnail(picture_of({"1"}, black_white, true), 128)),
              (std::vector<std::vector<int>>{{255}, {255}}));
    // Not doubled, the same rows are 8 x 4: halved, grey.
    EXPECT_EQ(greys(thumbnailer::make_thumbnail(picture_of(rows, black_white), 4)),
              (std::vector<std::vector<int>>{{188, 188, 188, 188}, {188, 188, 188, 188}}));
}

TEST(Thumbnail, DotsThatDoNotMatchTheSizeGiveNone) {
    zpx::Picture p = picture_of({"01", "10"}, {rgb(0, 0, 0), rgb(9, 9, 9)});
    p.indices.pop_back();
    EXPECT_TRUE(thumbnailer::make_thumbnail(p, 16).rgb.empty());
    p.width = 0;
    EXPECT_TRUE(thumbnailer::make_thumbnail(p, 16).rgb.empty());
}

TEST(InputName, APathOrAFileUriDecoded) {
    struct Case {
        std::string argument, path;
    } cases[] = {
        {"/home/u/PIC.MAG", "/home/u/PIC.MAG"},
        {"pictures/a b.mag", "pictures/a b.mag"},
        {"a:b.mag", "a:b.mag"},              // no ":/": a path
        {"file:relative", "file:relative"},  // the same
        {"file:///home/u/a%20b%25.MAG", "/home/u/a b%.MAG"},
        {"FILE:///x.mag", "/x.mag"},
        {"file://localhost/x.mag", "/x.mag"},
        {"file://LocalHost/x.mag", "/x.mag"},
        {"file:/x.mag", "/x.mag"},
        {"file:///%E7%B5%B5.mag", "/\xE7\xB5\xB5.mag"},
        {"file:///%ff%FE.MAG", "/\xFF\xFE.MAG"},
        {"file:////net/x", "//net/x"},
    };
    for (const Case& c : cases) {
        const thumbnailer::InputName name = thumbnailer::input_name(c.argument);
        EXPECT_EQ(name.path, c.path) << c.argument;
        EXPECT_EQ(name.error, "") << c.argument;
    }
}

TEST(InputName, RefusesWhatNamesNoLocalFile) {
    struct Case {
        std::string argument, error;
    } cases[] = {
        {"http://example.org/PIC.MAG", "only file:// URIs are read, not http ones"},
        {"trash:///PIC.MAG", "only file:// URIs are read, not trash ones"},
        {"file://elsewhere/PIC.MAG", "a file URI of the host elsewhere: only this machine's files are read"},
        {"file://", "a file URI without a path"},
        {"file:///a%2", "a file URI with a bad escape (a % not followed by two hex digits)"},
        {"file:///a%zz.mag", "a file URI with a bad escape (a % not followed by two hex digits)"},
        {"file:///a%00.mag", "a file URI with an escaped NUL, which no file name holds"},
        {"file:///a.mag#top", "a file URI with a query or a fragment, which no file has"},
        {"file:///a.mag?x=1", "a file URI with a query or a fragment, which no file has"},
    };
    for (const Case& c : cases) {
        const thumbnailer::InputName name = thumbnailer::input_name(c.argument);
        EXPECT_EQ(name.error, c.error) << c.argument;
        EXPECT_EQ(name.path, "") << c.argument;
    }
}

// ------------------------------------------------------------ the program

std::string read_text(const std::string& path) { return e2e::contents(path); }

// The keys of the [Thumbnailer Entry] group of a .thumbnailer file.
struct Entry {
    bool group = false;
    std::string try_exec, exec, mime_types;
};

Entry thumbnailer_entry(const std::string& path) {
    Entry entry;
    std::istringstream in(read_text(path));
    std::string line, group;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            group = line;
            entry.group = entry.group || group == "[Thumbnailer Entry]";
            continue;
        }
        if (group != "[Thumbnailer Entry]") continue;
        const size_t equals = line.find('=');
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "TryExec") entry.try_exec = value;
        if (key == "Exec") entry.exec = value;
        if (key == "MimeType") entry.mime_types = value;
    }
    return entry;
}

// A path as a file URI, as file managers write it.
std::string file_uri(const std::string& path) {
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            uri.push_back(char(c));
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            uri += escape;
        }
    }
    return uri;
}

std::string shell_word(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The Exec line's command with its field codes put in, as a shell command
// that runs the built program (in `prefix`, a sandbox, when one is given).
std::string exec_command(const std::string& exec, int size, const std::string& input, const std::string& output,
                         const std::string& prefix = "") {
    std::istringstream words(exec);
    std::string word, command = prefix;
    bool program = true;
    while (words >> word) {
        std::string put;
        for (size_t i = 0; i < word.size(); ++i) {
            if (word[i] != '%' || i + 1 == word.size()) {
                put.push_back(word[i]);
                continue;
            }
            switch (word[++i]) {
            case 's': put += std::to_string(size); break;
            case 'u': put += file_uri(input); break;
            case 'i': put += input; break;
            case 'o': put += output; break;
            case '%': put += '%'; break;
            default: ADD_FAILURE() << "a field code no file manager fills: %" << word[i]; break;
            }
        }
        if (program) {
            EXPECT_EQ(put, "zpx-thumbnailer");
            put = ZPX_THUMBNAILER_BINARY;
            program = false;
        }
        command += " " + shell_word(put);
    }
    return command;
}

std::set<std::string> files_in(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

struct Png {
    Size size;
    std::vector<uint8_t> rgb;
};

Png read_thumbnail(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    Png png{{int(image.width), int(image.height)}, {}};
    png_image_free(&image);
    png.rgb = e2e::read_png(path, PNG_FORMAT_RGB);
    return png;
}

zpx::Colour dot(const Png& png, int x, int y) {
    const size_t at = (size_t(y) * size_t(png.size.width) + size_t(x)) * 3;
    return rgb(png.rgb[at], png.rgb[at + 1], png.rgb[at + 2]);
}

// Four quadrants of 320 x 200 (or 100 rows of a 200-line picture) in four
// colours of a palette of the file's own, none of the machine's defaults
// (and each one the plane files' .ALG file, which holds colours as hue,
// saturation and value, gives back as it was).
zpx::Picture quadrants(int rows) {
    zpx::Picture p;
    p.width = 640;
    p.height = rows;
    p.palette.bits = 4;
    p.palette.colours = std::vector<zpx::Colour>(16, rgb(0, 0, 0));
    p.palette.colours[1] = rgb(15, 1, 2);
    p.palette.colours[2] = rgb(3, 12, 3);
    p.palette.colours[5] = rgb(4, 4, 12);
    p.palette.colours[9] = rgb(12, 12, 4);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 640; ++x) p.indices.push_back(y < rows / 2 ? (x < 320 ? 1 : 2) : (x < 320 ? 5 : 9));
    return p;
}

const zpx::Colour quadrant_colours[] = {rgb(255, 17, 34), rgb(51, 204, 51), rgb(68, 68, 204), rgb(204, 204, 68)};

// Every dot of a 128 x 80 thumbnail of quadrants() is its quadrant's colour.
void expect_quadrants(const Png& png, const std::string& what) {
    ASSERT_EQ(png.size, (Size{128, 80})) << what;
    ASSERT_EQ(png.rgb.size(), size_t(128 * 80 * 3)) << what;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 128; ++x)
            ASSERT_EQ(dot(png, x, y), quadrant_colours[(y < 40 ? 0 : 2) + (x < 64 ? 0 : 1)])
                << what << ": dot " << x << ", " << y;
}

class ThumbnailerProgram : public ::testing::Test {
protected:
    void SetUp() override {
        entry = thumbnailer_entry(ZPX_SOURCE_DIR "/desktop/zpx.thumbnailer");
        // A folder name a URI must escape.
        pictures = dir.file("my pictures 100%");
        out = dir.file("out");
        ASSERT_EQ(mkdir(pictures.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    }

    std::string picture(const std::string& name) const { return pictures + "/" + name; }

    void write_picture(const zpx::Picture& p, const std::string& name) {
        const zpx::Result written = zpx::write_file(p, picture(name));
        ASSERT_TRUE(written) << name << ": " << written.reason;
    }

    // The thumbnailer run by the entry's Exec line; its standard error in `said`.
    int run(const std::string& input, const std::string& output, int size = 128, const std::string& sandbox = "") {
        const std::string command = exec_command(entry.exec, size, input, output, sandbox);
        const int status = e2e::shell(command + " 2>" + shell_word(dir.file("said")));
        said = read_text(dir.file("said"));
        return status;
    }

    TempDir dir;
    Entry entry;
    std::string pictures, out, said;
};

TEST_F(ThumbnailerProgram, TheEntryIsTheOneFileManagersRead) {
    EXPECT_TRUE(entry.group);
    EXPECT_EQ(entry.try_exec, "zpx-thumbnailer");
    EXPECT_EQ(entry.exec, "zpx-thumbnailer -s %s %u %o");
    // Every type the package defines, and no other.
    std::set<std::string> defined, taken;
    const std::string xml = read_text(ZPX_SOURCE_DIR "/desktop/zpx.xml");
    for (size_t at = xml.find("<mime-type type=\""); at != std::string::npos;
         at = xml.find("<mime-type type=\"", at + 1)) {
        const size_t from = at + 17;
        defined.insert(xml.substr(from, xml.find('"', from) - from));
    }
    std::istringstream types(entry.mime_types);
    for (std::string type; std::getline(types, type, ';');)
        if (!type.empty()) taken.insert(type);
    EXPECT_FALSE(defined.empty());
    EXPECT_EQ(taken, defined);
}

TEST_F(ThumbnailerProgram, ThumbnailsAPictureOfEachFormatInItsColours) {
    const zpx::Picture p = quadrants(400);
    for (const char* name : {"PIC.MAG", "PIC.PI", "PIC.MKI", "PIC.ZPF", "PIC.BMP", "PIC.B1", "pic.frm"}) {
        write_picture(p, name);
        const std::string output = out + "/" + name + ".png";
        EXPECT_EQ(run(picture(name), output), 0) << name << ": " << said;
        EXPECT_EQ(said, "") << name;
        expect_quadrants(read_thumbnail(output), name);
    }
    // Nothing but the outputs was written.
    EXPECT_EQ(files_in(out).size(), 7u);
}

TEST_F(ThumbnailerProgram, ATwoHundredLinePictureHasTheScreensShape) {
    // A MAG file of 200 lines: the writer's 640 x 200 picture with the
    // header's 200-line bit set.
    write_picture(quadrants(200), "LOW.MAG");
    std::string bytes = read_text(picture("LOW.MAG"));
    const size_t header = bytes.find('\x1A', 8) + 1;  // after the text
    ASSERT_LT(header + 3, bytes.size());
    bytes[header + 3] = char(bytes[header + 3] | 1);  // the screen mode's 200-line bit
    std::ofstream(picture("LOW.MAG"), std::ios::binary) << bytes;
    const std::string output = out + "/low.png";
    EXPECT_EQ(run(picture("LOW.MAG"), output), 0) << said;
    expect_quadrants(read_thumbnail(output), "200 lines");

    // And the size asked for, or the picture's own shown size when smaller.
    EXPECT_EQ(run(picture("LOW.MAG"), output, 1000), 0) << said;
    EXPECT_EQ(read_thumbnail(output).size, (Size{640, 400}));
}

TEST_F(ThumbnailerProgram, GivesNoThumbnailOfWhatIsNoWholePicture) {
    write_picture(quadrants(400), "PIC.MAG");
    const std::string whole = read_text(picture("PIC.MAG"));
    std::ofstream(picture("CUT.MAG"), std::ios::binary) << whole.substr(0, whole.size() / 2);
    std::ofstream(picture("NOISE.MAG"), std::ios::binary) << std::string("MAKI02  ") + std::string(3000, '\xA5');
    std::ofstream(picture("TEXT.PI"), std::ios::binary) << "not a picture\n";
    std::ofstream(picture("EMPTY.BMP"), std::ios::binary);
    ASSERT_EQ(mkfifo(picture("FIFO.MAG").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(picture("FOLDER.MAG").c_str(), 0755), 0);
    const std::string cases[] = {"CUT.MAG", "NOISE.MAG", "TEXT.PI", "EMPTY.BMP", "FIFO.MAG", "FOLDER.MAG", "NONE.MAG"};
    for (const std::string& name : cases) {
        EXPECT_EQ(run(picture(name), out + "/thumb.png"), 1) << name;
        EXPECT_NE(said.find("zpx-thumbnailer: "), std::string::npos) << name << ": " << said;
        EXPECT_EQ(files_in(out), std::set<std::string>{}) << name;
        unlink((out + "/thumb.png").c_str());
    }
    // An output that was there stays as it was.
    std::ofstream(out + "/old.png") << "old";
    EXPECT_EQ(run(picture("CUT.MAG"), out + "/old.png"), 1);
    EXPECT_EQ(read_text(out + "/old.png"), "old");
    EXPECT_EQ(files_in(out), std::set<std::string>{"old.png"});
}

TEST_F(ThumbnailerProgram, RefusesOtherUrisAndBadArguments) {
    write_picture(quadrants(400), "PIC.MAG");
    const std::string thumb = shell_word(out + "/thumb.png");
    struct Case {
        std::string arguments;
        int status;
    } cases[] = {
        {"-s 128 " + shell_word("sftp://host" + picture("PIC.MAG")) + " " + thumb, 1},
        {"-s 128 " + shell_word("file://elsewhere" + picture("PIC.MAG")) + " " + thumb, 1},
        {"-s 0 " + shell_word(picture("PIC.MAG")) + " " + thumb, 2},
        {"-s 12x " + shell_word(picture("PIC.MAG")) + " " + thumb, 2},
        {"-s " + shell_word(picture("PIC.MAG")) + " " + thumb, 2},
        {shell_word(picture("PIC.MAG")), 2},
        {"-x " + shell_word(picture("PIC.MAG")) + " " + thumb, 2},
        {shell_word(picture("PIC.MAG")) + " " + thumb + " extra", 2},
        // Over the picture.
        {shell_word(picture("PIC.MAG")) + " " + shell_word(pictures + "/./PIC.MAG"), 2},
        // Into a folder that is not there.
        {shell_word(picture("PIC.MAG")) + " " + shell_word(out + "/none/thumb.png"), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(e2e::shell("'" ZPX_THUMBNAILER_BINARY "' " + c.arguments + " 2>/dev/null"), c.status) << c.arguments;
        EXPECT_EQ(files_in(out), std::set<std::string>{}) << c.arguments;
        unlink((out + "/thumb.png").c_str());
    }
    EXPECT_EQ(read_text(picture("PIC.MAG")).substr(0, 8), "MAKI02  ");
    // Without -s, 128; a path as it is.
    EXPECT_EQ(e2e::shell("'" ZPX_THUMBNAILER_BINARY "' " + shell_word(picture("PIC.MAG")) + " " + thumb), 0);
    expect_quadrants(read_thumbnail(out + "/thumb.png"), "by path");
}

// bwrap, as file managers sandbox their thumbnailers: the file system
// read-only, the output's folder writable, no network, no other processes.
std::string sandbox(const std::string& writable) {
    return "bwrap --ro-bind / / --dev /dev --proc /proc --bind " + shell_word(writable) + " " + shell_word(writable) +
           " --unshare-all --die-with-parent --";
}

TEST_F(ThumbnailerProgram, RunsInASandboxThatSeesTheFileSystemReadOnly) {
    if (e2e::shell("command -v bwrap >/dev/null") != 0) GTEST_SKIP() << "no bwrap (Debian: bubblewrap)";
    if (e2e::shell(sandbox(out) + " true 2>/dev/null") != 0) GTEST_SKIP() << "bwrap cannot make namespaces here";
    // The sandbox is what it claims: the pictures' folder cannot be written.
    EXPECT_NE(e2e::shell(sandbox(out) + " touch " + shell_word(picture("x")) + " 2>/dev/null"), 0);

    const zpx::Picture p = quadrants(400);
    for (const char* name : {"PIC.MAG", "PIC.B1"}) {
        write_picture(p, name);
        const std::string output = out + "/" + name + ".png";
        EXPECT_EQ(run(picture(name), output, 128, sandbox(out)), 0) << name << ": " << said;
        expect_quadrants(read_thumbnail(output), std::string("in the sandbox, ") + name);
    }
    const std::string whole = read_text(picture("PIC.MAG"));
    std::ofstream(picture("CUT.MAG"), std::ios::binary) << whole.substr(0, whole.size() - 100);
    EXPECT_EQ(run(picture("CUT.MAG"), out + "/cut.png", 128, sandbox(out)), 1);
    EXPECT_EQ(files_in(out), (std::set<std::string>{"PIC.MAG.png", "PIC.B1.png"}));
}

}  // namespace
