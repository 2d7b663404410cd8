// What the open of a text file makes of each answer DOS gives, as one
// table: the open tests check the runtime against it, and the fault test
// takes from it what a run reports when one DOS call of an open fails.
#pragma once

#include "support/scripted_dos.h"
#include "textio/files.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace nocarrier::testing::open_errors {

using host::Access;
using host::DosError;
using host::Handle;
using host::Outcome;

// These three names fill the mode column of the table and are compared with the mode that case_for
// is given.
constexpr auto Input = OpenMode::Input;
constexpr auto Output = OpenMode::Output;
constexpr auto Append = OpenMode::Append;

using Answer = std::optional<Outcome<Handle>>; // none: the real DOS answers
// An empty answer, so a plain truth test tells a scripted answer from a real one. The lookup in
// case_for depends on this: a call counts as unscripted exactly when its Answer is empty.
const Answer real = std::nullopt;
// A denial alone does not settle the failure text; the extended error of the same row tells which
// kind of denial it is.
const Answer denied = refused<Handle>(DosError::AccessDenied);
// Wraps an error first as a refused Outcome and then as a filled Answer, so the result is never
// mistaken for real.
inline Answer refusal(DosError error) {
  return refused<Handle>(error);
}

// One row of the table: the first fields set the scene for an open, the last two say what must
// come of it. Rows are filled by position, so a field added or moved here means changing every
// row.
struct OpenErrorCase {
  const char *name;
  OpenMode mode;
  // When false, the first open is left to the real DOS, which finds no file, and Output and Append
  // go on to a create.
  bool exists;               // A.TXT is on disk
  // Turns count opens only, not the create between them. In OutputReopenSharingViolation, {real,
  // denied} lets the first open miss the file, the real create makes it, and the second open is
  // denied.
  std::vector<Answer> opens; // to the DOS opens in turn, then the real one
  // Stays real also in rows that never reach a create, such as all the Input rows.
  Answer create;             // to the DOS create
  // Decides the text only where a call is denied; in rows with another error it holds other_denial
  // and has no say.
  DosError extended;         // the extended error DOS gives
  // Its length is the number of opens expected, which can exceed the scripted answers:
  // InputMissing scripts none and still asks once, for R. A denied Append shows a second try for W
  // after the one for RW.
  std::vector<Access> asked; // the access each DOS open asked for
  // The same DOS error can give a different text in each mode. GeneralFailure on the first open
  // gives "File not found" for Input, "Too many files" for Output and "Path/File access error" for
  // Append.
  std::string failure;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OpenErrorCase. Without it a failing parameter would be printed as raw bytes.
inline void PrintTo(const OpenErrorCase &c, std::ostream *out) {
  *out << c.name;
}

constexpr auto R = Access::Read;
constexpr auto W = Access::Write;
constexpr auto RW = Access::ReadWrite;
// The extended error repeats the plain denial, so it points to neither sharing, a lock nor a full
// directory.
constexpr auto other_denial = DosError::AccessDenied;
// Sharing and lock violations turn a denied open into "Permission denied" for Input and Output.
// For Append that holds only if the second try, for W, is denied as well; if it succeeds the text
// is "Path/File access error". A denied create does not look at them either.
constexpr auto sharing = DosError::SharingViolation;
constexpr auto lock = DosError::LockViolation;
// Used only with a denied create, where it turns "Path/File access error" into "Too many files".
constexpr auto directory_full = DosError::CannotMake;

const std::string path_not_found = "Path not found";
const std::string too_many = "Too many files";
const std::string not_found = "File not found";
const std::string permission = "Permission denied";
const std::string access_error = "Path/File access error";

// The text for this error depends on the turn: on a first open it is "Path not found" in every
// mode, but on a create or on the open after one it falls in with the other errors of the mode.
const Answer no_path = refusal(DosError::PathNotFound);
const Answer no_handle = refusal(DosError::TooManyOpenFiles);
const Answer missing = refusal(DosError::FileNotFound);
const Answer general = refusal(DosError::GeneralFailure);
const Answer invalid = refusal(DosError::InvalidFunction);

// clang-format off
inline const OpenErrorCase open_error_cases[] = {
    // name                           mode    exists opens                 create     extended        asked        failure
    {"InputPathNotFound",             Input,  true,  {no_path},            real,      other_denial,   {R},         path_not_found},
    {"OutputPathNotFound",            Output, true,  {no_path},            real,      other_denial,   {W},         path_not_found},
    {"AppendPathNotFound",            Append, true,  {no_path},            real,      other_denial,   {RW},        path_not_found},
    {"InputNoHandle",                 Input,  true,  {no_handle},          real,      other_denial,   {R},         too_many},
    {"OutputNoHandle",                Output, true,  {no_handle},          real,      other_denial,   {W},         too_many},
    {"AppendNoHandle",                Append, true,  {no_handle},          real,      other_denial,   {RW},        too_many},
    {"InputMissing",                  Input,  false, {},                   real,      other_denial,   {R},         not_found},
    {"InputSharingViolation",         Input,  true,  {denied},             real,      sharing,        {R},         permission},
    {"OutputLockViolation",           Output, true,  {denied},             real,      lock,           {W},         permission},
    {"InputDenied",                   Input,  true,  {denied},             real,      other_denial,   {R},         access_error},
    {"OutputDenied",                  Output, true,  {denied},             real,      other_denial,   {W},         access_error},
    {"AppendSharingViolation",        Append, true,  {denied, denied},     real,      sharing,        {RW, W},     permission},
    {"AppendDenied",                  Append, true,  {denied, denied},     real,      other_denial,   {RW, W},     access_error},
    {"AppendDeniedButWritable",       Append, true,  {denied, real},       real,      sharing,        {RW, W},     access_error},
    {"InputOtherError",               Input,  true,  {general},            real,      other_denial,   {R},         not_found},
    {"OutputOtherError",              Output, true,  {general},            real,      other_denial,   {W},         too_many},
    {"AppendOtherError",              Append, true,  {general},            real,      other_denial,   {RW},        access_error},
    {"OutputCreateDirectoryFull",     Output, false, {},                   denied,    directory_full, {W},         too_many},
    {"AppendCreateDirectoryFull",     Append, false, {},                   denied,    directory_full, {RW},        too_many},
    {"OutputCreateDenied",            Output, false, {},                   denied,    other_denial,   {W},         access_error},
    {"AppendCreateDenied",            Append, false, {},                   denied,    sharing,        {RW},        access_error},
    {"OutputCreateNotFound",          Output, false, {},                   missing,   other_denial,   {W},         not_found},
    {"AppendCreateNotFound",          Append, false, {},                   missing,   other_denial,   {RW},        not_found},
    {"OutputCreateOtherError",        Output, false, {},                   general,   other_denial,   {W},         too_many},
    {"AppendCreateOtherError",        Append, false, {},                   no_handle, other_denial,   {RW},        access_error},
    {"OutputReopenSharingViolation",  Output, false, {real, denied},       real,      sharing,        {W, W},      permission},
    {"AppendReopenDeniedButWritable", Append, false, {real, denied, real}, real,      sharing,        {RW, RW, W}, access_error},
    {"OutputReopenNotFound",          Output, false, {real, missing},      real,      other_denial,   {W, W},      not_found},
    {"AppendReopenNotFound",          Append, false, {real, missing},      real,      other_denial,   {RW, RW},    not_found},
    {"OutputReopenOtherError",        Output, false, {real, no_path},      real,      other_denial,   {W, W},      too_many},
    {"AppendReopenOtherError",        Append, false, {real, no_path},      real,      other_denial,   {RW, RW},    access_error},
    {"InputNotFound",                 Input,  true,  {missing},            real,      other_denial,   {R},         not_found},
    {"InputLockViolation",            Input,  true,  {denied},             real,      lock,           {R},         permission},
    {"InputInvalidFunction",          Input,  true,  {invalid},            real,      other_denial,   {R},         not_found},
    {"OutputSharingViolation",        Output, true,  {denied},             real,      sharing,        {W},         permission},
    {"OutputInvalidFunction",         Output, true,  {invalid},            real,      other_denial,   {W},         too_many},
    {"AppendDeniedOtherButWritable",  Append, true,  {denied, real},       real,      other_denial,   {RW, W},     access_error},
    {"AppendLockButWritable",         Append, true,  {denied, real},       real,      lock,           {RW, W},     access_error},
    {"AppendInvalidFunction",         Append, true,  {invalid},            real,      other_denial,   {RW},        access_error},
    {"OutputCreatePathNotFound",      Output, false, {},                   no_path,   other_denial,   {W},         too_many},
    {"OutputCreateNoHandle",          Output, false, {},                   no_handle, other_denial,   {W},         too_many},
    {"OutputCreateSharingViolation",  Output, false, {},                   denied,    sharing,        {W},         access_error},
    {"AppendCreatePathNotFound",      Append, false, {},                   no_path,   other_denial,   {RW},        access_error},
    {"AppendCreateDeniedOther",       Append, false, {},                   denied,    other_denial,   {RW},        access_error},
    {"OutputReopenDenied",            Output, false, {real, denied},       real,      other_denial,   {W, W},      access_error},
    {"OutputReopenLockViolation",     Output, false, {real, denied},       real,      lock,           {W, W},      permission},
    {"OutputReopenNoHandle",          Output, false, {real, no_handle},    real,      other_denial,   {W, W},      too_many},
    {"OutputReopenInvalidFunction",   Output, false, {real, invalid},      real,      other_denial,   {W, W},      too_many},
    {"AppendReopenDeniedOther",       Append, false, {real, denied, real}, real,      other_denial,   {RW, RW, W}, access_error},
    {"AppendReopenLockButWritable",   Append, false, {real, denied, real}, real,      lock,           {RW, RW, W}, access_error},
    {"AppendReopenNoHandle",          Append, false, {real, no_handle},    real,      other_denial,   {RW, RW},    access_error},
    {"AppendReopenInvalidFunction",   Append, false, {real, invalid},      real,      other_denial,   {RW, RW},    access_error},
};
// clang-format on

// The case in which DOS answers one call of the open with the error and the
// extended error, and every other call as the real DOS does: the call is
// the create, or else the open of that turn (the first, or the one after a
// create). Which file is on disk matters only to the open after a create.
inline const OpenErrorCase *case_for(OpenMode mode, bool create,
                                     std::size_t turn, DosError error,
                                     DosError extended) {
  // An empty answer matches no error, so a call left to the real DOS is never taken for the
  // failing one.
  auto is = [](const Answer &answer, DosError wanted) {
    return answer && answer->error == wanted;
  };
  // The first row that fits wins. For Append, turn 0, a denial and a sharing violation,
  // AppendSharingViolation is passed over because its second open is denied too, and
  // AppendDeniedButWritable is returned.
  for (const OpenErrorCase &c : open_error_cases) {
    // The extended error tells only a denial apart.
    if (c.mode != mode ||
        (error == DosError::AccessDenied && c.extended != extended))
      continue;
    // Set afresh for each row, since a row that matches neither branch below must not fit.
    bool fits = false;
    if (create) {
      // The turn is not looked at for a create. A row with any scripted open is left out, because
      // then the create would not be the only call to fail.
      fits = !c.exists && is(c.create, error) && c.opens.empty();
    } else if (turn < c.opens.size() && is(c.opens[turn], error) && !c.create &&
               (turn == 0 || !c.exists)) {
      // The answer at this turn is the right one; the loop now takes the fit back if any other
      // open of the row is scripted. In {real, denied, real} with turn 1, places 0 and 2 are empty
      // and the row fits.
      fits = true;
      for (std::size_t i = 0; i < c.opens.size(); ++i)
        fits = fits && (i == turn || !c.opens[i]);
    }
    if (fits)
      return &c;
  }
  // Callers must expect null: some combinations have no row, such as any create for Input, or
  // FileNotFound on the first open for Output.
  return nullptr;
}

} // namespace nocarrier::testing::open_errors
