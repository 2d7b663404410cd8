// make_full_path on any name. A name becomes a full path that is at most 129
// characters, in upper case, with a drive and components of 8.3 shape, and
// that converts to itself again; or the conversion fails with 64 "Bad file
// name", or with 68 "Device unavailable" exactly when the drive is bad.
//
// Drives: C: is current, at C:\BBS; D: stands at its root; E: deep down,
// so that the current directory brings a path near its limit; F: exists
// but its current directory cannot be read; no other drive exists.
#include "finding.h"
#include "support/scripted_dos.h"
#include "support/test_site.h"
#include "textio/names.h"

#include <algorithm>

using namespace nocarrier;
using namespace nocarrier::testing;
using nocarrier::fuzz::finding;
using nocarrier::fuzz::shown;

namespace {

constexpr std::string_view deep_directory =
    "ALPHA.DIR\\BRAVO\\CHARLIE\\DELTA\\ECHO\\FOXTROT\\GOLF\\HOTEL\\INDIA\\JU";

testing::ScriptedDos &scripted_dos() {
  static testing::ScriptedDos *layer = [] {
    auto *d = new testing::ScriptedDos;
    d->on_current_drive = [] { return host::DriveIndex{2}; };
    d->on_drive_exists = [](host::DriveNumber drive) {
      return drive.value >= 3 && drive.value <= 6;
    };
    d->on_current_directory = [](host::DriveNumber drive) {
      switch (drive.value) {
      case 3:
        return host::Outcome<std::string>{{}, "BBS"};
      case 4:
        return host::Outcome<std::string>{};
      case 5:
        return host::Outcome<std::string>{{}, std::string(deep_directory)};
      default:
        return testing::refused<std::string>(host::DosError::InvalidDrive);
      }
    };
    d->on_device_info = [](host::Handle) {
      return host::Outcome<host::DeviceInfo>{};
    };
    return d;
  }();
  return *layer;
}

struct Converted {
  FullPath path;
  std::string failure; // the failure text, empty when there was none
};

Converted convert(std::string_view name) {
  testing::ScriptedDos &d = scripted_dos();
  start_run("TALWICK ", d);
  d.console.clear();
  Converted result;
  try {
    result.path = make_full_path(name);
  } catch (const testing::RunEnded &end) {
    std::size_t in = d.console.find(" in module ");
    if (end.status != 255 || d.console.size() < 2 || in == std::string::npos)
      finding("no failure report: " + shown(d.console));
    result.failure = d.console.substr(2, in - 2);
  }
  return result;
}

bool same(const Converted &a, const Converted &b) {
  return a.failure == b.failure && a.path.text == b.path.text &&
         a.path.wildcard == b.path.wildcard &&
         a.path.last_component == b.path.last_component;
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// Whether the drive the name names, or the current one, has no current
// directory to give where the name needs one.
bool drive_is_bad(std::string_view name) {
  char letter = 'C';
  if (name.size() >= 2 && name[1] == ':') {
    letter = name[0] >= 'a' && name[0] <= 'z'
                 ? static_cast<char>(name[0] - 'a' + 'A')
                 : name[0];
    name.remove_prefix(2);
  }
  if (letter < 'C' || letter > 'F')
    return true;
  return letter == 'F' && (name.empty() || !is_separator(name[0]));
}

// An empty component (two separators together, or one at the end) is
// allowed; any other is a base name of 1 to 8 characters and an optional
// extension of up to 3, none of them forbidden.
bool is_8_3_component(std::string_view component) {
  if (component.empty())
    return true;
  std::size_t dot = component.find('.');
  std::string_view base = component.substr(0, dot);
  std::string_view extension =
      dot == std::string_view::npos ? "" : component.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3 ||
      extension.find('.') != std::string_view::npos)
    return false;
  return std::none_of(component.begin(), component.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || (byte >= 'a' && byte <= 'z') ||
           std::string_view("\"+,:;<=>[]|").find(c) != std::string_view::npos;
  });
}

void check_path(std::string_view name, const FullPath &path) {
  const std::string &text = path.text;
  auto wrong = [&](const char *what) {
    finding(shown(name) + " became " + shown(text) + ": " + what);
  };
  if (text.size() > max_full_path_length)
    wrong("longer than 129 characters");
  if (text.size() < 3 || text[0] < 'C' || text[0] > 'F' || text[1] != ':' ||
      !is_separator(text[2]))
    wrong("no drive and root");
  std::size_t start = 3;
  for (std::size_t i = 3; i <= text.size(); ++i) {
    if (i < text.size() && !is_separator(text[i]))
      continue;
    if (!is_8_3_component(std::string_view(text).substr(start, i - start)))
      wrong("a component is no 8.3 name");
    if (i < text.size())
      start = i + 1;
  }
  if (path.last_component != start)
    wrong("the last component begins elsewhere");
  std::string_view last = std::string_view(text).substr(start);
  if (path.wildcard != (last.find_first_of("*?") != std::string_view::npos))
    wrong("the wildcard flag is wrong");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  std::string_view name(reinterpret_cast<const char *>(data), size);
  Converted converted = convert(name);

  // Case never matters: a name in lower case converts alike.
  std::string lower(name);
  for (char &c : lower)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  if (!same(convert(lower), converted))
    finding(shown(name) + " converts otherwise in lower case");

  if (!converted.failure.empty()) {
    std::string want =
        drive_is_bad(name) ? "Device unavailable" : "Bad file name";
    if (converted.failure != want)
      finding(shown(name) + " failed with " + converted.failure +
              ", should fail with " + want);
    return 0;
  }
  if (drive_is_bad(name))
    finding(shown(name) + " became " + shown(converted.path.text) +
            " on a bad drive");
  check_path(name, converted.path);
  if (!same(convert(converted.path.text), converted))
    finding(shown(name) + " became " + shown(converted.path.text) +
            ", which converts to something else again");
  return 0;
}
