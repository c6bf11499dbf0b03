/*
 * Gives each test its own temporary folder, removed afterwards, and provides helpers that open the
 * store, list its files, write and read entries of an "items" map, and read or overwrite files
 * byte for byte.
 */
#include "store_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

void StoreFixture::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvo-persist-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the folder, so pattern then holds the
    // folder's path.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    m_data = m_root / "data";
    m_legacy = m_data / "workspace.automerge";
    m_store_dir = m_data / "workspace";
}

void StoreFixture::TearDown() {
    std::error_code ignored;
    // Errors are ignored so that a failed removal does not fail a test.
    std::filesystem::remove_all(m_root, ignored);
}

orvo_ui::persist::Store StoreFixture::open_ok(const orvo_ui::persist::Options& options) {
    auto store = orvo_ui::persist::open_migrating("workspace", m_legacy, options);
    // A failed open is recorded as a test failure together with its error text.
    if (!store) ADD_FAILURE() << store.error();
    return std::move(store.value());
}

std::vector<std::string> StoreFixture::files_in_store() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_store_dir)) names.push_back(entry.path().filename());
    // Sorted so that tests can compare the listing with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

void put_item(automerge::Document& doc, const std::string& key, int64_t value) {
    automerge::ObjId items;
    auto existing = doc.get(automerge::kRoot, "items");
    // Reuses the "items" map when the root already has one; otherwise a map is created there.
    if (existing && existing->is_object) {
        items = existing->obj;
    } else {
        items = doc.put_object(automerge::kRoot, "items", automerge::ObjType::Map).value();
    }
    ASSERT_TRUE(doc.put(items, key, automerge::Scalar::int64(value)));
    // commit closes the put as its own change, so each call adds one change to the log at the next
    // flush.
    doc.commit();
}

std::vector<std::string> item_keys(const automerge::Document& doc) {
    auto items = doc.get(automerge::kRoot, "items");
    if (!items || !items->is_object) return {};
    return doc.keys(items->obj);
}

std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
