// Scoped log sinks: LogCapture collects the lines written while it lives, for
// exact assertions; LogSilencer drops them. Both put the previous sink back.
#pragma once

#include <string>
#include <vector>

#include <MorvexCore/platform/Log.h>

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& lines() const { return lines_; }
    void clear() { lines_.clear(); }
    // Number of lines equal to line.
    std::size_t count(const std::string& line) const;
    bool contains(const std::string& line) const { return count(line) != 0; }

private:
    static void collect(std::string_view message, void* self);
    std::vector<std::string> lines_;
    morvex::LogSink previous_;
};

class LogSilencer {
public:
    LogSilencer() : previous_(morvex::setLogHandler(&drop)) {}
    ~LogSilencer() { morvex::setLogHandler(previous_.handler, previous_.context); }
    LogSilencer(const LogSilencer&) = delete;
    LogSilencer& operator=(const LogSilencer&) = delete;

private:
    static void drop(std::string_view, void*) {}
    morvex::LogSink previous_;
};
