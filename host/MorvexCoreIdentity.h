// The library's identity, for client plug-ins that check what they run with.
#pragma once

#include <cstdint>

#include "../platform/Export.h"
#include "../platform/Object.h"

class MORVEX_EXPORT MorvexCore : public morvex::Object {
public:
    // The version number of the code, apart from the library's own version.
    static constexpr std::uint32_t kVersion = 20080110;

    static std::uint32_t currentMorvexCoreVersion() noexcept;
    static bool isMorvexCoreLoaded() noexcept;

protected:
    ~MorvexCore() override;
};
