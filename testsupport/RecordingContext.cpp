/*
 * Turns each GL call made through the table into one line of text in the object that the call's
 * handle points at. The entry point list is expanded twice: first into a small struct per function
 * that carries its name, then into a table of Record::call instances, one per struct and
 * signature. Each instance picks an argumentText overload per argument, joins the results and
 * hands the line to add.
 */
#include "testsupport/RecordingContext.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <string_view>

namespace {

using morvex::GLContextHandle;

std::string enumName(unsigned int value) {
    // Goes by the value alone, so a plain int argument of 4 also prints as GL_TRIANGLES.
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

// The text of one argument: GL names for enums, floats that read back
// exactly, and for an array the floats the call's name promises ("3fv": 3).
std::string argumentText(unsigned int value, const char*) { return enumName(value); }
std::string argumentText(int value, const char*) {
    return enumName(static_cast<unsigned int>(value));
}
std::string argumentText(float value, const char*) { return glFloat(value); }
std::string argumentText(const float* values, const char* function) {
    const std::string_view name = function;
    // The digit third from the end: "glVertex3fv" gives 3. An array function's name must therefore
    // end in a digit and two letters.
    const int count = name[name.size() - 3] - '0';
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? ", " : "") + glFloat(values[i]);
    return text;
}

// The recording entry of a function of the signature, named by Name::text.
template <class Name, class Signature>
struct Record;
template <class Name, class... Args>
struct Record<Name, void(Args...)> {
    static void call(GLContextHandle h, Args... args) {
        std::string text = std::string(Name::text) + '(';
        [[maybe_unused]] const char* separator = "";
        ((text += separator, text += argumentText(args, Name::text), separator = ", "), ...);
        // The handle must be the pointer that the constructor put in record_; the cast does not
        // check it.
        static_cast<RecordingContext*>(h)->add(text + ')');
    }
};

#define MORVEX_GL_RECORD_NAME(member, function, signature) \
    struct member##Name {                                 \
        static constexpr const char* text = #function;    \
    };
MORVEX_GL_ENTRY_POINTS(MORVEX_GL_RECORD_NAME)
#undef MORVEX_GL_RECORD_NAME

#define MORVEX_GL_RECORD(member, function, signature) Record<member##Name, signature>::call,
const morvex::GLEntryPoints recordingEntryPoints = {MORVEX_GL_ENTRY_POINTS(MORVEX_GL_RECORD)};
#undef MORVEX_GL_RECORD

}  // namespace

std::string glFloat(float value) {
    if (std::isnan(value)) return "nan";  // whatever its sign and payload
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// record_ holds the address of this object, so the object must stay in place while the record is
// in use.
RecordingContext::RecordingContext(bool withContext)
    : record_{this, recordingEntryPoints}, withContext_(withContext) {}

const morvex::GLContextRecord* RecordingContext::CGLContextObj() {
    // Counted before the answer is chosen, so asks answered with null count too.
    ++asks_;
    return withContext_ ? &record_ : nullptr;
}
