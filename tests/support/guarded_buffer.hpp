// Test input placed at the very end of readable memory, directly before an inaccessible page,
// so that any read past its end faults at once.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace mesk_test {

class guarded_buffer {
  public:
    explicit guarded_buffer(std::string_view bytes) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        // Rounds up to whole pages: with 4096-byte pages, 1 byte needs one page and 4097 need two.
        // Empty input needs none, so only the guard page is mapped.
        const std::size_t data_pages = (bytes.size() + page - 1) / page;
        mapping_length_ = (data_pages + 1) * page;
        void *mapping = mmap(nullptr, mapping_length_, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) throw std::runtime_error("mmap failed");
        mapping_ = static_cast<char *>(mapping);
        char *guard = mapping_ + data_pages * page;
        if (mprotect(guard, page, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
        // The bytes end exactly at the guard page: 10 bytes in a 4096-byte page start at offset
        // 4086. The start is therefore not aligned, and reads before it do not fault while they
        // stay in the page.
        data_ = guard - bytes.size();
        if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
        size_ = bytes.size();
    }
    // The destructor unmaps the pages, so a copy would unmap the same range twice.
    guarded_buffer(const guarded_buffer &) = delete;
    guarded_buffer &operator=(const guarded_buffer &) = delete;
    ~guarded_buffer() { munmap(mapping_, mapping_length_); }

    const char *data() const { return data_; }
    char *data() { return data_; }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {data_, size_}; }

  private:
    char *mapping_ = nullptr;
    std::size_t mapping_length_ = 0;
    char *data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace mesk_test
