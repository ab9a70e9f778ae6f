// A fixture with a scene-layer manager of its own, and a check that the test
// leaves no object made on it alive.
#pragma once

#include <gtest/gtest.h>

#include <MorvexCore/platform/fbx/FbxImport.h>

class ManagerTest : public testing::Test {
protected:
    void SetUp() override { manager = morvex::fbx::KFbxSdkManager::CreateKFbxSdkManager(); }
    void TearDown() override {
        EXPECT_EQ(manager->GetLiveObjectCount(), 0);
        manager->Destroy();
    }
    morvex::fbx::KFbxSdkManager* manager = nullptr;
};
