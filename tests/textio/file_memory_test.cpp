// 7 "Out of memory" when there is no memory for the record of an open file.
// This executable replaces the global allocation functions, so that one
// allocation can be made to fail; it holds no other test.
#include "text_file_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

namespace {

// When not 0: the next allocation of at least this many bytes fails.
std::size_t fail_from = 0;

void *allocate(std::size_t size) {
  if (fail_from != 0 && size >= fail_from) {
    fail_from = 0;
    throw std::bad_alloc();
  }
  if (void *memory = std::malloc(size == 0 ? 1 : size))
    return memory;
  throw std::bad_alloc();
}

void *allocate_or_null(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

} // namespace

void *operator new(std::size_t size) {
  return allocate(size);
}
void *operator new[](std::size_t size) {
  return allocate(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  return allocate_or_null(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
  return allocate_or_null(size);
}
void operator delete(void *memory) noexcept {
  std::free(memory);
}
void operator delete[](void *memory) noexcept {
  std::free(memory);
}
void operator delete(void *memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void *memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete(void *memory, const std::nothrow_t &) noexcept {
  std::free(memory);
}
void operator delete[](void *memory, const std::nothrow_t &) noexcept {
  std::free(memory);
}

namespace nocarrier::testing {
namespace {

using host::Access;
using host::Handle;

class FileMemory : public TextFileRun {};

TEST_F(FileMemory, NoRoomForTheRecordOfAnOpenFile) {
  write_file(dir / "a.txt", "A\r\n");
  std::vector<Handle> granted;
  std::vector<Handle> closed;
  // Once DOS has granted the open, the record is what the open allocates
  // next: the path and everything else smaller than a record are made
  // before.
  dos.on_open = [&](std::string_view path, Access access) {
    auto answer = host::system_dos().open(path, access);
    if (answer.ok()) {
      granted.push_back(answer.value);
      fail_from = sizeof(OpenFile);
    }
    return answer;
  };
  dos.on_close = [&](Handle handle) {
    closed.push_back(handle);
    return host::system_dos().close(handle);
  };
  for (OpenMode mode : {OpenMode::Input, OpenMode::Append, OpenMode::Output}) {
    SCOPED_TRACE(static_cast<int>(mode));
    granted.clear();
    closed.clear();
    EXPECT_EQ(failure_of([&] { open_text_file(mode, 1, "A.TXT"); }),
              "Out of memory");
    EXPECT_EQ(fail_from, 0u) << "the record was not what ran out";
    EXPECT_EQ(closed, granted);
    EXPECT_EQ(next_free_file_number(), 1);
  }
  EXPECT_EQ(file("a.txt"), "A\r\n");
}

} // namespace
} // namespace nocarrier::testing
