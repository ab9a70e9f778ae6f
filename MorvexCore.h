// Umbrella header of the MorvexCore library.
#pragma once

#include "platform/FileData.h"
#include "platform/Log.h"
#include "platform/Object.h"
#include "platform/ObjectArray.h"
#include "platform/Ref.h"
#include "platform/Text.h"

#include "mesh/Morvex3DObject.h"
#include "mesh/Morvex3DVector3.h"
#include "mesh/MorvexMeshArray.h"

#include "importers/3DSLoader.h"
