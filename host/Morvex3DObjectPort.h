// The port type that carries one mesh between patches. It connects to
// other mesh ports (of any subclass) and to the host's untyped port, and
// passes its value through without looking inside it.
#pragma once

#include <typeindex>

#include "../mesh/Morvex3DObject.h"
#include "../platform/Export.h"
#include "../platform/QCPort.h"

class MORVEX_EXPORT Morvex3DObjectPort : public QCObjectPort {
public:
    // Presented to the host as its untyped port.
    static std::type_index baseClass() { return typeid(QCVirtualPort); }
    std::type_index objectClass() const override { return typeid(Morvex3DObject); }

    // Yes for any Morvex3DObjectPort (or subclass) and for a port of exactly
    // the class QCVirtualPort; no for everything else, null included.
    bool canConnectToPort(const QCPort* other) const override;

    // Makes mesh the port's value; the port retains it while it is the value.
    void setMorvex3DObjectValue(Morvex3DObject* mesh) noexcept { setRawValue(mesh); }
    // The port's value. A value of another class, set through setRawValue,
    // answers null rather than a mistyped pointer.
    Morvex3DObject* Morvex3DObjectValue() const noexcept {
        return dynamic_cast<Morvex3DObject*>(rawValue());
    }

protected:
    ~Morvex3DObjectPort() override;
};
