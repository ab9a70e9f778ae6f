#include "Morvex3DObjectPort.h"

Morvex3DObjectPort::~Morvex3DObjectPort() = default;

bool Morvex3DObjectPort::canConnectToPort(const QCPort* other) const {
    if (!other) return false;
    // Names the mesh port class itself, not the receiver's class, so a
    // subclass accepts plain mesh ports too.
    if (other->isKindOfClass<Morvex3DObjectPort>()) return true;
    return other->isMemberOfClass<QCVirtualPort>();
}
