// The main job's program (examples/show_model) on a model of each format of
// Debian's assimp-testmodels: it must exit 0 and draw a picture in which the
// model covers a good part of the frame; a model that cannot be loaded ends
// with status 1 and no picture.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CaseName.h"

namespace fs = std::filesystem;

struct ModelCase {
    const char* what;
    const char* model;  // under /usr/share/assimp/models
};

namespace {

const fs::path kModels = "/usr/share/assimp/models";

// The pixels of a PNG picture as RGBA, or nothing when it cannot be read.
std::optional<std::vector<png_uint_32>> readPicture(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_uint_32> pixels(std::size_t{image.width} * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return std::nullopt;
    return pixels;
}

// The share of pixels that differ from the top-left corner's, which is
// always background: the model is framed within the inscribed circle.
double modelShare(const std::vector<png_uint_32>& pixels) {
    std::size_t model = 0;
    for (png_uint_32 pixel : pixels) model += pixel != pixels.front();
    return double(model) / double(pixels.size());
}

// show_model's exit status for the model, drawing into picture.
int showModel(const fs::path& model, const fs::path& picture) {
#ifdef __SANITIZE_ADDRESS__
    // GCC 12's LeakSanitizer records glibc 2.36's dynamic TLS blocks wrongly
    // and its tracer crashes on one that Mesa's driver leaves in some slots.
    const std::string sanitizer = "ASAN_OPTIONS=\"$ASAN_OPTIONS:intercept_tls_get_addr=0\" ";
#else
    const std::string sanitizer;
#endif
    const std::string command = sanitizer + "'" + SHOW_MODEL + "' '" + model.string() + "' '" +
                                picture.string() + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ShowModel : public testing::TestWithParam<ModelCase> {};

TEST_P(ShowModel, DrawsTheModel) {
    const fs::path model = kModels / GetParam().model;
    if (!fs::exists(model)) GTEST_SKIP() << model << " is not installed (assimp-testmodels)";
    const fs::path picture = fs::path(testing::TempDir()) /
                             ("morvex_show_" + std::to_string(getpid()) + "_" +
                              model.filename().string() + ".png");
    ASSERT_EQ(showModel(model, picture), 0);
    const auto pixels = readPicture(picture.string());
    fs::remove(picture);
    ASSERT_TRUE(pixels);
    EXPECT_GT(modelShare(*pixels), 0.02);
}

const ModelCase kModelCases[] = {
    {"OBJ spider", "OBJ/spider.obj"},
    {"FBX spider", "FBX/spider.fbx"},
    {"DXF egg", "DXF/PinkEggFromLW.dxf"},
    {"COLLADA duck", "Collada/duck.dae"},
    {"3DS rock", "3DS/fels.3ds"},
    {"MD2 sydney", "MD2/sydney.md2"},
};

INSTANTIATE_TEST_SUITE_P(Formats, ShowModel, testing::ValuesIn(kModelCases), CaseName());

TEST(ShowModelTest, AModelThatCannotBeLoadedGivesNoPicture) {
    const fs::path picture =
        fs::path(testing::TempDir()) / ("morvex_show_" + std::to_string(getpid()) + "_none.png");
    EXPECT_EQ(showModel(fs::path(testing::TempDir()) / "morvex_no_such_model.md2", picture), 1);
    EXPECT_FALSE(fs::exists(picture));
}

}  // namespace
