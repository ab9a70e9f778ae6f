// The rendering-context object that a host hands to the mesh drawing: anything
// that can answer the GL context to draw on.
#pragma once

#include "Export.h"
#include "GLContextRecord.h"
#include "Object.h"

namespace morvex {

class MORVEX_EXPORT RenderingContext : public Object {
public:
    // The GL context to draw on, ready for calls from this thread, or null
    // when there is none; then nothing is drawn. The record stays the
    // context object's; callers keep no pointer to it after their call.
    virtual const GLContextRecord* CGLContextObj() = 0;

protected:
    ~RenderingContext() override;
};

}  // namespace morvex
