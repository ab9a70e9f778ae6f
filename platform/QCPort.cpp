/*
 * Ports match on their dynamic class, so a subclass and its base refuse each other.
 */
#include "QCPort.h"

QCPort::~QCPort() = default;
QCObjectPort::~QCObjectPort() = default;
QCVirtualPort::~QCVirtualPort() = default;

bool QCPort::canConnectToPort(const QCPort* other) const {
    return other && typeid(*other) == typeid(*this);
}
