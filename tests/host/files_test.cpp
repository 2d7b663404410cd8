// Handles: the read-only attribute, writes that set the end of a file or
// stop short on a full disk, device information and the console.
#include "host_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <termios.h>

namespace nocarrier::host::testing {
namespace {

class Files : public HostTest {};

TEST_F(Files, ReadOnlyFileRefusesWritingEvenForRoot) {
  write_file(at("ro.txt"), "keep");
  make_read_only(at("ro.txt"));
  Dos &dos = host_with();
  EXPECT_EQ(dos.open("RO.TXT", Access::Write).error, DosError::AccessDenied);
  EXPECT_EQ(dos.open("RO.TXT", Access::ReadWrite).error,
            DosError::AccessDenied);
  EXPECT_EQ(dos.create("RO.TXT").error, DosError::AccessDenied);
  EXPECT_EQ(dos.delete_file("RO.TXT").error, DosError::AccessDenied);
  EXPECT_EQ(dos.extended_error(), DosError::AccessDenied);
  EXPECT_EQ(read_through(dos, "RO.TXT").value, "keep");
  EXPECT_EQ(read_file(at("ro.txt")), "keep");
}

TEST_F(Files, DirectoryIsNoFile) {
  make_directories("dir");
  Dos &dos = host_with();
  for (Access access : {Access::Read, Access::Write, Access::ReadWrite}) {
    EXPECT_EQ(dos.open("DIR", access).error, DosError::AccessDenied);
  }
  EXPECT_EQ(dos.create("DIR").error, DosError::AccessDenied);
  EXPECT_EQ(dos.delete_file("DIR").error, DosError::AccessDenied);
  EXPECT_TRUE(std::filesystem::is_directory(at("dir")));
}

// A pipe or a device is no file, whatever the access, and opening one for
// reading does not wait for a writer. A create leaves a pipe in its place
// (a link to a device it replaces, as any link: below).
TEST_F(Files, OnlyARegularFileIsAFile) {
  ASSERT_EQ(mkfifo(at("pipe").c_str(), 0666), 0);
  std::filesystem::create_symlink("/dev/null", at("null"));
  Dos &dos = host_with();
  for (Access access : {Access::Read, Access::Write, Access::ReadWrite}) {
    EXPECT_EQ(dos.open("PIPE", access).error, DosError::AccessDenied);
  }
  EXPECT_EQ(dos.create("PIPE").error, DosError::AccessDenied);
  EXPECT_TRUE(std::filesystem::is_fifo(at("pipe")));
  for (Access access : {Access::Read, Access::ReadWrite}) {
    EXPECT_EQ(dos.open("NULL", access).error, DosError::AccessDenied);
  }
}

// Written only or created, a file is never reached through a link: the link
// is no file to write, and a create puts a new file in its place. Reading
// and Append follow it.
TEST_F(Files, WritingOnlyNeverFollowsALink) {
  write_file(at("target"), "keep");
  std::filesystem::create_symlink(at("target"), at("link"));
  Dos &dos = host_with();
  EXPECT_EQ(read_through(dos, "LINK").value, "keep");
  Outcome<Handle> both = dos.open("LINK", Access::ReadWrite);
  ASSERT_TRUE(both.ok());
  dos.close(both.value);
  EXPECT_EQ(dos.open("LINK", Access::Write).error, DosError::FileNotFound);
  Outcome<Handle> created = dos.create("LINK");
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(dos.write(created.value, bytes_of("new")).value, 3u);
  dos.close(created.value);
  EXPECT_FALSE(std::filesystem::is_symlink(at("link")));
  EXPECT_EQ(read_file(at("link")), "new");
  EXPECT_EQ(read_file(at("target")), "keep");
}

// The one file that may be a link, the shared ledger, is created through
// it: the link stays and its target is made, in a directory of its own. A
// target that another run made meanwhile is kept as it is, not emptied.
TEST_F(Files, CreateThatFollowsALinkMakesItsTargetAndEmptiesNone) {
  make_directories("shared");
  std::filesystem::create_symlink(at("shared/ledger"), at("link"));
  Dos &dos = host_with();
  Outcome<Handle> created = dos.create("LINK", LinkRule::Follow);
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(dos.write(created.value, bytes_of("first")).value, 5u);
  dos.close(created.value);
  EXPECT_TRUE(std::filesystem::is_symlink(at("link")));
  EXPECT_EQ(read_file(at("shared/ledger")), "first");
  Outcome<Handle> again = dos.create("LINK", LinkRule::Follow);
  ASSERT_TRUE(again.ok());
  dos.close(again.value);
  EXPECT_EQ(read_file(at("shared/ledger")), "first");
  // A link into a directory that is not there creates nothing.
  std::filesystem::create_symlink(at("nowhere/ledger"), at("astray"));
  EXPECT_FALSE(dos.create("ASTRAY", LinkRule::Follow).ok());
  EXPECT_FALSE(file_exists(at("nowhere")));
}

TEST_F(Files, DeleteRemovesTheFileFoundCaseInsensitively) {
  write_file(at("dropcr.per"), "report");
  Dos &dos = host_with();
  EXPECT_TRUE(dos.delete_file("D:\\DROPCR.PER").ok());
  EXPECT_FALSE(file_exists(at("dropcr.per")));
  EXPECT_EQ(dos.delete_file("D:\\DROPCR.PER").error, DosError::FileNotFound);
}

TEST_F(Files, ZeroByteWriteSetsTheEndOfTheFile) {
  Dos &dos = host_with();
  Outcome<Handle> handle = dos.create("Z.DAT");
  ASSERT_TRUE(handle.ok());
  EXPECT_EQ(dos.write(handle.value, bytes_of("hello world")).value, 11u);
  EXPECT_EQ(dos.seek(handle.value, 5, SeekOrigin::Start).value, 5u);
  Outcome<std::size_t> written = dos.write(handle.value, {});
  EXPECT_TRUE(written.ok());
  EXPECT_EQ(written.value, 0u);
  EXPECT_EQ(dos.seek(handle.value, 0, SeekOrigin::End).value, 5u);
  std::uint8_t byte;
  EXPECT_EQ(dos.read(handle.value, {&byte, 1}).value, 0u);
  EXPECT_TRUE(dos.close(handle.value).ok());
  EXPECT_EQ(read_file(at("z.dat")), "hello");
}

TEST_F(Files, BadHandlesAndPositions) {
  write_file(at("x.dat"), "x");
  Dos &dos = host_with();
  const Handle unused = 4000;
  std::uint8_t byte;
  EXPECT_EQ(dos.close(unused).error, DosError::InvalidHandle);
  EXPECT_EQ(dos.read(unused, {&byte, 1}).error, DosError::InvalidHandle);
  EXPECT_EQ(dos.write(unused, bytes_of("x")).error, DosError::InvalidHandle);
  EXPECT_EQ(dos.device_info(unused).error, DosError::InvalidHandle);
  EXPECT_EQ(dos.commit(unused).error, DosError::InvalidHandle);
  EXPECT_EQ(dos.extended_error(), DosError::InvalidHandle);
  Outcome<Handle> handle = dos.open("X.DAT", Access::Read);
  ASSERT_TRUE(handle.ok());
  EXPECT_EQ(dos.seek(handle.value, -1, SeekOrigin::Start).error,
            DosError::InvalidFunction);
  dos.close(handle.value);
}

// --- Reading ahead: the host reads more than DOS asks for, and nothing may
// see the difference.

// The bytes one read of up to `count` bytes gives.
std::string read_once(Dos &dos, Handle handle, std::size_t count) {
  std::string bytes(count, '\0');
  Outcome<std::size_t> got =
      dos.read(handle, {reinterpret_cast<std::uint8_t *>(bytes.data()), count});
  EXPECT_TRUE(got.ok());
  bytes.resize(got.ok() ? got.value : 0);
  return bytes;
}

// Bytes that tell where they stand: the digit of their position modulo 10.
std::string digits(std::size_t count) {
  std::string bytes;
  for (std::size_t at = 0; at < count; ++at)
    bytes += static_cast<char>('0' + at % 10);
  return bytes;
}

void append_file(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

TEST_F(Files, StartedProgramFindsTheDosPositionAndItsMovesAndWritesAreRead) {
  Dos &dos = host_with();
  const std::pair<const char *, std::function<bool()>> starts[] = {
      {"execute",
       [&] {
         return programs()
             .execute("D:\\CHILD.SH", std::string("\0\r", 2), long_wait)
             .ok();
       }},
      {"run_for_interpreter",
       [&] { return programs().run_for_interpreter(at("child.sh"), {}).ok(); }},
  };
  for (const auto &[how, start] : starts) {
    SCOPED_TRACE(how);
    write_file(at("data"), digits(2000));
    Outcome<Handle> handle = dos.open("DATA", Access::Read);
    ASSERT_TRUE(handle.ok());
    // Takes three bytes through the inherited handle, then writes over
    // bytes 12 to 14 of the file.
    write_script(at("child.sh"),
                 "dd bs=1 count=3 <&" + std::to_string(handle.value) + " >'" +
                     at("taken") + "' 2>/dev/null\n" + "printf XYZ | dd of='" +
                     at("data") + "' bs=1 seek=12 conv=notrunc 2>/dev/null\n");
    EXPECT_EQ(read_once(dos, handle.value, 5), "01234");
    EXPECT_TRUE(start());
    EXPECT_EQ(read_file(at("taken")), "567");
    EXPECT_EQ(read_once(dos, handle.value, 4), "8901");
    EXPECT_EQ(read_once(dos, handle.value, 4), "XYZ5");
    dos.close(handle.value);
  }
}

TEST_F(Files, SeekAfterReadingMovesFromTheDosPosition) {
  write_file(at("data"), digits(2000));
  Dos &dos = host_with();
  Outcome<Handle> handle = dos.open("DATA", Access::Read);
  ASSERT_TRUE(handle.ok());
  EXPECT_EQ(read_once(dos, handle.value, 5), "01234");
  EXPECT_EQ(dos.seek(handle.value, -1, SeekOrigin::Start).error,
            DosError::InvalidFunction);
  EXPECT_EQ(read_once(dos, handle.value, 2), "56"); // a refused move: no move
  EXPECT_EQ(dos.seek(handle.value, 3, SeekOrigin::Start).value, 3u);
  EXPECT_EQ(read_once(dos, handle.value, 3), "345");
  EXPECT_EQ(dos.seek(handle.value, -2, SeekOrigin::End).value, 1998u);
  EXPECT_EQ(read_once(dos, handle.value, 5), "89");
  EXPECT_EQ(read_once(dos, handle.value, 5), "");
  dos.close(handle.value);
}

TEST_F(Files, ReadFindsWhatTheFileGainedSinceTheLastRead) {
  write_file(at("data"), digits(1000));
  Dos &dos = host_with();
  Outcome<Handle> handle = dos.open("DATA", Access::Read);
  ASSERT_TRUE(handle.ok());
  EXPECT_EQ(read_once(dos, handle.value, 512), digits(512));
  append_file(at("data"), std::string(1000, 'g'));
  EXPECT_EQ(read_once(dos, handle.value, 512),
            digits(1000).substr(512) + std::string(24, 'g'));
  EXPECT_EQ(read_once(dos, handle.value, 2000), std::string(976, 'g'));
  EXPECT_EQ(read_once(dos, handle.value, 512), "");
  append_file(at("data"), "h");
  EXPECT_EQ(read_once(dos, handle.value, 512), "h");
  dos.close(handle.value);
}

TEST_F(Files, WriteOrCreateThroughAnotherHandleIsRead) {
  write_file(at("data"), digits(2000));
  Dos &dos = host_with();
  Outcome<Handle> reader = dos.open("DATA", Access::Read);
  Outcome<Handle> writer = dos.open("DATA", Access::Write);
  ASSERT_TRUE(reader.ok());
  ASSERT_TRUE(writer.ok());
  EXPECT_EQ(read_once(dos, reader.value, 5), "01234");
  EXPECT_EQ(dos.seek(writer.value, 5, SeekOrigin::Start).value, 5u);
  EXPECT_EQ(dos.write(writer.value, bytes_of("xyz")).value, 3u);
  EXPECT_EQ(read_once(dos, reader.value, 3), "xyz");
  Outcome<Handle> emptied = dos.create("DATA");
  ASSERT_TRUE(emptied.ok());
  EXPECT_EQ(read_once(dos, reader.value, 5), "");
  for (Handle handle : {reader.value, writer.value, emptied.value})
    dos.close(handle);
}

// A descriptor that shares the handle's position, as a command started with
// it may keep after the run has closed it, reads on from the DOS position.
TEST_F(Files, CloseLeavesTheDosPositionToADescriptorSharingIt) {
  write_file(at("data"), digits(2000));
  Dos &dos = host_with();
  Outcome<Handle> handle = dos.open("DATA", Access::Read);
  ASSERT_TRUE(handle.ok());
  EXPECT_EQ(read_once(dos, handle.value, 5), "01234");
  int kept = dup(handle.value);
  ASSERT_GE(kept, 0);
  EXPECT_TRUE(dos.close(handle.value).ok());
  char next[3] = {};
  EXPECT_EQ(read(kept, next, sizeof next), 3);
  EXPECT_EQ(std::string(next, sizeof next), "567");
  close(kept);
}

// A descriptor closed behind the host's back leaves nothing read ahead to
// the file opened next under its number.
TEST_F(Files, FileOpenedUnderTheNumberOfALostHandleReadsItsOwnBytes) {
  write_file(at("data"), digits(2000));
  write_file(at("other"), "other bytes");
  Dos &dos = host_with();
  Outcome<Handle> lost = dos.open("DATA", Access::Read);
  ASSERT_TRUE(lost.ok());
  EXPECT_EQ(read_once(dos, lost.value, 5), "01234");
  close(lost.value);
  Outcome<Handle> next = dos.open("OTHER", Access::Read);
  ASSERT_TRUE(next.ok());
  ASSERT_EQ(next.value, lost.value);
  EXPECT_EQ(read_once(dos, next.value, 512), "other bytes");
  dos.close(next.value);
}

// Memory of this process through /proc: a page whose end is followed by
// nothing readable, so that a read reaching past it fails.
TEST_F(Files, ReadErrorComesAtTheCallThatReachesIt) {
  auto *page = static_cast<std::uint8_t *>(
      mmap(reinterpret_cast<void *>(0x10000000), 4096, PROT_READ | PROT_WRITE,
           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0));
  if (page == MAP_FAILED)
    GTEST_SKIP() << "cannot map a page at 10000000h: " << std::strerror(errno);
  std::memset(page, 'M', 4096);
  Dos &dos = host_with();
  Outcome<Handle> memory = dos.open("C:\\PROC\\SELF\\MEM", Access::Read);
  ASSERT_TRUE(memory.ok());
  EXPECT_EQ(
      dos.seek(memory.value, 0x10000000 + 4096 - 600, SeekOrigin::Start).value,
      0x10000000u + 4096 - 600);
  EXPECT_EQ(read_once(dos, memory.value, 512), std::string(512, 'M'));
  EXPECT_EQ(read_once(dos, memory.value, 512), std::string(88, 'M'));
  std::uint8_t buffer[512];
  Outcome<std::size_t> past = dos.read(memory.value, buffer);
  EXPECT_EQ(past.error, DosError::Critical);
  EXPECT_EQ(past.critical.code, 0x0B); // read fault
  dos.close(memory.value);
  munmap(page, 4096);
}

#define MOUNT_OR_SKIP(disk)                                                    \
  if (!(disk).mounted()) {                                                     \
    GTEST_SKIP() << "cannot mount a tmpfs here (" << (disk).why()              \
                 << "); run as root to test a full or read-only disk";         \
  }

// A write that the disk cannot take whole stores none of its bytes, and
// says so without error: the file keeps its size, the bytes it would have
// written over and its position.
TEST_F(Files, FullDiskStoresNoneOfAWriteItCannotTakeWhole) {
  SmallDisk disk(at("full"), "size=64k");
  MOUNT_OR_SKIP(disk);
  Dos &dos = host_with();
  const std::string old = "OLD\r\n\x1A TAIL";
  const std::string big(256 * 1024, 'x');
  for (std::size_t start : {old.size(), std::size_t{5}}) {
    SCOPED_TRACE(start);
    write_file(at("full/ledger.lst"), old);
    Outcome<Handle> handle =
        dos.open("D:\\FULL\\LEDGER.LST", Access::ReadWrite);
    ASSERT_TRUE(handle.ok());
    dos.seek(handle.value, static_cast<std::int64_t>(start), SeekOrigin::Start);
    Outcome<std::size_t> written = dos.write(handle.value, bytes_of(big));
    EXPECT_TRUE(written.ok());
    EXPECT_EQ(written.value, 0u);
    EXPECT_EQ(read_file(at("full/ledger.lst")), old);
    // What fits goes where the write would have gone.
    EXPECT_EQ(dos.write(handle.value, bytes_of("NEW")).value, 3u);
    EXPECT_TRUE(dos.close(handle.value).ok());
    EXPECT_EQ(read_file(at("full/ledger.lst")),
              std::string(old).replace(start, 3, "NEW"));
  }
}

TEST_F(Files, NoRoomForANewEntryIsDirectoryFull) {
  SmallDisk disk(at("full"), "size=64k,nr_inodes=2");
  MOUNT_OR_SKIP(disk);
  Dos &dos = host_with();
  Outcome<Handle> first = dos.create("D:\\FULL\\ONE.DAT");
  ASSERT_TRUE(first.ok());
  dos.close(first.value);
  EXPECT_EQ(dos.create("D:\\FULL\\TWO.DAT").error, DosError::AccessDenied);
  EXPECT_EQ(dos.extended_error(), DosError::CannotMake);
  EXPECT_FALSE(file_exists(at("full/two.dat")));
}

TEST_F(Files, ReadOnlyFileSystemIsAWriteProtectedDisk) {
  SmallDisk disk(at("ro"), "size=64k", MS_RDONLY);
  MOUNT_OR_SKIP(disk);
  Dos &dos = host_with();
  Outcome<Handle> created = dos.create("D:\\RO\\NEW.DAT");
  EXPECT_EQ(created.error, DosError::Critical);
  EXPECT_EQ(created.critical.code, 0);
  EXPECT_EQ(created.critical.device, DeviceClass::Disk);
}

TEST_F(Files, DeviceInfoTellsFilesDevicesAndTerminals) {
  write_file(at("x.dat"), "");
  Dos &dos = host_with();
  Outcome<Handle> file = dos.open("X.DAT", Access::Read);
  // Opened past the host, which opens regular files only.
  int null = ::open("/dev/null", O_WRONLY);
  ASSERT_TRUE(file.ok());
  ASSERT_GE(null, 0);
  int master = -1, terminal = -1;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  struct Case {
    const char *what;
    Handle handle;
    DeviceInfo expected;
  };
  const Case cases[] = {
      {"file", file.value, {false, false, false}},
      {"/dev/null", static_cast<Handle>(null), {true, false, false}},
      {"terminal", static_cast<Handle>(terminal), {true, true, true}},
  };
  for (const Case &c : cases) {
    Outcome<DeviceInfo> info = dos.device_info(c.handle);
    ASSERT_TRUE(info.ok()) << c.what;
    EXPECT_EQ(info.value.character_device, c.expected.character_device)
        << c.what;
    EXPECT_EQ(info.value.console_input, c.expected.console_input) << c.what;
    EXPECT_EQ(info.value.console_output, c.expected.console_output) << c.what;
  }
  // A device has no end to set.
  EXPECT_TRUE(dos.write(static_cast<Handle>(null), {}).ok());
  dos.close(file.value);
  close(null);
  close(master);
  close(terminal);
}

// Puts another descriptor in place of a standard one for a while.
class Redirected {
public:
  Redirected(int standard, int replacement)
      : standard_(standard), saved_(dup(standard)) {
    dup2(replacement, standard);
  }
  ~Redirected() {
    dup2(saved_, standard_);
    close(saved_);
  }
  Redirected(const Redirected &) = delete;
  Redirected &operator=(const Redirected &) = delete;

private:
  int standard_;
  int saved_;
};

TEST_F(Files, ConsoleWriteReachesStandardOutputAtOnce) {
  Dos &dos = host_with();
  int out = ::open(at("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(out, 0);
  {
    Redirected stdout_to_file(STDOUT_FILENO, out);
    dos.console_write("\r\nFile not found\r\n");
    EXPECT_EQ(read_file(at("out")), "\r\nFile not found\r\n");
  }
  close(out);
}

// The key prompt's read and flush: one key, the rest of it discarded.
TEST_F(Files, ReadKeyTakesOneKeyFlushDiscardsTheRestTerminalRestored) {
  Dos &dos = host_with();
  int master = -1, terminal = -1;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  termios before{};
  tcgetattr(terminal, &before);
  // An arrow key sends several bytes; the line end lets the terminal report
  // them as waiting before the key is read.
  ASSERT_EQ(write(master, "\x1b[A\n", 4), 4);
  pollfd waiting{terminal, POLLIN, 0};
  ASSERT_EQ(poll(&waiting, 1, 5000), 1);
  {
    Redirected stdin_from_terminal(STDIN_FILENO, terminal);
    alarm(10); // a read that waits for more would end the test here
    dos.read_key();
    alarm(0);
    dos.flush_keyboard();
  }
  termios after{};
  tcgetattr(terminal, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  fcntl(terminal, F_SETFL, O_NONBLOCK);
  char rest[8];
  EXPECT_EQ(read(terminal, rest, sizeof rest), -1) << "input left behind";
  close(master);
  close(terminal);
}

TEST_F(Files, KeyboardThatIsNoTerminalIsNotRead) {
  Dos &dos = host_with();
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  ASSERT_EQ(write(pipe_ends[1], "k", 1), 1);
  {
    Redirected stdin_from_pipe(STDIN_FILENO, pipe_ends[0]);
    alarm(10);
    dos.flush_keyboard();
    dos.read_key();
    alarm(0);
    dos.flush_keyboard();
  }
  char key = 0;
  EXPECT_EQ(read(pipe_ends[0], &key, 1), 1);
  EXPECT_EQ(key, 'k');
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

} // namespace
} // namespace nocarrier::host::testing
