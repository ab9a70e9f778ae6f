// Stand-ins for the host's port classes. Patches exchange values through
// ports; a port class tells the host which class of value it carries
// (objectClass), which class it presents itself as (baseClass) and which
// other ports it may be connected to (canConnectToPort). A class is
// represented by its C++ type information.
#pragma once

#include <typeindex>
#include <typeinfo>

#include "Export.h"
#include "Object.h"
#include "Ref.h"

// Root of all ports.
class MORVEX_EXPORT QCPort : public morvex::Object {
public:
    // The class the port presents itself as to the host.
    static std::type_index baseClass() { return typeid(QCPort); }
    // The class of the values the port carries.
    virtual std::type_index objectClass() const { return typeid(morvex::Object); }
    // By default a port connects to ports of exactly its own class.
    virtual bool canConnectToPort(const QCPort* other) const;

protected:
    ~QCPort() override;
};

// A port that keeps one object value, retained while it is the value.
class MORVEX_EXPORT QCObjectPort : public QCPort {
public:
    static std::type_index baseClass() { return typeid(QCObjectPort); }
    morvex::Object* rawValue() const noexcept { return value_.get(); }
    void setRawValue(morvex::Object* value) noexcept { value_ = value; }

protected:
    ~QCObjectPort() override;

private:
    morvex::Ref<morvex::Object> value_;
};

// The host's untyped port, which accepts values of any class.
class MORVEX_EXPORT QCVirtualPort : public QCObjectPort {
public:
    static std::type_index baseClass() { return typeid(QCVirtualPort); }

protected:
    ~QCVirtualPort() override;
};
