// Umbrella header of the MorvexCore library.
#pragma once

#include "platform/FileData.h"
#include "platform/GLContextRecord.h"
#include "platform/GLRenderingContext.h"
#include "platform/Log.h"
#include "platform/Object.h"
#include "platform/ObjectArray.h"
#include "platform/QCPort.h"
#include "platform/Ref.h"
#include "platform/RenderingContext.h"
#include "platform/Text.h"

#include "mesh/Morvex3DObject.h"
#include "mesh/Morvex3DVector3.h"
#include "mesh/MorvexMeshArray.h"

#include "importers/3DSLoader.h"
#include "importers/FBXLoader.h"
#include "importers/MD2Loader.h"

#include "host/Morvex3DObjectPort.h"
#include "host/MorvexCoreIdentity.h"
#include "host/MorvexGLPoint.h"
#include "host/MorvexGLPointPort.h"
