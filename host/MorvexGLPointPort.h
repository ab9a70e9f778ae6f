// A port type for points. It adds nothing to its base class.
#pragma once

#include "../platform/Export.h"
#include "../platform/QCPort.h"

class MORVEX_EXPORT MorvexGLPointPort : public QCObjectPort {
protected:
    ~MorvexGLPointPort() override;
};
