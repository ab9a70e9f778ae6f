// Out-of-line members of the behaviour-free host classes, so that their
// type information lives in the library.
#include "MorvexCoreIdentity.h"
#include "MorvexGLPoint.h"
#include "MorvexGLPointPort.h"

MorvexGLPointPort::~MorvexGLPointPort() = default;
MorvexGLPoint::~MorvexGLPoint() = default;
MorvexCore::~MorvexCore() = default;

std::uint32_t MorvexCore::currentMorvexCoreVersion() noexcept { return kVersion; }
bool MorvexCore::isMorvexCoreLoaded() noexcept { return true; }
