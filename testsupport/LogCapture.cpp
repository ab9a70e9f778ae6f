/*
 * Passes the capture itself as the handler's context, so it must stay at one address; nested
 * captures must end in reverse order to restore the right sink.
 */
#include "testsupport/LogCapture.h"

#include <algorithm>

LogCapture::LogCapture() : previous_(morvex::setLogHandler(&LogCapture::collect, this)) {}

LogCapture::~LogCapture() { morvex::setLogHandler(previous_.handler, previous_.context); }

void LogCapture::collect(std::string_view message, void* self) {
    static_cast<LogCapture*>(self)->lines_.emplace_back(message);
}

std::size_t LogCapture::count(const std::string& line) const {
    return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line));
}
