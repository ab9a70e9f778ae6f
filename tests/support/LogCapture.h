// Collects the log lines written while it lives, for exact assertions.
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
