// `kavrel get-listing` run as the built executable: the sorted listing document, and the
// screenshot export drawing the listing's slides in the real headless browser into PNG
// files, with its notes and errors. Runs that must not draw anything are given a "browser"
// that only leaves a mark, so they show that none was started.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cli_env.h"
#include "db/database.h"
#include "json/json.h"
#include "support/child_process.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace kavrel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;

// Each test stores a listing straight into the data folder's database, runs the executable on its
// id, then checks exit status, standard error, the JSON on standard output and the files on disk.
// The fixture holds the data folder, a temporary folder handed over as TMPDIR and an output
// folder, so leftovers of rendering and exported files are looked for in separate places. The
// browser has to be chosen before the run: this path where real pixels are needed, the marking one
// elsewhere. PNG files are checked twice over, by their header for the size and by single pixels
// for what was drawn.
constexpr const char* kChromium = "/usr/bin/chromium";

// Two small slides; the second shows a picture kept in the listing's asset map.
constexpr std::string_view kRedSlide =
    R"({"name":"Red","width":1290,"height":2796,"elements":[)"
    R"({"id":"bg","type":"background","props":{"fill":"#ff0000"}}]})";
// The image's x and y are its centre, not its corner: 645 and 1398 are half of 1290 and 2796. With
// a side of 400 the box spans 445 to 845 across and 1198 to 1598 down, which the sampled points
// further down rely on.
constexpr std::string_view kPictureSlide =
    R"({"name":"Picture","width":1290,"height":2796,"elements":[)"
    R"({"id":"bg","type":"background","props":{"fill":"#0000ff"}},)"
    R"({"id":"img","type":"image","props":{"src":"asset:img_1","x":645,"y":1398,"width":400,"height":400}}]})";
// A 4 x 4 opaque PNG of four 2 x 2 quarters: orange, sky blue / yellow, violet.
constexpr std::string_view kPixel =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAGUlEQVR42mP438AARAwH/"
    "oMQKgeMwCKoHAC0chrteCAsuQAAAABJRU5ErkJggg==";
using Rgba = std::array<int, 4>;
// In reading order: top left, top right, bottom left, bottom right. The sampled points follow the
// same order, so a flipped or rotated picture fails the comparison.
const std::vector<Rgba> kQuarterColours = {{0xff, 0x80, 0x00, 255},
                                           {0x00, 0xc0, 0xff, 255},
                                           {0xff, 0xff, 0x00, 255},
                                           {0x80, 0x00, 0xff, 255}};

// One pixel of a PNG file, read by ImageMagick.
Rgba pixel_at(const fs::path& png, int x, int y) {
  // The crop leaves one pixel, +repage drops the offset the crop would otherwise remember, and the
  // raw rgba output at depth 8 is then exactly four bytes, one for each channel.
  const ProcessResult r =
      run_process("/usr/bin/convert",
                  {png.string(), "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y),
                   "+repage", "-depth", "8", "rgba:-"},
                  {.env = environment_with({})});
  // EXPECT rather than ASSERT, because googletest's fatal assertions can only be used in functions
  // returning void.
  EXPECT_EQ(r.status, 0) << r.err;
  // Output of any other length gives a colour that cannot match. The -1 alone would pass for a
  // wanted 0 within the tolerance of 2, but the wanted alpha is 255 at every sampled point, so the
  // comparison still fails there.
  if (r.out.size() != 4) return {-1, -1, -1, -1};
  // Through unsigned char, since a plain char may be signed and would turn 0xff into -1.
  return {static_cast<unsigned char>(r.out[0]), static_cast<unsigned char>(r.out[1]),
          static_cast<unsigned char>(r.out[2]), static_cast<unsigned char>(r.out[3])};
}

// A value of 0 x 0 stands for a file that is not a readable PNG, so comparing it with a real size
// fails without a separate error path.
struct Size {
  std::uint32_t width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

std::string read_all(const fs::path& path) {
  // Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty
  // string, which png_size then rejects.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Width and height from the file's IHDR chunk, after checking the PNG signature.
Size png_size(const fs::path& path) {
  const std::string b = read_all(path);
  // The 24 bytes are the signature (8), the chunk's length (4), its type (4), the width (4) and
  // the height (4). The length is tested first so that the comparisons and the reads below stay
  // inside the string.
  if (b.size() < 24 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || b.compare(12, 4, "IHDR") != 0)
    return {};
  // PNG stores integers with the highest byte first. The bytes 00 00 05 04 give 5 * 256 + 4 =
  // 1284.
  auto be32 = [&](std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
  };
  return {be32(16), be32(20)};
}

// Keeps the order in which the object iterates. The tests that check for sorted keys therefore
// pass a document from parse_ordered; a type that sorts its own keys would hide a wrong order in
// the output.
std::vector<std::string> keys_of(const json::OrderedJson& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Looks only at the top level and only at this prefix, so other things left in the temporary
// folder do not count.
std::vector<std::string> renderer_folders(const fs::path& tmp) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(tmp))
    if (entry.path().filename().string().starts_with("kavrel-renderer"))
      out.push_back(entry.path());
  return out;
}

class ProcessListingExport : public ::testing::Test {
 protected:
  // The texts are stored as given, which lets tests put malformed JSON into a listing. The
  // database object is local and is gone before the executable opens the same folder. A failed
  // insert is recorded and returns 0.
  std::uint64_t add_listing(const std::string& slides, const std::string& assets) const {
    auto database = db::Database::init(env.data_dir());
    EXPECT_TRUE(database) << database.error().message;
    db::StoreListing listing;
    listing.store = "app_store";
    listing.language = "en";
    listing.app_name = "Panda Notes";
    listing.description = "Notes for pandas";
    listing.screenshots_json = slides;
    listing.image_assets = assets;
    listing.target_keywords = "[]";
    auto created = database->create_listing(listing);
    EXPECT_TRUE(created) << created.error().message;
    return created ? created->id : 0;
  }

  // TMPDIR points at the fixture's own folder, so renderer_folders sees what this run left behind
  // and nothing from other processes.
  ProcessResult run(const std::vector<std::string>& args) const {
    return env.run(args, {{"TMPDIR", tmp.str()}});
  }

  CliEnv env;
  TempDir tmp{"kavrel-export-tmp-"};
  TempDir out{"kavrel-export-out-"};
};

TEST_F(ProcessListingExport, AllSizesOfTwoSlidesAreSixteenPngFilesWithTheirPixelSizes) {
  env.use_browser(kChromium);
  const std::string slides = "[" + std::string(kRedSlide) + "," + std::string(kPictureSlide) + "]";
  const std::string assets = json::to_compact(json::Json{{"img_1", kPixel}});
  const auto id = add_listing(slides, assets);
  const fs::path folder = out / "shots" / "all";  // made with its parent

  const ProcessResult r = run({"get-listing", "--id", std::to_string(id), "--export-screenshots",
                               folder.string(), "--size", "all"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Progress goes to standard error, leaving standard output as pure JSON. The count is 2 slides
  // times 8 sizes.
  EXPECT_EQ(r.err, "Rendering 2 screenshot(s) at 8 size(s)...\nExported 16 image(s) to " +
                       folder.string() + "\n");

  // The order matters as well as the numbers: the expected paths are built from this list and
  // compared element by element, all sizes of slide 1 before those of slide 2.
  const std::vector<std::pair<std::string, Size>> sizes = {
      {"iphone55", {1242, 2208}}, {"iphone61", {1170, 2532}}, {"iphone63", {1206, 2622}},
      {"iphone65", {1284, 2778}}, {"iphone69", {1320, 2868}}, {"ipad129", {2048, 2732}},
      {"ipad13", {2064, 2752}},   {"android", {2160, 3840}}};
  std::vector<std::string> expected;
  for (int slide = 1; slide <= 2; ++slide) {
    for (const auto& [key, size] : sizes) {
      const std::string name = "slide-" + std::to_string(slide) + "-" + key + "-" +
                               std::to_string(size.width) + "x" + std::to_string(size.height) +
                               ".png";
      expected.push_back((folder / name).string());
      EXPECT_EQ(png_size(folder / name), size) << name;
    }
  }
  // Catches extra files, which the checks by name would miss.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 16);

  auto document = json::parse_ordered(r.out);
  ASSERT_TRUE(document) << r.out;
  const auto keys = keys_of(*document);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_THAT(keys, ::testing::Contains("exported_screenshots"));
  EXPECT_THAT(keys, ::testing::Not(::testing::Contains("image_assets")));
  EXPECT_THAT((*document)["exported_screenshots"].get<std::vector<std::string>>(),
              ElementsAreArray(expected));
  // The slides keep their references in the document.
  EXPECT_EQ((*document)["screenshots_json"], slides);
  // The picture from the asset map is drawn in its box on the blue slide, the right way up.
  for (const auto& [key, size] : sizes) {
    const fs::path file = folder / ("slide-2-" + key + "-" + std::to_string(size.width) + "x" +
                                    std::to_string(size.height) + ".png");
    // Each axis has its own scale, as the slide is stretched to fill the target. For android they
    // are 2160 / 1290 = 1.674 and 3840 / 2796 = 1.373, so the point (545, 1298) is read at (912,
    // 1782) and the square picture comes out wider than high.
    const double sx = size.width / 1290.0, sy = size.height / 2796.0;
    // The picture's box is 400 x 400 design pixels at (645, 1398); its quarters' centres, then
    // a point beside it.
    const std::pair<int, int> points[] = {
        {545, 1298}, {745, 1298}, {545, 1498}, {745, 1498}, {645, 1000}};
    const std::vector<Rgba> want = {kQuarterColours[0],
                                    kQuarterColours[1],
                                    kQuarterColours[2],
                                    kQuarterColours[3],
                                    {0, 0, 255, 255}};
    for (std::size_t i = 0; i < want.size(); ++i) {
      const Rgba got = pixel_at(file, static_cast<int>(points[i].first * sx),
                                static_cast<int>(points[i].second * sy));
      // The quarters' centres lie 100 design pixels from the nearest change of colour, away from
      // blended edges, so a small tolerance for rounding is enough.
      for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(got[c], want[i][c], 2) << file.filename() << " point " << i << " channel " << c;
    }
  }
  // The renderer's private folder went with the job.
  EXPECT_THAT(renderer_folders(tmp.path()), ::testing::IsEmpty());
}

TEST_F(ProcessListingExport, OneSizeNamesFilesBySlideAndReplacesOlderOnes) {
  env.use_browser(kChromium);
  const std::string slides = "[" + std::string(kRedSlide) + "," + std::string(kRedSlide) + "]";
  const auto id = add_listing(slides, "{}");
  // This text is no PNG, so the size check below passes only if the file was really replaced.
  ASSERT_TRUE(write_file(out / "slide-1.png", "old picture"));

  // Without --size one size is drawn, 1284 x 2778, and the file names carry neither size key nor
  // dimensions.
  const ProcessResult r = run({"get-listing", "--id", std::to_string(id), "--export-screenshots",
                               out.str(), "--include-assets"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The parentheses around Size are needed: the preprocessor would take the comma inside the
  // braces as separating macro arguments.
  EXPECT_EQ(png_size(out / "slide-1.png"), (Size{1284, 2778}));
  EXPECT_EQ(png_size(out / "slide-2.png"), (Size{1284, 2778}));
  auto document = json::parse_ordered(r.out);
  ASSERT_TRUE(document) << r.out;
  EXPECT_EQ((*document)["image_assets"], "{}");
  EXPECT_THAT((*document)["exported_screenshots"].get<std::vector<std::string>>(),
              ElementsAreArray({(out / "slide-1.png").string(), (out / "slide-2.png").string()}));
  // Two files in all, so the older picture was not kept under another name and no partial file
  // remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 2);
}

TEST_F(ProcessListingExport, PlainDocumentIsSortedAndLeavesTheAssetsOut) {
  env.use_marking_browser();
  const auto id = add_listing("[" + std::string(kPictureSlide) + "]",
                              json::to_compact(json::Json{{"img_1", kPixel}}));

  // Without an export folder the size key is not looked at.
  const ProcessResult plain = run({"get-listing", "--id", std::to_string(id), "--size", "tiny"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
  auto document = json::parse_ordered(plain.out);
  ASSERT_TRUE(document) << plain.out;
  // The complete list in order: a new member in the document fails here until it is added, and the
  // absence of image_assets and exported_screenshots is checked along with it.
  EXPECT_THAT(keys_of(*document), ElementsAreArray({"app_name",
                                                    "app_url",
                                                    "brand_name",
                                                    "created_at",
                                                    "description",
                                                    "feature_graphic",
                                                    "id",
                                                    "keywords",
                                                    "language",
                                                    "listing_group_id",
                                                    "preview_video_url",
                                                    "project_id",
                                                    "promotional_text",
                                                    "screenshot_project_id",
                                                    "screenshots_json",
                                                    "short_description",
                                                    "store",
                                                    "subtitle",
                                                    "target_keywords",
                                                    "updated_at",
                                                    "whats_new"}));
  // Checked on the raw text, since parsing would lose the two-space indentation and the line
  // breaks.
  EXPECT_TRUE(plain.out.starts_with("{\n  \"app_name\": \"Panda Notes\",\n")) << plain.out;

  const ProcessResult with_assets =
      run({"get-listing", "--id", std::to_string(id), "--include-assets"});
  ASSERT_EQ(with_assets.status, 0) << with_assets.err;
  auto full = json::parse(with_assets.out);
  ASSERT_TRUE(full);
  // The asset map comes back as one string holding JSON, not as a nested object.
  EXPECT_EQ((*full)["image_assets"], json::to_compact(json::Json{{"img_1", kPixel}}));
  EXPECT_FALSE(fs::exists(env.browser_marker()));
}

// Notes and errors that come before any drawing: no browser starts and no folder is made.
TEST_F(ProcessListingExport, NotesAndErrorsBeforeDrawing) {
  env.use_marking_browser();
  // One run of the export with its expected result. The name serves both as the trace label and as
  // the name of the export folder, so no two cases share a folder.
  struct Case {
    std::string name, slides, assets;
    std::vector<std::string> extra;  // after --id and --export-screenshots
    int status;
    std::string err;  // the folder's path stands for {dir}
    // Whether standard output holds the listing document; otherwise it must be empty.
    bool document;
    std::optional<std::vector<std::string>> exported;  // nullopt: member absent
  };
  // The two forms of an empty list differ: "[]" and empty text are reported as nothing to export
  // and the member is absent, while "[ ]" goes on to a rendering of 0 slides and gives an empty
  // array. Broken slides fail after the "Rendering" note, broken assets before it.
  const Case cases[] = {
      {"unknown size",
       "[" + std::string(kRedSlide) + "]",
       "{}",
       {"--size", "iphone99"},
       1,
       "Error: Unknown screenshot size \"iphone99\". Accepted sizes: iphone55, iphone61, "
       "iphone63, iphone65, iphone69, ipad129, ipad13, android, all\n",
       false,
       std::nullopt},
      {"no slides", "[]", "{}", {}, 0, "No screenshots to export.\n", true, std::nullopt},
      {"empty slides text", "", "{}", {}, 0, "No screenshots to export.\n", true, std::nullopt},
      {"blank array",
       "[ ]",
       "",
       {"--size", "all"},
       0,
       "Rendering 0 screenshot(s) at 8 size(s)...\nExported 0 image(s) to {dir}\n",
       true,
       std::vector<std::string>{}},
      {"not an array",
       "not json",
       "{}",
       {},
       1,
       "Rendering 0 screenshot(s) at 1 size(s)...\nError: Invalid slides JSON: ",
       false,
       std::nullopt},
      {"assets unreadable",
       "[" + std::string(kPictureSlide) + "]",
       "{broken",
       {},
       1,
       "Error: Invalid assets JSON: ",
       false,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = add_listing(c.slides, c.assets);
    const fs::path folder = out / c.name;
    std::vector<std::string> args = {"get-listing", "--id", std::to_string(id),
                                     "--export-screenshots", folder.string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ProcessResult r = run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    std::string err = c.err;
    // 5 is the length of "{dir}". The real path is known only at run time, so the table holds the
    // placeholder.
    if (auto at = err.find("{dir}"); at != std::string::npos) err.replace(at, 5, folder.string());
    if (c.status == 0) {
      // Successful runs must match the whole text. Failing ones are compared by prefix, because
      // the parser's own message follows the fixed part.
      EXPECT_EQ(r.err, err);
    } else {
      EXPECT_TRUE(r.err.starts_with(err)) << r.err;
    }
    // Holds for every case, even the one that reports 0 images exported to the folder.
    EXPECT_FALSE(fs::exists(folder));
    if (!c.document) {
      EXPECT_EQ(r.out, "");
      continue;
    }
    auto document = json::parse(r.out);
    // A fatal failure here ends the whole test, so the cases after it do not run.
    ASSERT_TRUE(document) << r.out;
    EXPECT_EQ(document->contains("exported_screenshots"), c.exported.has_value());
    if (c.exported)
      EXPECT_EQ((*document)["exported_screenshots"].get<std::vector<std::string>>(), *c.exported);
  }

  // An unknown id, and a negative one, are the database's "no rows".
  for (const std::string id : {"--id=4242", "--id=-3"}) {
    // The id is joined with "=" so that -3 stays inside the option's own argument.
    const ProcessResult r = run({"get-listing", id});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: Query returned no rows\n") << id;
  }
  // One check is enough for all the runs above, since they share the same environment and marker.
  EXPECT_FALSE(fs::exists(env.browser_marker()));
}

TEST_F(ProcessListingExport, ABrowserThatCannotStartFailsTheExportAndLeavesNoRenderFolder) {
  env.use_marking_browser();
  const auto id = add_listing("[" + std::string(kRedSlide) + "]", "{}");
  const ProcessResult r = run(
      {"get-listing", "--id", std::to_string(id), "--export-screenshots", (out / "x").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, ::testing::HasSubstr("Error: Failed to launch Chrome: "));
  EXPECT_TRUE(fs::exists(env.browser_marker()));
  // The renderer's folder has to go on the failing path too, not just after a finished export.
  EXPECT_THAT(renderer_folders(tmp.path()), ::testing::IsEmpty());
}

}  // namespace
}  // namespace kavrel::test
