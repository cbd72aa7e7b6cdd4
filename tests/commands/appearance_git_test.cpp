/*
 * Runs the commands that give a repository a display name or an icon, and checks their JSON
 * answers against what ends up in the configuration folder. A small helper class owns that folder
 * and sends it along with its calls, so later calls see what earlier ones stored. The usual path
 * is to add a repository, import an image, then name the returned file in a customize call. That
 * customize call also sweeps imported files that no repository names, so the order of imports and
 * calls decides which files remain.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/json.hpp"
#include "support/fixtures.hpp"
#include "support/image_fixtures.hpp"

namespace wrenlock {
namespace {

using namespace wrenlock::fixtures;
namespace fs = std::filesystem;

// Holds one configuration folder and a separate folder for source images, so that listing the
// stored icons does not pick up the sources.
class Workspace {
  public:
    // The expected exit code is part of the call: 0 for success by default, 1 where a test expects
    // an error object.
    Json call(const std::string& command, const Json& args, int exit_code = 0) const {
        return invoke_json(command, args, exit_code, {{"CONFIG_DIR", dir_.path().string()}});
    }
    // Text that does not parse gives a null value, in which no key is found.
    Json stored() const {
        auto parsed = parse_json_strict(read_file(dir_ / "workspace.json"));
        return parsed ? *parsed : Json();
    }
    fs::path icons() const { return dir_ / "repository-icons"; }
    // A folder that does not exist yet counts as empty. The names are sorted because directory
    // iteration has no defined order.
    std::vector<std::string> icon_files() const {
        std::vector<std::string> out;
        if (fs::exists(icons()))
            for (const auto& e : fs::directory_iterator(icons()))
                out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Writes `content` to a file of the test's own folder and imports it.
    Json import(const std::string& content, int exit_code = 0) const {
        // The counter gives each import a new source name, so equal names in the answers cannot
        // come from equal source paths.
        const auto file = sources_ / ("source" + std::to_string(++count_));
        write_file(file, content);
        return call("import_repository_icon", {{"source", file.string()}}, exit_code);
    }
    const TempDir& sources() const { return sources_; }

  private:
    TempDir dir_;
    TempDir sources_;
    mutable int count_ = 0;
};

Json error(const char* code, const char* message) {
    return Json{{"code", code}, {"message", message}};
}

// Tests compare these as whole objects, so the code and the exact message must both match.
const Json kNotFound = error("notFound", "introuvable");
const Json kInvalidReference = error("invalidReference", "cette référence n'est pas valide");
const Json kUnsupported = error("unsupportedImage", "ce fichier n'est pas une image acceptée");
const Json kTooLarge = error("imageTooLarge", "cette image est trop grande");

Json builtin(const char* name) {
    return Json{{"kind", "builtin"}, {"name", name}};
}
Json image(const std::string& file) {
    return Json{{"kind", "image"}, {"file", file}};
}
const Json kDefault = Json{{"kind", "default"}};

// Decodes with the system's base64 tool instead of the program's own code, so an encoding mistake
// cannot cancel itself out. Without a comma, find gives npos, npos + 1 wraps to 0, and the whole
// string is decoded.
std::string decode_src(const std::string& src) {
    const auto comma = src.find(',');
    TempDir dir;
    write_file(dir / "b64", src.substr(comma + 1));
    return run_command({"base64", "-d", (dir / "b64").string()}).out;
}

TEST(Appearance, DisplayNamesAndBuiltinIcons) {
    Workspace ws;
    auto repo = make_linear_repo(1);
    ws.call("add_existing_repository", {{"path", repo->str()}});
    const auto customize = [&](const Json& name, const Json& icon, int exit_code = 0) {
        return ws.call("customize_repository",
                       {{"path", repo->str()}, {"displayName", name}, {"icon", icon}}, exit_code);
    };

    EXPECT_EQ(dump_json(customize("  Mon dépôt \t", builtin("rocket"))),
              R"({"displayName":"Mon dépôt","icon":{"kind":"builtin","name":"rocket"}})");
    EXPECT_EQ(ws.stored()["appearances"][repo->str()]["displayName"], "Mon dépôt");
    // Eighty characters is the longest accepted name; the loop below tries 81, and also a line
    // break and a tab, which get the same error.
    const std::string eighty(80, 'e');
    EXPECT_EQ(customize(eighty, kDefault)["displayName"], eighty);

    const Json refused =
        error("invalidDisplayName", "ce nom est trop long ou contient un retour à la ligne");
    for (const auto& name :
         {std::string(81, 'e'), std::string("deux\nlignes"), std::string("avec\ttab")})
        EXPECT_EQ(customize(name, kDefault, 1), refused) << name;
    // Built-in icon names are case-sensitive.
    EXPECT_EQ(customize("x", builtin("Rocket"), 1), kInvalidReference);
    EXPECT_EQ(ws.stored()["appearances"][repo->str()]["displayName"], eighty);  // untouched

    // A name of blanks counts as none. With the default icon nothing is left to store, so the
    // entry goes, and the whole "appearances" key with it.
    EXPECT_EQ(dump_json(customize("   ", kDefault)), R"({"displayName":null,"icon":null})");
    EXPECT_FALSE(ws.stored().contains("appearances"));
}

TEST(Appearance, PathsAreCheckedAndLookedUpAsWritten) {
    Workspace ws;
    auto repo = make_linear_repo(1);
    ws.call("add_existing_repository", {{"path", repo->str()}});
    EXPECT_EQ(ws.call("customize_repository",
                      {{"path", " \t"}, {"displayName", "x"}, {"icon", kDefault}}, 1),
              error("invalidPath", "le chemin est invalide"));

    // An unreferenced import is swept even though the path is then not found.
    const auto orphan = ws.import("<svg/>")["file"].get<std::string>();
    ASSERT_EQ(ws.icon_files(), std::vector<std::string>{orphan});
    // The leading space is not trimmed: the path is compared as written and matches no stored
    // repository.
    EXPECT_EQ(ws.call("customize_repository",
                      {{"path", " " + repo->str()}, {"displayName", "x"}, {"icon", kDefault}}, 1),
              kNotFound);
    EXPECT_TRUE(ws.icon_files().empty());
    EXPECT_EQ(ws.stored()["repositories"], Json::array({repo->str()}));

    // Arguments that cannot be decoded end with exit code 2 and a message on the error stream, not
    // with a JSON error and code 1, so the raw invoke is used here.
    const auto rejected =
        invoke("customize_repository",
               dump_json(Json{
                   {"path", repo->str()}, {"displayName", "x"}, {"icon", {{"kind", "emoji"}}}}));
    EXPECT_EQ(rejected.exit_code, 2);
    EXPECT_NE(rejected.err.find("unknown variant `emoji`"), std::string::npos) << rejected.err;
    // The displayName key must be present; a caller with no name to give still has to send it, as
    // the empty strings in the next test do.
    const auto missing =
        invoke("customize_repository", dump_json(Json{{"path", repo->str()}, {"icon", kDefault}}));
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_NE(missing.err.find("displayName"), std::string::npos) << missing.err;
}

TEST(Appearance, ImageIconsAreCheckedAndSweptWhenNoLongerNamed) {
    Workspace ws;
    auto a = make_linear_repo(1);
    auto b = make_linear_repo(1);
    ws.call("add_existing_repository", {{"path", a->str()}});
    ws.call("add_existing_repository", {{"path", b->str()}});
    const auto set = [&](const TestRepo& repo, const Json& icon, int exit_code = 0) {
        return ws.call("customize_repository",
                       {{"path", repo.str()}, {"displayName", ""}, {"icon", icon}}, exit_code);
    };

    // The form of the name is checked before the file is looked for. Upper-case digits and the
    // .jpg ending are refused as invalid, while a well-formed name without a file is reported as
    // not found.
    EXPECT_EQ(set(*a, image("0123456789ABCDEF.png"), 1), kInvalidReference);
    EXPECT_EQ(set(*a, image("0123456789abcdef.jpg"), 1), kInvalidReference);
    EXPECT_EQ(set(*a, image("0123456789abcdef.png"), 1), kNotFound);

    const auto first = ws.import(png_file(Pixels::gradient(20, 20)));
    ws.import("<svg xmlns='http://www.w3.org/2000/svg'/>");
    const auto f1 = first["file"].get<std::string>();
    auto shown = set(*a, image(f1));
    // The answer must carry the same data URL that the import returned.
    EXPECT_EQ(dump_json(shown),
              dump_json(Json{{"displayName", nullptr},
                             {"icon", {{"kind", "image"}, {"file", f1}, {"src", first["src"]}}}}));
    EXPECT_EQ(ws.icon_files(), std::vector<std::string>{f1});  // the unused SVG was swept

    set(*b, image(f1));
    // Both repositories name f1 at this point, so moving one of them to another icon must not
    // delete it.
    const auto third = ws.import("<svg/>")["file"].get<std::string>();
    set(*a, image(third));
    std::vector<std::string> both{f1, third};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(ws.icon_files(), both);  // b still names f1
    set(*b, builtin("leaf"));
    // Nobody names f1 any more, so this call removes it.
    EXPECT_EQ(ws.icon_files(), std::vector<std::string>{third});
}

TEST(Appearance, ImportConvertsAndStoresByContent) {
    Workspace ws;
    // The folder appears with the first import, not before.
    ASSERT_FALSE(fs::exists(ws.icons()));
    const auto big = ws.import(png_file(Pixels::gradient(1000, 500)));
    const auto file = big["file"].get<std::string>();
    EXPECT_TRUE(file.ends_with(".png")) << file;
    const auto stored = read_file(ws.icons() / file);
    // The longer side is brought down to 128 and the ratio kept: 1000 by 500 times 0.128 is 128 by
    // 64.
    EXPECT_EQ(png_dimensions(stored), std::make_pair(128u, 64u));
    // The prefix "data:image/png;base64," is 22 characters long, so substr(22) is the payload
    // alone.
    EXPECT_EQ(big["src"], "data:image/png;base64," + big["src"].get<std::string>().substr(22));
    EXPECT_EQ(decode_src(big["src"]), stored);

    // Images already within 128 pixels keep their size, whatever format they came in.
    for (const auto& source :
         {jpeg_file(Pixels::gradient(100, 100)), bmp24_file(Pixels::gradient(100, 100)),
          ico_file({{100, 100, 32, ico_dib_entry(Pixels::gradient(100, 100))}}),
          webp_lossless_file(Pixels::gradient(100, 100))}) {
        const auto answer = ws.import(source);
        EXPECT_EQ(png_dimensions(read_file(ws.icons() / answer["file"].get<std::string>())),
                  std::make_pair(100u, 100u));
    }

    // An SVG is recognised behind a byte order mark, a line break and an XML declaration, and with
    // an upper-case tag. It is stored byte for byte instead of being converted.
    const std::string svg = "\xEF\xBB\xBF\n<?xml version=\"1.0\"?>\n<SVG viewBox=\"0 0 1 1\"/>";
    // Importing the same content twice must give the same file name and the same answer.
    const auto once = ws.import(svg), twice = ws.import(svg);
    EXPECT_EQ(once, twice);
    EXPECT_TRUE(once["file"].get<std::string>().ends_with(".svg"));
    EXPECT_EQ(read_file(ws.icons() / once["file"].get<std::string>()), svg);
    EXPECT_TRUE(once["src"].get<std::string>().starts_with("data:image/svg+xml;base64,"));
}

TEST(Appearance, ImportRefusesWhatItCannotTake) {
    Workspace ws;
    const std::string svg_open = "<svg>";
    // 5 + 524278 + 6 is 524289 bytes, one more than 512 KiB, the limit for an SVG.
    EXPECT_EQ(ws.import(svg_open + std::string(524289 - 11, ' ') + "</svg>", 1), kTooLarge);
    // The general limit is 20 MiB, or 20971520 bytes: one byte more is too large, while exactly
    // that size is read and judged by its content.
    EXPECT_EQ(ws.import(std::string(20971521, '\0'), 1), kTooLarge);
    EXPECT_EQ(ws.import(std::string(20971520, '\0'), 1), kUnsupported);  // read, then refused
    EXPECT_EQ(ws.import("", 1), kUnsupported);
    // The header of a TIFF file. The length is given because the text contains NUL bytes.
    EXPECT_EQ(ws.import(std::string("II*\0\x08\0\0\0", 8), 1), kUnsupported);
    EXPECT_EQ(ws.import("a plain text file", 1), kUnsupported);
    EXPECT_EQ(ws.call("import_repository_icon", {{"source", ws.sources().path().string()}}, 1),
              kUnsupported);
    // A missing source is a storage error with the system's message, whereas the directory above
    // was reported as an unsupported image.
    const auto missing =
        ws.call("import_repository_icon", {{"source", (ws.sources() / "absent.png").string()}}, 1);
    EXPECT_EQ(missing, error("storage", "No such file or directory (os error 2)"));
    EXPECT_TRUE(ws.icon_files().empty());
}

// Run-length bitmaps whose last literal run has an odd length and neither its pad byte nor an
// end marker: the reader once stepped past the end and encoded what lay beyond the buffer.
TEST(Appearance, ImportRefusesTruncatedRunLengthBitmaps) {
    Workspace ws;
    for (const char* name : {"rle8-odd-run.bmp", "rle4-odd-run.bmp"}) {
        // These images are read from the source tree through a path macro, so the test does not
        // depend on the working directory.
        const fs::path file = fs::path(WRENLOCK_SOURCE_DIR) / "tests/application/images" / name;
        EXPECT_EQ(ws.call("import_repository_icon", {{"source", file.string()}}, 1), kUnsupported)
            << name;
    }
    EXPECT_TRUE(ws.icon_files().empty());
}

}  // namespace
}  // namespace wrenlock
