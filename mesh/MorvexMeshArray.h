// The result of every loader: an ordered array of meshes that holds one
// reference to each. The caller owns the array it receives and releases it
// (or adopts it into a morvex::Ref); releasing it frees every mesh that the
// caller has not retained.
#pragma once

#include "../platform/ObjectArray.h"
#include "Morvex3DObject.h"

using MorvexMeshArray = morvex::ObjectArray<Morvex3DObject>;
