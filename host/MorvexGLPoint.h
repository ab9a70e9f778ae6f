// A point record for client plug-ins: position, a texture-coordinate
// triple and a normal, all 0 in a new instance.
#pragma once

#include "../platform/Export.h"
#include "../platform/Object.h"

class MORVEX_EXPORT MorvexGLPoint : public morvex::Object {
public:
    double x = 0, y = 0, z = 0;
    double r = 0, s = 0, t = 0;
    double nx = 0, ny = 0, nz = 0;

protected:
    ~MorvexGLPoint() override;
};
