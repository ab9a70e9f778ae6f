// A rendering context that records every GL call sent through its table, in
// order, with its argument values: the values behind an address, not the
// address. Each call is kept as text such as "glVertex3fv(1, 0, -0.5)", with
// floats printed so that they read back exactly and GL names for the enums.
#pragma once

#include <string>
#include <vector>

#include <MorvexCore/platform/RenderingContext.h>

class RecordingContext : public morvex::RenderingContext {
public:
    // withContext false: the object answers no GL context.
    explicit RecordingContext(bool withContext = true);

    const morvex::GLContextRecord* CGLContextObj() override;

    const std::vector<std::string>& calls() const { return calls_; }
    // How often CGLContextObj was asked.
    int asks() const { return asks_; }
    void clear() {
        calls_.clear();
        asks_ = 0;
    }
    void add(std::string call) { calls_.push_back(std::move(call)); }

private:
    morvex::GLContextRecord record_;
    bool withContext_;
    int asks_ = 0;
    std::vector<std::string> calls_;
};

// Text of a float as the recording prints it.
std::string glFloat(float value);
