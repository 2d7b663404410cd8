// Text record files: the bytes written, how lines and records read back, what
// each open mode leaves in a file, and the failure each file problem raises.
#include "open_error_cases.h"
#include "text_file_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace nocarrier::testing {
namespace {

// Access, DosError, Handle, Outcome, the open modes and the open table.
using namespace open_errors;

constexpr auto EndOfLine = Separator::EndOfLine;
constexpr auto NextZone = Separator::NextZone;
constexpr auto NoSeparator = Separator::NoSeparator;

host::Dos &real_dos() {
  // Hooks hand on to this what they do not script, so that the rest of a call behaves as on the
  // host.
  return host::system_dos();
}

std::string blanks(std::size_t count) {
  return std::string(count, ' ');
}

// A case's name as the name of its test.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case> &info) {
  // googletest takes only letters, digits and underscores in such a name, and no name twice. The
  // cases that are run in a loop are not bound by this and have names with blanks.
  return info.param.name;
}

class TextFiles : public TextFileRun {};

// --- Writing ---------------------------------------------------------------

struct WriteCase {
  const char *name;
  std::function<void()> steps; // on file 1, open for Output
  std::string bytes;
};

TEST_F(TextFiles, WritesTextsZonesAndIntegersByteForByte) {
  const std::string text_300(300, 'A');
  // A zone is 14 columns wide, and NextZone fills up with blanks to the next multiple of 14, so 8
  // bytes get 6 blanks and 14 bytes get a whole zone more. For 300 bytes the column is 300 - 256 =
  // 44, which is 2 past a zone, hence 12 blanks and not the 8 that 300 itself would give. An
  // integer has a blank or a minus sign before it and a blank after it.
  const WriteCase cases[] = {
      {"zone after a name, then a line end",
       [] {
         write_text(1, "JOHN DOE", NextZone);
         write_text(1, "x", EndOfLine);
       },
       "JOHN DOE" + blanks(6) + "x\r\n"},
      {"empty text at column 0 fills a whole zone",
       [] { write_text(1, "", NextZone); }, blanks(14)},
      {"14 bytes fill the first zone",
       [] { write_text(1, "ABCDEFGHIJKLMN", NextZone); },
       "ABCDEFGHIJKLMN" + blanks(14)},
      {"13 bytes leave one blank",
       [] { write_text(1, "ABCDEFGHIJKLM", NextZone); }, "ABCDEFGHIJKLM "},
      {"the column counts modulo 256 and never breaks the line",
       [&] { write_text(1, text_300, NextZone); }, text_300 + blanks(12)},
      {"control bytes do not move the column and are written unchanged",
       [] { write_text(1, std::string("\t\x01\x1A\0AB", 6), NextZone); },
       std::string("\t\x01\x1A\0AB", 6) + blanks(12)},
      {"an LF does not reset the column",
       [] { write_text(1, "ABC\n", NextZone); }, "ABC\n" + blanks(11)},
      {"a CR resets the column", [] { write_text(1, "ABCDE\rXY", NextZone); },
       "ABCDE\rXY" + blanks(12)},
      {"a line end leaves column 0",
       [] {
         // The line end puts the column back to 0, so the empty text that follows fills a full
         // zone of 14.
         write_text(1, "AB", EndOfLine);
         write_text(1, "", NextZone);
       },
       "AB\r\n" + blanks(14)},
      {"bytes from 0x80 up count as columns",
       [] { write_text(1, "\x80\xFF", NextZone); }, "\x80\xFF" + blanks(12)},
      {"integer between texts",
       [] {
         // The text already ends in a blank and the integer brings its own on both sides, hence
         // the two blanks before and after the 3.
         write_text(1, "has been warned ", NoSeparator);
         write_integer(1, 3, NoSeparator);
         write_text(1, " times.", EndOfLine);
       },
       "has been warned  3  times.\r\n"},
      {"zero", [] { write_integer(1, 0, NoSeparator); }, " 0 "},
      {"negative", [] { write_integer(1, -5, NoSeparator); }, "-5 "},
      {"smallest", [] { write_integer(1, -32768, NoSeparator); }, "-32768 "},
      {"largest", [] { write_integer(1, 32767, NoSeparator); }, " 32767 "},
      {"integer with a zone", [] { write_integer(1, 3, NextZone); },
       " 3 " + blanks(11)},
      {"integer with a line end", [] { write_integer(1, 3, EndOfLine); },
       " 3 \r\n"},
  };
  for (const WriteCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Output replaces what the case before left, so the cases can share one file.
    open_text_file(Output, 1, "OUT.TXT");
    c.steps();
    // These texts are shorter than the buffer and reach the file only at the close.
    close_text_file({1});
    // Created as OUT.TXT, the file has its name in lower case on the host.
    EXPECT_EQ(file("out.txt"), c.bytes);
  }
}

// --- Reading ---------------------------------------------------------------

enum class Read { Line, Record, EndTest };

struct Step {
  Read op;
  std::string result; // the text read, the end test's value, or the failure
  // True: result is the text of the failure. It ends the run, so a step that fails is the last of
  // its case.
  bool fails = false;
};

Step line(std::string text) {
  return {Read::Line, std::move(text)};
}
// What read_record gives for a line too long for a text.
const std::string no_value = "(no value)";
Step record(std::string text) {
  return {Read::Record, std::move(text)};
}
Step end_test(int value) {
  // The end test gives -1 at the end of the data and 0 before it; as text it can be compared like
  // the lines.
  return {Read::EndTest, std::to_string(value)};
}
Step fails(Read op, std::string failure) {
  return {op, std::move(failure), true};
}

struct ReadCase {
  const char *name;
  std::string bytes;
  std::vector<Step> steps; // on file 1, open for Input
};

// googletest finds this function by the type of its argument and names the case with it in
// messages; without it the bytes of the struct would be dumped.
void PrintTo(const ReadCase &c, std::ostream *out) {
  *out << c.name;
}

std::string perform(Read op) {
  switch (op) {
  case Read::Line:
    return read_line(1);
  case Read::Record: {
    std::string room;
    // read_record works with room, which ends with this block, so the record is copied into a
    // string before it is returned.
    return std::string(read_record(1, room).value_or(no_value));
  }
  case Read::EndTest:
    // The end test is done after the switch, which also gives the function a return value on every
    // path.
    break;
  }
  return std::to_string(at_end_of_file(1));
}

const std::string past_end = "Input past end of file";
const std::string too_long = "Illegal function call";

// Each case runs four times: by lines and by records, and each of these with the buffer empty or
// already filled at the first read. A rule of the line reader that is changed must be changed on
// all four paths.
class Reading : public TextFileRun,
                public ::testing::WithParamInterface<ReadCase> {
protected:
  // The case's steps on its bytes, after an end test when asked: that fills
  // the buffer first, so that even the first line whole in it is taken in
  // one go.
  void read_case(bool end_test_first, const std::vector<Step> &steps) {
    const ReadCase &c = GetParam();
    write_file(dir / "in.txt", c.bytes);
    open_text_file(Input, 1, "IN.TXT");
    if (end_test_first)
      at_end_of_file(1);
    for (const Step &step : steps) {
      if (step.fails) {
        // The failure has ended the run, so nothing after it can be performed.
        EXPECT_EQ(failure_of([&] { perform(step.op); }), step.result);
        return;
      }
      EXPECT_EQ(perform(step.op), step.result);
    }
  }

  // The case's steps with each line read as a record, which reads the same
  // except that a line too long for a text gives no value instead of
  // failing; the steps after that are left out.
  static std::vector<Step> as_records(const std::vector<Step> &steps) {
    std::vector<Step> records;
    for (const Step &step : steps) {
      // End tests do not depend on how the lines are read and are taken over unchanged.
      if (step.op != Read::Line) {
        records.push_back(step);
      } else if (step.fails && step.result == too_long) {
        // The one difference: where read_line fails, read_record gives no value and the run goes
        // on. LineTooLong thus becomes a single step that expects "(no value)".
        records.push_back(record(no_value));
        break;
      } else {
        // A failure for another reason, such as reading past the end, stays a failure for records
        // too.
        records.push_back({Read::Record, step.result, step.fails});
      }
    }
    return records;
  }
};

TEST_P(Reading, GivesLinesAndTheEnd) {
  read_case(false, GetParam().steps);
}

TEST_P(Reading, GivesTheSameAfterAnEndTestFilledTheBuffer) {
  read_case(true, GetParam().steps);
}

TEST_P(Reading, GivesLinesAsRecords) {
  read_case(false, as_records(GetParam().steps));
}

TEST_P(Reading, GivesLinesAsRecordsAfterAnEndTest) {
  read_case(true, as_records(GetParam().steps));
}

// A CR ends the line and takes an LF after it along. An LF without a CR before it is data, and so
// is a CR directly after such an LF: "A\n\rB" is one line. NUL bytes are dropped, but one between
// the LF and the CR still parts them, so "A\n\0\rB" is two lines. The first Ctrl-Z ends the data.
// A line may have 32766 bytes, NULs not counted. In the cases for the 512-byte buffer, 511 bytes
// of text put a CR in the last place and its LF into the next fill.
const ReadCase read_cases[] = {
    {"LineKeepsItsBlanks", "   JOHN DOE   \r\n", {line("   JOHN DOE   ")}},
    {"EmptyLine", "\r\n", {line(""), end_test(-1)}},
    {"EmptyFileHasNoLine", "", {fails(Read::Line, past_end)}},
    {"CrAloneEndsLine", "A\rB\r\n", {line("A"), line("B"), end_test(-1)}},
    {"LineFeedAtTheEndStaysInLine", "ABC\n", {line("ABC\n"), end_test(-1)}},
    {"CrAfterLineFeedStaysInLine",
     "A\n\rB\r\n",
     {line("A\n\rB"), end_test(-1)}},
    {"LastLineWithoutLineEnd",
     "ABC",
     {line("ABC"), end_test(-1), fails(Read::Line, past_end)}},
    {"CrAtTheEndOfData", "A\r", {line("A"), end_test(-1)}},
    {"CtrlZEndsTheData",
     "X\r\n\x1AY\r\n",
     {line("X"), end_test(-1), fails(Read::Line, past_end)}},
    {"CtrlZCutsALine",
     "AB\x1A"
     "CD\r\n",
     {line("AB"), end_test(-1)}},
    {"LinesWrittenOverCtrlZ",
     "A\r\nB\r\n\x1A\x1A",
     {line("A"), line("B"), end_test(-1)}},
    {"EmptyFileEndsAtOnce", "", {end_test(-1), fails(Read::Line, past_end)}},
    {"EndTestConsumesNothing", "AB", {end_test(0), end_test(0), line("AB")}},
    {"NulBytesAreDropped",
     std::string("A\0B\r\n\0C\0,D\r\n\"E\0F\"", 17),
     {line("AB"), line("C,D"), line("\"EF\""), end_test(-1)}},
    {"NulAfterLineFeedLetsTheCrEndTheLine",
     std::string("A\n\0\rB\r\n", 7),
     {line("A\n"), line("B"), end_test(-1)}},
    {"LineLongerThanAPiece",
     std::string(300, 'L') + "\r\nM",
     {line(std::string(300, 'L')), line("M")}},
    {"LongestLine",
     std::string(32766, 'L') + "\r\n",
     {line(std::string(32766, 'L')), end_test(-1)}},
    {"LineTooLong", std::string(32767, 'L'), {fails(Read::Line, too_long)}},
    {"RecordTooLongIsReadToItsEnd",
     std::string(40000, 'L') + "\n\rM\r\nN",
     {record(no_value), record("N"), end_test(-1)}},
    {"RecordTooLongUpToCtrlZ",
     std::string(32767, 'L') + "\x1A" + "M\r\n",
     {record(no_value), end_test(-1)}},
    {"NulBytesDoNotMakeARecordTooLong",
     std::string(32766, 'L') + std::string("\0\r\n", 3),
     {record(std::string(32766, 'L')), end_test(-1)}},
    // The bytes that matter on either side of the end of a 512-byte buffer.
    {"LineEndAcrossBuffers",
     std::string(511, 'A') + "\r\nB\r\n",
     {line(std::string(511, 'A')), line("B"), end_test(-1)}},
    {"CrAfterLineFeedAcrossBuffers",
     std::string(511, 'A') + "\n\rB\r\n",
     {line(std::string(511, 'A') + "\n\rB"), end_test(-1)}},
    {"NulAcrossBuffers",
     std::string(511, 'N') + std::string("\0M,\0O\r\n", 7),
     {line(std::string(511, 'N') + "M,O"), end_test(-1)}},
    {"CtrlZAtTheStartOfABuffer",
     std::string(512, 'Z') + "\x1AY",
     {line(std::string(512, 'Z')), end_test(-1)}},
};

// The name of a case becomes part of the name of each of the four tests, so a single case can be
// picked with a filter.
INSTANTIATE_TEST_SUITE_P(TextFiles, Reading, ::testing::ValuesIn(read_cases),
                         case_name<ReadCase>);

// --- Open modes ------------------------------------------------------------

struct ModeCase {
  const char *name;
  OpenMode mode;
  // An empty string is not the same as none: it makes a file of no bytes.
  std::optional<std::string> before; // none: the file is missing
  std::function<void()> steps;       // on file 1, open in the mode
  std::string after;
};

TEST_F(TextFiles, EachModeLeavesTheBytesItShould) {
  const std::string b127(127, 'B');
  // Append begins on the first Ctrl-Z near the end and writes over it. With five of them, "B" and
  // its CR LF cover three and two stay. The Ctrl-Z at offset 1 of 129 bytes is the farthest one
  // found: the line end owed to "A" and the record "C" take 5 bytes, the Ctrl-Z and four of the
  // Bs, so 123 Bs stay. One farther back is kept as data. An append that writes nothing changes
  // nothing, so the line end is owed only when a record comes.
  const ModeCase cases[] = {
      {"append over a Ctrl-Z", Append, "A\r\n\x1A",
       [] { write_text(1, "B", EndOfLine); }, "A\r\nB\r\n"},
      {"append over the first of several Ctrl-Z", Append,
       "A\r\n\x1A\x1A\x1A\x1A\x1A", [] { write_text(1, "B", EndOfLine); },
       "A\r\nB\r\n\x1A\x1A"},
      {"append starts at column 0", Append, "JOHN\r\n",
       [] { write_text(1, "", NextZone); }, "JOHN\r\n" + blanks(14)},
      {"a Ctrl-Z 128 bytes before the end is found", Append, "A\x1A" + b127,
       [] { write_text(1, "C", EndOfLine); }, "A\r\nC\r\n" + b127.substr(4)},
      {"a Ctrl-Z 129 bytes before the end is not looked for", Append,
       "A\x1A" + b127 + "\r\n", [] { write_text(1, "C", EndOfLine); },
       "A\x1A" + b127 + "\r\nC\r\n"},
      {"append creates a missing file", Append, std::nullopt,
       [] { write_text(1, "B", EndOfLine); }, "B\r\n"},
      {"append opened and closed leaves the file", Append, "A\r\n\x1A", [] {},
       "A\r\n\x1A"},
      {"append opened and closed owes no line end", Append, "JOHN", [] {},
       "JOHN"},
      {"append opened and closed creates an empty file", Append, std::nullopt,
       [] {}, ""},
      {"output closed with nothing written empties the file", Output, "OLD\r\n",
       [] {}, ""},
      {"output replaces a longer file", Output, "0123456789\r\n",
       [] { write_text(1, "AB", EndOfLine); }, "AB\r\n"},
      {"output creates a missing file", Output, std::nullopt,
       [] { write_text(1, "A", EndOfLine); }, "A\r\n"},
  };
  for (const ModeCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away the file of the case before; otherwise "none" would find that one instead of a
    // missing file.
    std::filesystem::remove(dir / "f.txt");
    if (c.before)
      write_file(dir / "f.txt", *c.before);
    open_text_file(c.mode, 1, "F.TXT");
    c.steps();
    close_text_file({1});
    EXPECT_EQ(file("f.txt"), c.after);
  }
}

// No record is glued to a last line without line end (a hand edit): the
// append puts bytes before it that end the line as the line readers read
// it, so that the record is a line of its own; data that ends a line stays
// as it is.
TEST_F(TextFiles, AppendEndsALastLineThatHasNoLineEnd) {
  // 300 bytes of line ends, more than the 128 in which a Ctrl-Z is looked for; nothing may be
  // added after them.
  std::string empty_lines;
  for (int line = 0; line < 150; ++line)
    empty_lines += "\r\n";
  const struct {
    const char *name;
    std::string before;
    std::string after;
  } cases[] = {
      {"CR LF", "A\r\n", "A\r\nNEW\r\n"},
      {"empty lines", "A" + empty_lines, "A" + empty_lines + "NEW\r\n"},
      {"no line end", "A", "A\r\nNEW\r\n"},
      {"a lone CR, which ends the line", "A\r", "A\rNEW\r\n"},
      {"a lone LF, after which a CR is data", "A\n", "A\n \r\nNEW\r\n"},
      {"a CR after an LF of its line, which is data", "A\n\r",
       "A\n\r\r\nNEW\r\n"},
      {"a CR LF after an LF of its line", "A\n\r\n", "A\n\r\n \r\nNEW\r\n"},
      {"a NUL after an LF", std::string("A\n\0", 3),
       std::string("A\n\0\r\nNEW\r\n", 10)},
      {"no line end before a Ctrl-Z", "A\x1AZ", "A\r\nNEW\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "f.txt", c.before);
    open_text_file(Append, 1, "F.TXT");
    write_text(1, "NEW", EndOfLine);
    close_text_file({1});
    EXPECT_EQ(file("f.txt"), c.after);
    open_text_file(Input, 1, "F.TXT");
    // Keeps the line read last. Had the record been glued to the line before it, more than NEW
    // would be in here.
    std::string last;
    while (at_end_of_file(1) == 0)
      last = read_line(1);
    // Frees number 1, which the next case opens again.
    close_text_file({1});
    EXPECT_EQ(last, "NEW");
  }
}

// Files past 2 and 4 GiB, sparse so that they cost no disk: an Append
// starts at the real end, or on a Ctrl-Z just before it, and never at a
// position that wrapped round to one near the start.
TEST_F(TextFiles, AppendPastFourGibibytesGoesToTheEnd) {
  const struct {
    const char *name;
    // 64 bits wide, as the sizes past 4 GiB do not fit into 32.
    std::uint64_t size;
    bool ctrl_z; // 10 bytes before the end
  } cases[] = {
      {"just over 2 GiB", (std::uint64_t{1} << 31) + 100, false},
      {"just over 4 GiB", (std::uint64_t{1} << 32) + 100, false},
      {"a Ctrl-Z just before the end past 4 GiB",
       (std::uint64_t{1} << 32) + 100, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "big.lst", "OLD\r\n");
    // Grows the file without writing to it; what is added reads as NUL bytes.
    std::filesystem::resize_file(dir / "big.lst", c.size);
    // Where the record has to begin: on the Ctrl-Z, 10 bytes before the end, or at the end itself.
    std::uint64_t at = c.ctrl_z ? c.size - 10 : c.size;
    std::fstream big(dir / "big.lst",
                     std::ios::in | std::ios::out | std::ios::binary);
    // The NUL bytes end in a line end, which the record needs none before.
    big.seekp(static_cast<std::streamoff>(at - 2));
    // Written from two bytes before that place, so the CR LF ends right at it and the Ctrl-Z, if
    // there is one, lies exactly on it.
    big.write(c.ctrl_z ? "\r\n\x1A" : "\r\n", c.ctrl_z ? 3 : 2);
    // The append reads the file through a handle of its own and would not see bytes still held in
    // this stream.
    big.flush();
    open_text_file(Append, 1, "BIG.LST");
    write_text(1, "NEW", EndOfLine);
    close_text_file({1});
    // Written over the Ctrl-Z, the bytes after the record stay.
    EXPECT_EQ(std::filesystem::file_size(dir / "big.lst"),
              std::max(at + 5, c.size));
    // Filled with question marks, so that a read that brings nothing shows up as a difference.
    std::string start(5, '?'), end(5, '?');
    big.seekg(0);
    big.read(start.data(), 5);
    big.seekg(static_cast<std::streamoff>(at));
    big.read(end.data(), 5);
    EXPECT_EQ(start, "OLD\r\n");
    // A size of 4 GiB and 100 bytes cut to 32 bits would be 100. The record would then lie near
    // the start and be missing here.
    EXPECT_EQ(end, "NEW\r\n");
    big.close();
    // The cases share the name, and the next one starts from a new file.
    std::filesystem::remove(dir / "big.lst");
  }
}

// Opening for Output does not cut the file yet. That is done with the first write-out, so a run
// that is stopped earlier leaves the old content in place.
TEST_F(TextFiles, OutputKeepsTheOldContentUntilTheFirstWriteOut) {
  write_file(dir / "out.txt", "OLD CONTENT\r\n");
  open_text_file(Output, 1, "OUT.TXT");
  EXPECT_EQ(file("out.txt"), "OLD CONTENT\r\n");
  // One byte short of the 512 the buffer holds, so nothing goes out.
  write_text(1, std::string(511, 'x'), NoSeparator);
  EXPECT_EQ(file("out.txt"), "OLD CONTENT\r\n");
  write_text(1, "y", NoSeparator); // the buffer is full
  EXPECT_EQ(file("out.txt"), std::string(511, 'x') + "y");
  // These three bytes begin a new buffer and wait there until the close.
  write_text(1, "z", EndOfLine);
  EXPECT_EQ(file("out.txt"), std::string(511, 'x') + "y");
  close_text_file({1});
  EXPECT_EQ(file("out.txt"), std::string(511, 'x') + "yz\r\n");
}

// What the host could not hold against other runs, for its file system
// takes no locks, is told where the sysop looks, each name once as the
// host gives it: in the system log (and on standard error), never on the
// console. The file is written as ever.
TEST_F(TextFiles, FileThatCannotBeHeldIsToldOfInTheSystemLog) {
  // The answers in order: the first time one name, after that none.
  std::vector<std::vector<std::string>> unheld = {{"/srv/bbs/"}, {}};
  dos.on_unheld_files = [&] {
    std::vector<std::string> names = unheld.front();
    // The last answer is never taken out, so front() always has an element and the later questions
    // all get the empty list.
    if (unheld.size() > 1)
      unheld.erase(unheld.begin());
    return names;
  };
  // Two opens, of which only the first has something to tell: one log line in all. The second mode
  // is Output, so the file ends up with one record and not two.
  for (OpenMode mode : {Append, Output}) {
    open_text_file(mode, 1, "A.TXT");
    write_text(1, "A", EndOfLine);
    close_text_file({1});
  }
  ASSERT_EQ(dos.system_log_lines.size(), 1u);
  EXPECT_TRUE(dos.system_log_lines[0].ends_with(
      ": /srv/bbs/: its file system takes no locks, so runs on other nodes "
      "are not kept off it: nodes that log on at once can lose records "
      "there"))
      << dos.system_log_lines[0];
  EXPECT_EQ(dos.console, "");
  EXPECT_EQ(file("a.txt"), "A\r\n");
}

TEST_F(TextFiles, InputTwiceReadsTheFileTwice) {
  write_file(dir / "a.txt", "A\r\nB\r\n");
  // Two opens for Input are the one pair that may share a file. Reading in turns shows that each
  // number has its own position and buffer.
  open_text_file(Input, 1, "A.TXT");
  open_text_file(Input, 2, ".\\a.txt");
  EXPECT_EQ(read_line(1), "A");
  EXPECT_EQ(read_line(2), "A");
  EXPECT_EQ(read_line(1), "B");
  close_text_file({1, 2});
}

TEST_F(TextFiles, TwelveLettersNameTheEightDotThreeFile) {
  write_file(dir / "abcdefgh.ijk", "ONE\r\n");
  // With no dot in the name, the first 8 letters become the name, the next 3 the extension, and
  // the twelfth is dropped.
  open_text_file(Input, 1, "ABCDEFGHIJKL");
  EXPECT_EQ(read_line(1), "ONE");
  open_text_file(Output, 2, "MNOPQRSTUVWX");
  write_text(2, "TWO", EndOfLine);
  close_text_file({1, 2});
  EXPECT_EQ(file("mnopqrst.uvw"), "TWO\r\n");
}

TEST_F(TextFiles, FileNumbersAreTheLowestFreeOnes) {
  EXPECT_EQ(next_free_file_number(), 1);
  EXPECT_EQ(next_free_file_number(), 1); // asking reserves nothing
  open_text_file(Output, 1, "A.TXT");
  EXPECT_EQ(next_free_file_number(), 2);
  // Leaves a gap at 2, which is given out before 4 is.
  open_text_file(Output, 3, "C.TXT");
  EXPECT_EQ(next_free_file_number(), 2);
  open_text_file(Output, 2, "B.TXT");
  EXPECT_EQ(next_free_file_number(), 4);
  close_text_file({1, 7}); // 7 is not open: skipped
  EXPECT_EQ(next_free_file_number(), 1);
  close_text_file({2, 3});
  // Closing 3 a second time does nothing, like closing a number that was never open.
  close_text_file({3});
  EXPECT_EQ(next_free_file_number(), 1);
  EXPECT_EQ(dos.console, "");
}

TEST_F(TextFiles, ClosingAllAndTheEndOfTheRunWriteOutEveryBuffer) {
  open_text_file(Output, 1, "A.TXT");
  open_text_file(Append, 2, "B.TXT");
  write_text(1, "ONE", EndOfLine);
  write_text(2, "TWO", EndOfLine);
  // Both records are still in their buffers here and must be written out by the call.
  close_all_files();
  EXPECT_EQ(next_free_file_number(), 1);
  EXPECT_EQ(file("a.txt"), "ONE\r\n");
  EXPECT_EQ(file("b.txt"), "TWO\r\n");

  open_text_file(Append, 1, "A.TXT");
  write_text(1, "THREE", EndOfLine);
  // Nobody closes file 1 before this, so its record reaches the file through the end of the run.
  EXPECT_THROW(end_program(), RunEnded);
  EXPECT_EQ(file("a.txt"), "ONE\r\nTHREE\r\n");
  EXPECT_EQ(dos.console, "");
}

// --- Failures of the operations --------------------------------------------

struct FailureCase {
  const char *name;
  std::function<void()> steps; // A.TXT holds one line
  std::string failure;
};

void PrintTo(const FailureCase &c, std::ostream *out) {
  *out << c.name;
}

class Failures : public TextFileRun,
                 public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, EndTheRun) {
  // Gives the cases for Input something to open; those that name B.TXT or MISSING.TXT find no such
  // file.
  write_file(dir / "a.txt", "A\r\n");
  EXPECT_EQ(failure_of(GetParam().steps), GetParam().failure);
}

const std::string bad_number = "Bad file name or number";
const std::string bad_name = "Bad file name";
const std::string already_open = "File already open";
const std::string bad_mode = "Bad file mode";

// Where two things are wrong, the order of the checks decides: a number above 255 comes first,
// then a bad name or a wildcard, then number 0 or a number in use. So "A[B.TXT" gives "Bad file
// name or number" with 256 and "Bad file name" with 0. A file counts as open already by what the
// name leads to, so .\a.txt meets A.TXT, unless both opens are for Input.
const FailureCase failure_cases[] = {
    {"OpenNumberZero", [] { open_text_file(Output, 0, "B.TXT"); }, bad_number},
    {"OpenNumber256", [] { open_text_file(Output, 256, "B.TXT"); }, bad_number},
    {"OpenEmptyName", [] { open_text_file(Output, 1, ""); }, bad_number},
    {"Number256BeforeBadName", [] { open_text_file(Output, 256, "A[B.TXT"); },
     bad_number},
    {"BadNameBeforeNumberZero", [] { open_text_file(Output, 0, "A[B.TXT"); },
     bad_name},
    {"WildcardBeforeNumberZero", [] { open_text_file(Output, 0, "*.TXT"); },
     bad_name},
    {"Star", [] { open_text_file(Input, 1, "A*.TXT"); }, bad_name},
    {"QuestionMark", [] { open_text_file(Input, 1, "A.TX?"); }, bad_name},
    {"WildcardBeforeNumberInUse",
     [] {
       open_text_file(Input, 1, "A.TXT");
       open_text_file(Input, 1, "?.TXT");
     },
     bad_name},
    {"NumberInUse",
     [] {
       open_text_file(Output, 1, "B.TXT");
       open_text_file(Output, 1, "C.TXT");
     },
     already_open},
    {"InputWhileOpenForOutput",
     [] {
       // The second open has a free number and a name in other letters; it fails because of the
       // file.
       open_text_file(Output, 1, "A.TXT");
       open_text_file(Input, 2, "a.txt");
     },
     already_open},
    {"OutputWhileOpenForInput",
     [] {
       open_text_file(Input, 1, "A.TXT");
       open_text_file(Output, 2, "A.TXT");
     },
     already_open},
    {"AppendWhileOpenForAppend",
     [] {
       open_text_file(Append, 1, "A.TXT");
       open_text_file(Append, 2, ".\\a.txt");
     },
     already_open},
    {"ReadLineNotOpen", [] { read_line(1); }, bad_number},
    {"ReadRecordNotOpen", [] { perform(Read::Record); }, bad_number},
    {"EndTestNotOpen", [] { at_end_of_file(1); }, bad_number},
    {"ReadRecordsNotOpen", [] { read_records(1, [](auto) {}); }, bad_number},
    {"WriteTextNotOpen", [] { write_text(1, "A", EndOfLine); }, bad_number},
    {"WriteIntegerNotOpen", [] { write_integer(1, 1, EndOfLine); }, bad_number},
    {"ReadNumberZero", [] { read_line(0); }, bad_number},
    {"WriteNumber256", [] { write_text(256, "A", EndOfLine); }, bad_number},
    {"ReadAfterClose",
     [] {
       // A close frees the number, and using it afterwards is the same as using one never opened.
       open_text_file(Input, 1, "A.TXT");
       close_text_file({1});
       read_line(1);
     },
     bad_number},
    {"WriteTextToInput",
     [] {
       open_text_file(Input, 1, "A.TXT");
       write_text(1, "A", NoSeparator);
     },
     bad_mode},
    {"WriteIntegerToInput",
     [] {
       open_text_file(Input, 1, "A.TXT");
       write_integer(1, 1, NoSeparator);
     },
     bad_mode},
    {"EndTestOnOutput",
     [] {
       // On a file open for writing, the end test and read_records are a wrong mode, while
       // read_line and read_record find themselves past the end. The kind of failure depends on
       // the call and not only on the mode.
       open_text_file(Output, 1, "A.TXT");
       at_end_of_file(1);
     },
     bad_mode},
    {"EndTestOnAppend",
     [] {
       open_text_file(Append, 1, "A.TXT");
       at_end_of_file(1);
     },
     bad_mode},
    {"ReadRecordsOnOutput",
     [] {
       open_text_file(Output, 1, "A.TXT");
       read_records(1, [](auto) {});
     },
     bad_mode},
    {"ReadLineOnOutput",
     [] {
       open_text_file(Output, 1, "A.TXT");
       read_line(1);
     },
     past_end},
    {"ReadLineOnAppend",
     [] {
       open_text_file(Append, 1, "A.TXT");
       read_line(1);
     },
     past_end},
    {"ReadRecordOnAppend",
     [] {
       open_text_file(Append, 1, "A.TXT");
       perform(Read::Record);
     },
     past_end},
    {"InputOfMissingFile", [] { open_text_file(Input, 1, "MISSING.TXT"); },
     "File not found"},
};

INSTANTIATE_TEST_SUITE_P(TextFiles, Failures,
                         ::testing::ValuesIn(failure_cases),
                         case_name<FailureCase>);

// --- What DOS reports on open ----------------------------------------------

class OpenErrors : public TextFileRun,
                   public ::testing::WithParamInterface<OpenErrorCase> {};

// Plays the answers of one table row to an open and compares the failure, the accesses that were
// tried, in order, and the handles closed.
TEST_P(OpenErrors, GiveTheFailureOfTheTable) {
  const OpenErrorCase &c = GetParam();
  if (c.exists)
    write_file(dir / "a.txt", "A\r\n");
  std::vector<Access> asked;
  std::vector<Handle> granted;
  std::vector<Handle> closed;
  int extended_asked = 0;
  dos.on_open = [&](std::string_view path, Access access) {
    // The place of this try, taken before it is added: the first open gets opens[0], the second
    // opens[1]. Tries beyond the list, and entries left empty, go to the real DOS.
    std::size_t turn = asked.size();
    asked.push_back(access);
    auto answer = turn < c.opens.size() && c.opens[turn]
                      ? *c.opens[turn]
                      : real_dos().open(path, access);
    if (answer.ok())
      granted.push_back(answer.value);
    return answer;
  };
  dos.on_create = [&](std::string_view path) {
    // A create that the case does not script is a real one and makes a.txt in the test directory.
    auto answer = c.create ? *c.create : real_dos().create(path);
    if (answer.ok())
      granted.push_back(answer.value);
    return answer;
  };
  dos.on_close = [&](Handle handle) {
    closed.push_back(handle);
    return real_dos().close(handle);
  };
  dos.on_extended_error = [&] {
    ++extended_asked;
    return c.extended;
  };

  EXPECT_EQ(failure_of([&] { open_text_file(c.mode, 1, "A.TXT"); }), c.failure);
  EXPECT_EQ(asked, c.asked);
  // Every handle the open obtained on the way was closed again.
  std::sort(granted.begin(), granted.end());
  // Handles may be closed in another order than they were granted, so both lists are sorted. A
  // handle closed twice or left open makes them differ.
  std::sort(closed.begin(), closed.end());
  EXPECT_EQ(closed, granted);
}

INSTANTIATE_TEST_SUITE_P(TextFiles, OpenErrors,
                         ::testing::ValuesIn(open_error_cases),
                         case_name<OpenErrorCase>);

TEST_F(TextFiles, ReadOnlyFileCanOnlyBeRead) {
  write_file(dir / "ro.txt", "KEEP\r\n");
  make_read_only(dir / "ro.txt");
  for (OpenMode mode : {Append, Output}) {
    EXPECT_EQ(failure_of([&] { open_text_file(mode, 1, "RO.TXT"); }),
              access_error);
    // The refusal comes before anything is cut, also for Output, which would otherwise empty the
    // file.
    EXPECT_EQ(file("ro.txt"), "KEEP\r\n");
  }
  open_text_file(Input, 1, "RO.TXT");
  EXPECT_EQ(read_line(1), "KEEP");
}

TEST_F(TextFiles, DirectoryIsNoTextFile) {
  // It exists, so the expected failure is one of access and not "File not found"; that holds even
  // for Output, which would create a missing file.
  std::filesystem::create_directory(dir / "sub");
  for (OpenMode mode : {Input, Output, Append})
    EXPECT_EQ(failure_of([&] { open_text_file(mode, 1, "SUB"); }),
              access_error);
}

// --- Errors during transfer and close --------------------------------------

Outcome<host::DeviceInfo> character_device(Handle) {
  Outcome<host::DeviceInfo> info;
  // Given for any handle that is asked about, so the disk file of the test passes for a device.
  info.value.character_device = true;
  return info;
}

// Stores the first half of what it is asked to.
Outcome<std::size_t> half_write(Handle handle,
                                std::span<const std::uint8_t> bytes) {
  // Halves round down, and an empty write stays empty, so the cut to length 0 that begins an
  // Output still works.
  return real_dos().write(handle, bytes.first(bytes.size() / 2));
}

struct TransferCase {
  const char *name;
  // Runs after A.TXT is made and before the steps, so the hooks are in place from the first open.
  std::function<void(ScriptedDos &)> script;
  std::function<void()> steps; // A.TXT holds one line
  std::string failure;
};

void PrintTo(const TransferCase &c, std::ostream *out) {
  *out << c.name;
}

class TransferErrors : public TextFileRun,
                       public ::testing::WithParamInterface<TransferCase> {};

TEST_P(TransferErrors, EndTheRun) {
  write_file(dir / "a.txt", "A\r\n");
  GetParam().script(dos);
  EXPECT_EQ(failure_of(GetParam().steps), GetParam().failure);
}

void refuse_reads(ScriptedDos &dos, DosError extended) {
  dos.on_read = [](Handle, std::span<std::uint8_t>) {
    // DOS only says "access denied"; what the failure becomes is decided by the extended error,
    // which is asked for afterwards.
    return refused<std::size_t>(DosError::AccessDenied);
  };
  // Captured by value, as the hook is called after this function has returned.
  dos.on_extended_error = [extended] { return extended; };
}

// The first write of bytes is refused; the end of the run writes them.
void refuse_a_write(ScriptedDos &dos, DosError extended) {
  // done belongs to the hook and keeps its value from call to call, for which the lambda has to be
  // mutable.
  dos.on_write = [done = false](Handle handle,
                                std::span<const std::uint8_t> bytes) mutable {
    // Empty writes pass, because an Output first cuts the file with one. Were that refused, the
    // failure would not come from a write of data.
    if (bytes.empty() || done)
      return real_dos().write(handle, bytes);
    done = true;
    return refused<std::size_t>(DosError::AccessDenied);
  };
  dos.on_extended_error = [extended] { return extended; };
}

// Every close is refused, after the handle is closed for real: a file that
// was not forgotten would be closed, and reported, a second time.
void refuse_closes(ScriptedDos &dos, DosError extended) {
  dos.on_close = [](Handle handle) -> host::Status {
    // Closed first and refused afterwards, so that no handle is left open on the host.
    real_dos().close(handle);
    return refused(DosError::AccessDenied);
  };
  dos.on_extended_error = [extended] { return extended; };
}

void refuse_a_seek(ScriptedDos &dos) {
  dos.on_seek = [done = false](Handle handle, std::int64_t offset,
                               host::SeekOrigin origin) mutable {
    // Only the first seek fails; those made when the end of the run closes the file go through.
    if (done)
      return real_dos().seek(handle, offset, origin);
    done = true;
    return refused<std::uint64_t>(DosError::InvalidFunction);
  };
}

void read_a_line() {
  open_text_file(Input, 1, "A.TXT");
  // Opening alone is not what is refused: the failure comes from the read this line needs.
  read_line(1);
}

void write_a_buffer() {
  open_text_file(Output, 1, "A.TXT");
  // Exactly as many bytes as the buffer holds, so they go out at once and the failure comes from
  // write_text and not from a close.
  write_text(1, std::string(file_buffer_size, 'x'), NoSeparator);
}

void write_and_close() {
  open_text_file(Output, 1, "A.TXT");
  // Three bytes, which stay in the buffer: the seek, the write and the close that can fail happen
  // in close_text_file.
  write_text(1, "B", EndOfLine);
  close_text_file({1});
}

// On a disk file the extended error picks the failure: a sharing or lock violation gives
// permission, AccessDenied gives access_error. On a character device it does not count: the read
// refused with a sharing violation is still "Device I/O error". A short write to a device gives
// that text as well, where the same on a disk is "Disk full".
const TransferCase transfer_cases[] = {
    {"ReadSharingViolation",
     [](ScriptedDos &dos) { refuse_reads(dos, DosError::SharingViolation); },
     read_a_line, permission},
    {"ReadLockViolation",
     [](ScriptedDos &dos) { refuse_reads(dos, DosError::LockViolation); },
     read_a_line, permission},
    {"ReadRefused",
     [](ScriptedDos &dos) { refuse_reads(dos, DosError::AccessDenied); },
     read_a_line, access_error},
    {"ReadRefusedByADevice",
     [](ScriptedDos &dos) {
       refuse_reads(dos, DosError::SharingViolation);
       dos.on_device_info = character_device;
     },
     read_a_line, "Device I/O error"},
    {"WriteSharingViolation",
     [](ScriptedDos &dos) { refuse_a_write(dos, DosError::SharingViolation); },
     write_a_buffer, permission},
    {"WriteRefused",
     [](ScriptedDos &dos) { refuse_a_write(dos, DosError::AccessDenied); },
     write_a_buffer, access_error},
    {"ShortWriteToADevice",
     [](ScriptedDos &dos) {
       dos.on_write = half_write;
       dos.on_device_info = character_device;
     },
     write_a_buffer, "Device I/O error"},
    {"SeekRefusedAtClose", refuse_a_seek, write_and_close, "Bad record number"},
    {"SeekRefusedAtAppendOpen", refuse_a_seek,
     [] { open_text_file(Append, 1, "A.TXT"); }, "Bad record number"},
    {"CloseSharingViolation",
     [](ScriptedDos &dos) { refuse_closes(dos, DosError::SharingViolation); },
     write_and_close, permission},
    {"CloseRefused",
     [](ScriptedDos &dos) { refuse_closes(dos, DosError::AccessDenied); },
     write_and_close, access_error},
};

INSTANTIATE_TEST_SUITE_P(TextFiles, TransferErrors,
                         ::testing::ValuesIn(transfer_cases),
                         case_name<TransferCase>);

TEST_F(TextFiles, ShortWriteClosesAndFreesTheFileBeforeTheFailure) {
  open_text_file(Output, 1, "A.TXT");
  open_text_file(Output, 2, "B.TXT");
  std::vector<int> free_at_close;
  dos.on_close = [&](Handle handle) {
    // Asks for the free number in the middle of the close, which shows whether the file being
    // closed still holds its own.
    free_at_close.push_back(next_free_file_number());
    return real_dos().close(handle);
  };
  dos.on_write = half_write;
  // 600 bytes and the line end are 602, more than the buffer, so they go out in one write, of
  // which half_write stores 301.
  EXPECT_EQ(failure_of([] { write_text(1, std::string(600, 'x'), EndOfLine); }),
            "Disk full");
  // File 1 was closed while 1 and 2 were open; when the end of the run
  // closed file 2, number 1 was free again.
  EXPECT_EQ(free_at_close, (std::vector<int>{3, 1}));
  // The record went out in one write, of which half was stored.
  EXPECT_EQ(file("a.txt"), std::string(301, 'x'));
}

// A write refused while a file is closed leaves the file open, and the end
// of the run writes it out; a critical device error forgets the file, so
// that nothing is written twice to a disk that failed.
TEST_F(TextFiles, DeviceErrorWhileClosingForgetsTheFile) {
  struct Case {
    // Serves as the label, as the name to open and as the name on the host; a file for each case
    // keeps the results apart.
    const char *name;
    host::Status refusal;
    std::string failure;
    std::string left;
  };
  // After AccessDenied the file is still open, so the end of the run tries again, this time with
  // success, and the record is there. After the device error nothing more is written, and the file
  // stays empty.
  const Case cases[] = {
      {"a.txt", refused(DosError::AccessDenied), access_error, "B\r\n"},
      {"b.txt", critical(0x02), "Disk not ready", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    open_text_file(Output, 1, c.name);
    write_text(1, "B", EndOfLine);
    // Made anew for each case, so done starts out false every time. The first write with bytes is
    // refused and later ones are real.
    dos.on_write = [&,
                    done = false](Handle handle,
                                  std::span<const std::uint8_t> bytes) mutable {
      if (bytes.empty() || done)
        return real_dos().write(handle, bytes);
      done = true;
      Outcome<std::size_t> outcome;
      // Sets only the Status part of the outcome, so that a plain refusal and a critical error can
      // both stand in one table; the count of bytes keeps its default.
      static_cast<host::Status &>(outcome) = c.refusal;
      return outcome;
    };
    EXPECT_EQ(failure_of([] { close_text_file({1}); }), c.failure);
    EXPECT_EQ(file(c.name), c.left);
  }
}

TEST_F(TextFiles, DiskFullOnARealSmallDisk) {
  // Mounted below the test directory, so that DISK\FULL.TXT lies on the small disk.
  SmallDisk disk(dir / "disk", "size=64k");
  if (!disk.mounted()) {
    // Mounting may not be allowed where the tests run; the test is then skipped and not failed.
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.why()
                 << "): disk full on a real filesystem is not tested";
  }
  std::string written;
  EXPECT_EQ(failure_of([&] {
              open_text_file(Output, 1, "DISK\\FULL.TXT");
              // More than the disk can take: 10000 such lines come to 108890 bytes, against 64
              // KiB.
              for (int line = 0; line < 10000; ++line) {
                std::string text = "LINE " + std::to_string(line);
                // Added before the write, so that written includes the line on which the failure
                // comes.
                written += text + "\r\n";
                write_text(1, text, EndOfLine);
              }
            }),
            "Disk full");
  // What the disk took before it was full stays in the file, of whole
  // lines only.
  std::string kept = file("disk/full.txt");
  EXPECT_GT(kept.size(), 0u);
  // Less than was written, so the disk did fill up; the check after it shows that what was kept is
  // an unbroken beginning.
  EXPECT_LT(kept.size(), written.size());
  EXPECT_EQ(kept, written.substr(0, kept.size()));
  EXPECT_TRUE(kept.ends_with("\r\n"));
}

// --- One DOS call per buffer -----------------------------------------------

TEST_F(TextFiles, ReadsOneBufferPerDosCall) {
  // 18 bytes and the line end make 20, so 100 lines are 2000 bytes. As 512 is no multiple of 20,
  // lines run across the ends of the buffers.
  std::string lines;
  for (int i = 0; i < 100; ++i)
    lines += "LINE OF 18 BYTES  \r\n";
  ASSERT_EQ(lines.size(), 2000u);
  write_file(dir / "lines.txt", lines);
  std::vector<std::size_t> reads;
  dos.on_read = [&](Handle handle, std::span<std::uint8_t> buffer) {
    // Notes the room that was offered and not what came back; that is why the short fourth fill
    // and the empty one count as whole buffers too.
    reads.push_back(buffer.size());
    return real_dos().read(handle, buffer);
  };
  for (Read op : {Read::Line, Read::Record}) {
    reads.clear();
    open_text_file(Input, 1, "LINES.TXT");
    int count = 0;
    for (; at_end_of_file(1) == 0; ++count)
      EXPECT_EQ(perform(op), "LINE OF 18 BYTES  ");
    // Asking again at the end makes no further DOS read, or there would be a sixth below.
    EXPECT_EQ(at_end_of_file(1), -1);
    close_text_file({1});
    EXPECT_EQ(count, 100);
    // Four fills and the empty read that meets the end.
    EXPECT_EQ(reads, std::vector<std::size_t>(5, file_buffer_size));
  }
}

// A record is never split between writes, so that no other writer and no
// kill can come between its parts.
TEST_F(TextFiles, WritesBuffersOfWholeRecordsPerDosCall) {
  std::vector<std::size_t> writes;
  dos.on_write = [&](Handle handle, std::span<const std::uint8_t> bytes) {
    writes.push_back(bytes.size());
    return real_dos().write(handle, bytes);
  };
  open_text_file(Output, 1, "LINES.TXT");
  // 25 records are 500 bytes and still wait. The 26th makes 520, which is past 512, and goes out
  // whole with them. Three times 26 records leave 22, or 440 bytes, for the close.
  for (int i = 0; i < 100; ++i)
    write_text(1, "LINE OF 18 BYTES  ", EndOfLine);
  close_text_file({1});
  // The cut to length 0; each time a record fills the buffer, what waits
  // there and that whole record; the rest at the close.
  EXPECT_EQ(writes, (std::vector<std::size_t>{0, 520, 520, 520, 440}));
  EXPECT_EQ(file("lines.txt").size(), 2000u);

  writes.clear();
  open_text_file(Output, 1, "BIG.TXT");
  // Waits in the buffer. The 1500 bytes that follow do not fit behind it, and both go out together
  // in one write of 1600.
  write_text(1, std::string(100, 'a'), NoSeparator);
  write_text(1, std::string(1500, 'b'), NoSeparator);
  close_text_file({1});
  // A record longer than the buffer goes out with what waited before it.
  EXPECT_EQ(writes, (std::vector<std::size_t>{0, 1600}));
  EXPECT_EQ(file("big.txt"), std::string(100, 'a') + std::string(1500, 'b'));
}

} // namespace
} // namespace nocarrier::testing
