// A fresh, private registry per test: both hives in a new temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/registry/registry.h"

class FreshRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vnt-registry-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    _dir = pattern;
    setenv("VNT_REGISTRY_DIR", _dir.c_str(), 1);
    win::RegResetStorage();
  }
  void TearDown() override {
    win::RegResetStorage();
    std::error_code ec;
    std::filesystem::remove_all(_dir, ec);
  }
  std::string _dir;
};
