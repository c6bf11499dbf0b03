#pragma once

#include <automerge/document.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "orvo_ui/persist.h"

// A fresh folder per test, with the data folder "data" inside it and the legacy file path
// "data/workspace.automerge" whose store is "data/workspace".
class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path m_root;
    std::filesystem::path m_data;
    std::filesystem::path m_legacy;
    std::filesystem::path m_store_dir;

    orvo_ui::persist::Store open_ok(const orvo_ui::persist::Options& options = {});
    std::vector<std::string> files_in_store() const;
};

// Puts "items"/"<key>" = value and commits it as one change.
void put_item(automerge::Document& doc, const std::string& key, int64_t value);
// The keys of the "items" map (empty when there is none).
std::vector<std::string> item_keys(const automerge::Document& doc);
std::vector<uint8_t> read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
