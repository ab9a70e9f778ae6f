/*
 * Defines the destructor out of line; release() reaches it through the virtual call.
 */
#include "RenderingContext.h"

namespace morvex {

RenderingContext::~RenderingContext() = default;

}  // namespace morvex
