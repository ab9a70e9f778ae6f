#include "testsupport/RecordingContext.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace {

using morvex::GLContextHandle;

std::string enumName(unsigned int value) {
    switch (value) {
        case GL_TRIANGLES: return "GL_TRIANGLES";
        case GL_TEXTURE0: return "GL_TEXTURE0";
        case GL_TEXTURE1: return "GL_TEXTURE1";
        case GL_TEXTURE_2D: return "GL_TEXTURE_2D";
        case GL_TEXTURE_ENV: return "GL_TEXTURE_ENV";
        case GL_TEXTURE_ENV_MODE: return "GL_TEXTURE_ENV_MODE";
        case GL_REPLACE: return "GL_REPLACE";
        default: {
            char text[16];
            std::snprintf(text, sizeof text, "0x%04x", value);
            return text;
        }
    }
}

std::string join(const char* name, std::initializer_list<std::string> args) {
    std::string text = name;
    text += '(';
    const char* separator = "";
    for (const std::string& arg : args) {
        text += separator;
        text += arg;
        separator = ", ";
    }
    return text + ')';
}

void record(GLContextHandle h, const char* name, std::initializer_list<std::string> args) {
    static_cast<RecordingContext*>(h)->add(join(name, args));
}

const morvex::GLEntryPoints recordingEntryPoints = {
    [](GLContextHandle h, unsigned int mode) { record(h, "glBegin", {enumName(mode)}); },
    [](GLContextHandle h) { record(h, "glEnd", {}); },
    [](GLContextHandle h, float x, float y, float z) {
        record(h, "glVertex3f", {glFloat(x), glFloat(y), glFloat(z)});
    },
    [](GLContextHandle h, const float* v) {
        record(h, "glVertex3fv", {glFloat(v[0]), glFloat(v[1]), glFloat(v[2])});
    },
    [](GLContextHandle h, const float* v) {
        record(h, "glNormal3fv", {glFloat(v[0]), glFloat(v[1]), glFloat(v[2])});
    },
    [](GLContextHandle h, float s, float t) { record(h, "glTexCoord2f", {glFloat(s), glFloat(t)}); },
    [](GLContextHandle h, const float* v) {
        record(h, "glTexCoord2fv", {glFloat(v[0]), glFloat(v[1])});
    },
    [](GLContextHandle h, unsigned int unit) { record(h, "glActiveTexture", {enumName(unit)}); },
    [](GLContextHandle h, unsigned int unit, const float* v) {
        record(h, "glMultiTexCoord2fv", {enumName(unit), glFloat(v[0]), glFloat(v[1])});
    },
    [](GLContextHandle h, unsigned int capability) {
        record(h, "glEnable", {enumName(capability)});
    },
    [](GLContextHandle h, unsigned int target, unsigned int name, int value) {
        record(h, "glTexEnvi",
               {enumName(target), enumName(name), enumName(static_cast<unsigned int>(value))});
    },
};

}  // namespace

std::string glFloat(float value) {
    if (std::isnan(value)) return "nan";  // whatever its sign and payload
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

RecordingContext::RecordingContext(bool withContext)
    : record_{this, recordingEntryPoints}, withContext_(withContext) {}

const morvex::GLContextRecord* RecordingContext::CGLContextObj() {
    ++asks_;
    return withContext_ ? &record_ : nullptr;
}
