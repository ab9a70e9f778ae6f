// The wire form of a scene: how the reader process hands the scene that
// Assimp's import gave it to the parent, which rebuilds the same scene and
// reads it as it reads one imported in process. Internal header.
//
// The writer works in two passes so that a shared buffer can be sized
// exactly and written in place; the parent decodes straight from the
// bytes, trusting none of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../platform/fbx/FbxScene.h"

namespace morvex::fbx {

// What the counting found out by reading whole arrays (floats or doubles,
// polygons of one size), kept so that the writing need not read them again.
struct WireChoices {
    std::vector<std::uint8_t> made;
};

// Bytes that writeScene needs for scene, keeping its choices in keep when
// given; throws std::bad_alloc / nothing else.
std::size_t wireSize(const KFbxScene& scene, WireChoices* keep = nullptr);

// Writes scene's wire form into out, which holds wireSize(scene) bytes;
// made, when given, holds the choices wireSize kept for this same scene.
void writeScene(const KFbxScene& scene, unsigned char* out, const WireChoices* made = nullptr) noexcept;

// Rebuilds into scene (a fresh scene: its root has no children, no
// attributes and only its default take, without curves; and its transform as
// made, when the reply's root keeps that) what writeScene wrote. False, with a short text in error,
// when the bytes do not add up or memory runs out; scene may then hold part
// of it, and the caller destroys it as usual.
bool readScene(const unsigned char* bytes, std::size_t size, KFbxScene& scene, std::string& error) noexcept;

}  // namespace morvex::fbx
