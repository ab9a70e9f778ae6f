#include "MeshPicture.h"

#include <GL/gl.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "testhost/HeadlessGLContext.h"

namespace {

struct Frame {
    Morvex3DVector3 centre;
    float radius;
};

// The centre and half the diagonal of the box from lo to hi; an empty box
// (lo above hi) frames the unit sphere.
Frame frameOfBox(const Morvex3DVector3& lo, const Morvex3DVector3& hi) {
    if (!(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z)) return {{0, 0, 0}, 1};
    const float dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
    const float radius = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
    return {{0.5f * (lo.x + hi.x), 0.5f * (lo.y + hi.y), 0.5f * (lo.z + hi.z)},
            radius > 0 ? radius : 1};
}

void widen(Morvex3DVector3& lo, Morvex3DVector3& hi, const Morvex3DVector3& p) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
}

constexpr Morvex3DVector3 kEmptyLow{INFINITY, INFINITY, INFINITY};
constexpr Morvex3DVector3 kEmptyHigh{-INFINITY, -INFINITY, -INFINITY};

// The box around the positions that the triangles use; the mesh's stored
// bounds may be stale.
Frame frameOf(const Morvex3DObject& mesh) {
    Morvex3DVector3 lo = kEmptyLow, hi = kEmptyHigh;
    const std::size_t corners = 3 * std::size_t{mesh.faceCount()};
    for (std::size_t i = 0; mesh.faces() && i < corners; ++i)
        if (mesh.faces()[i] < mesh.vertexCount()) widen(lo, hi, mesh.vertices()[mesh.faces()[i]]);
    return frameOfBox(lo, hi);
}

// The box around the stored bounds of every mesh that has triangles.
Frame frameOf(const std::vector<const Morvex3DObject*>& meshes) {
    Morvex3DVector3 lo = kEmptyLow, hi = kEmptyHigh;
    for (const Morvex3DObject* mesh : meshes) {
        if (mesh->faceCount() == 0 || mesh->vertexCount() == 0) continue;
        widen(lo, hi, *mesh->getMinBound());
        widen(lo, hi, *mesh->getMaxBound());
    }
    return frameOfBox(lo, hi);
}

void setUpScene(const Frame& frame, const PictureOptions& options) {
    glClearColor(0.12f, 0.13f, 0.16f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double r = 1.1 * frame.radius;
    glOrtho(-r, r, -r, r, -4 * r, 4 * r);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The light is given in eye coordinates: above, left and in front.
    const GLfloat light[4] = {-0.5f, 0.8f, 1, 0};
    const GLfloat ambient[4] = {0.25f, 0.25f, 0.25f, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_NORMALIZE);  // plain drawing sends stored normals as they are
    glColor3f(0.85f, 0.65f, 0.4f);

    glRotatef(options.pitch, 1, 0, 0);
    if (options.zUp) glRotatef(-90, 1, 0, 0);
    glRotatef(options.yaw, 0, options.zUp ? 0.0f : 1.0f, options.zUp ? 1.0f : 0.0f);
    // Mirrored back, the model is a turn of what its file holds; GL mirrors
    // the normals along.
    if (options.mirrorZ) glScalef(1, 1, -1);
    glTranslatef(-frame.centre.x, -frame.centre.y, -frame.centre.z);
}

// A blend replaces the colour by unit 0's texel; white texels on both units
// and unit 1 multiplying the lit colour with its texel bring the lighting back.
void setUpBlendTextures(GLuint textures[2]) {
    bindWhiteTextures(textures);
    glActiveTexture(GL_TEXTURE1);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_PRIMARY_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_TEXTURE);
    glActiveTexture(GL_TEXTURE0);
}

bool writePNG(const char* path, int size, const std::vector<unsigned char>& rgba) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // GL's rows run bottom up, PNG's top down.
        for (int y = size - 1; y >= 0; --y)
            png_write_row(png, rgba.data() + std::size_t(y) * std::size_t(size) * 4);
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && written;
}

// Sets up a context, the scene around frame, has draw draw into it and
// writes the picture.
template <class Draw>
bool drawToPNG(const Frame& frame, const char* path, const PictureOptions& options, Draw draw) {
    std::string why;
    auto gl = HeadlessGLContext::create(options.size, options.size, &why);
    if (!gl) {
        std::fprintf(stderr, "no OpenGL context: %s\n", why.c_str());
        return false;
    }
    setUpScene(frame, options);
    draw(gl->renderingContext());
    const std::vector<unsigned char> pixels = gl->readPixels();
    if (pixels.empty() || !writePNG(path, options.size, pixels)) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return false;
    }
    return true;
}

}  // namespace

bool renderMeshesToPNG(const Morvex3DObject& a, const Morvex3DObject* b, double amount,
                       const char* path, const PictureOptions& options) {
    return drawToPNG(frameOf(a), path, options, [&](morvex::RenderingContext* context) {
        if (!b) return a.renderOnContext(context);
        GLuint textures[2] = {0, 0};
        setUpBlendTextures(textures);
        a.blendedRenderOnContext(context, b, amount);
        glDeleteTextures(2, textures);  // GL keeps them until the drawing is done
    });
}

bool renderModelToPNG(const std::vector<const Morvex3DObject*>& meshes, const char* path,
                      const PictureOptions& options) {
    return drawToPNG(frameOf(meshes), path, options, [&](morvex::RenderingContext* context) {
        for (const Morvex3DObject* mesh : meshes) mesh->renderOnContext(context);
    });
}

bool renderFrameToPNG(const MorvexMeshArray& frames, std::size_t i, std::optional<double> amount,
                      const char* path, const PictureOptions& options) {
    const Morvex3DObject* frame = frames.objectAtIndex(i);
    const Morvex3DObject* next = amount ? frames.objectAtIndex(i + 1) : nullptr;
    if (!frame || (amount && !next)) {
        std::fprintf(stderr, "no frame %zu among %zu\n", amount ? i + 1 : i, frames.count());
        return false;
    }
    return renderMeshesToPNG(*frame, next, amount.value_or(0), path, options);
}
