// Draws a mesh, a blend of two meshes or a whole model headless into a PNG
// picture, lit from above left so that its shape shows.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include <MorvexCore/MorvexCore.h>

struct PictureOptions {
    int size = 512;     // width and height in pixels
    bool zUp = false;   // the model's up axis is +z (as in MD2 files) rather than +y
    bool mirrorZ = false;  // the model is mirrored in z (3DS meshes, their y and z exchanged)
    float yaw = -30;    // turn about the up axis, degrees
    float pitch = 20;   // tilt toward the viewer, degrees
};

// Draws a alone (b null) or a blended toward b by amount, framed by a's
// positions, and writes the picture to path. False, with a line on standard
// error, when there is no GL context or the file cannot be written.
bool renderMeshesToPNG(const Morvex3DObject& a, const Morvex3DObject* b, double amount,
                       const char* path, const PictureOptions& options = {});

// Every mesh drawn as it is, framed by the meshes' stored bounds together.
bool renderModelToPNG(const std::vector<const Morvex3DObject*>& meshes, const char* path,
                      const PictureOptions& options = {});

// Frame i of an animation, a loader's mesh array, alone (no amount) or
// blended toward frame i + 1 by amount. False when a frame is missing.
bool renderFrameToPNG(const MorvexMeshArray& frames, std::size_t i, std::optional<double> amount,
                      const char* path, const PictureOptions& options = {});
