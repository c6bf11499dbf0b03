#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "store_fixture.h"

namespace {

namespace fs = std::filesystem;

struct FileKindCase {
    const char* file;
    // Puts something that is not a regular file at `path`.
    void (*make)(const fs::path& path, const fs::path& root);
};

void make_fifo(const fs::path& path, const fs::path&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }

void make_link_outside(const fs::path& path, const fs::path& root) {
    write_bytes(root / "elsewhere", {1, 2, 3});
    fs::create_symlink(root / "elsewhere", path);
}

}  // namespace

using PersistFileKinds = StoreFixture;

// Opening must come back with an error: a FIFO would otherwise block it (while it holds the
// store's lock) until some other process writes to it.
TEST_F(PersistFileKinds, StoreFilesThatAreNotRegularFilesAreRefusedWithoutBlocking) {
    const FileKindCase cases[] = {
        {"snapshot.automerge", make_fifo},       {"changes.log", make_fifo},
        {"metadata.json", make_fifo},            {"lock", make_fifo},
        {"snapshot.previous.automerge", make_fifo}, {"snapshot.automerge", make_link_outside},
        {"changes.log", make_link_outside},
    };
    for (const FileKindCase& c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove_all(m_data);
        {
            orvo_ui::persist::Store store = open_ok();
            put_item(store.document(), "k", 1);
            ASSERT_TRUE(store.compact());
        }
        // The previous generation is only read when the newest snapshot is unusable.
        if (std::string(c.file).find("previous") != std::string::npos) fs::remove(m_store_dir / "snapshot.automerge");
        fs::remove(m_store_dir / c.file);
        c.make(m_store_dir / c.file, m_root);

        auto opening = std::async(std::launch::async, [this] {
            auto store = orvo_ui::persist::open_migrating("workspace", m_legacy);
            return store ? std::string() : store.error();
        });
        if (opening.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // Let the blocked open go before failing.
            int fd = ::open((m_store_dir / c.file).c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            ADD_FAILURE() << "opening blocked on " << c.file;
            opening.wait();
            continue;
        }
        std::string error = opening.get();
        EXPECT_NE(error.find((m_store_dir / c.file).string()), std::string::npos) << error;
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(m_store_dir / c.file)) ||
                    fs::is_symlink(fs::symlink_status(m_store_dir / c.file)));
    }
}
