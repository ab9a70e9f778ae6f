// What the FBX-path tests share: a fixture whose loader manager exists and
// which checks that a test leaves no scene object alive, and conversion with
// the log captured.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <MorvexCore/MorvexCore.h>

#include "testsupport/FbxSceneBuilder.h"
#include "testsupport/LogCapture.h"

using Lines = std::vector<std::string>;

class FbxTest : public testing::Test {
protected:
    void SetUp() override {
        {
            LogCapture quiet;
            loadFBXFile(nullptr);  // creates the manager, loads nothing
        }
        ASSERT_NE(SDKManager, nullptr);
        manager = SDKManager;
        liveBefore = manager->GetLiveObjectCount();
    }
    void TearDown() override {
        if (manager) {
            EXPECT_EQ(manager->GetLiveObjectCount(), liveBefore) << "scene objects left alive";
        }
    }

    morvex::fbx::KFbxSdkManager* manager = nullptr;
    int liveBefore = 0;
};

struct Converted {
    morvex::Ref<Morvex3DObject> mesh;
    Lines lines;
};

inline Converted convertMesh(morvex::fbx::KFbxMesh* mesh) {
    LogCapture log;
    Converted converted;
    converted.mesh = morvex::adopt(fbxMeshToObject(mesh));
    converted.lines = log.lines();
    return converted;
}

// What the log prints with "%08x" for an object: its address's low 32 bits.
inline std::string hexIdentity(const void* object, const char* format = "%08x") {
    char text[16];
    std::snprintf(text, sizeof text, format,
                  static_cast<unsigned>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(object))));
    return text;
}
