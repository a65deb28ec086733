/*
 * Turns the text of the VDRIVE settings, fetched by name through a function the caller passes in,
 * into one Settings value. Comma-separated lists are cut into entries, and each entry goes through
 * a small parser that returns nothing when the text does not fit its form. A malformed entry costs
 * only itself: it is reported on standard error and left out, while a malformed single value
 * leaves its default in place. Two helpers go the other way, writing a drive setting or an errno
 * value back as text.
 */
#include "settings.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace vdrive {
namespace {

struct ErrnoName
{
   std::string_view name;
   int value;
};

// Searched by name for VDRIVE_FAULTS and by value for errno_name. A name missing here makes its
// rule malformed, and so does a bare number such as errno=5.
constexpr ErrnoName kErrnoNames[] = {
   {"EPERM", EPERM},
   {"ENOENT", ENOENT},
   {"EINTR", EINTR},
   {"EIO", EIO},
   {"ENXIO", ENXIO},
   {"E2BIG", E2BIG},
   {"EBADF", EBADF},
   {"EAGAIN", EAGAIN},
   {"ENOMEM", ENOMEM},
   {"EACCES", EACCES},
   {"EFAULT", EFAULT},
   {"EBUSY", EBUSY},
   {"EEXIST", EEXIST},
   {"ENODEV", ENODEV},
   {"EINVAL", EINVAL},
   {"ENFILE", ENFILE},
   {"EMFILE", EMFILE},
   {"ENOTTY", ENOTTY},
   {"ENOSPC", ENOSPC},
   {"EROFS", EROFS},
   {"EPIPE", EPIPE},
   {"ERANGE", ERANGE},
   {"ENOSYS", ENOSYS},
   {"EMSGSIZE", EMSGSIZE},
   {"EOVERFLOW", EOVERFLOW},
   {"ETIMEDOUT", ETIMEDOUT},
   {"ECANCELED", ECANCELED},
   {"ENOMEDIUM", ENOMEDIUM},
   {"EMEDIUMTYPE", EMEDIUMTYPE},
   {"EHOSTDOWN", EHOSTDOWN},
   {"ENOTSUP", ENOTSUP},
   {"EDEADLK", EDEADLK},
};

// The line is put together first so that it goes out in a single write call.
void report(std::string_view setting, std::string_view message)
{
   std::string line = "vdrive: ";
   line += setting;
   line += ": ";
   line += message;
   line += '\n';
   // Straight to the descriptor: no stdio state of the program is touched.
   [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

// The parts are views into text, which must outlive them. There is always at least one part, and
// empty ones are kept: "a,,b" gives "a", "" and "b". Callers decide what an empty part means.
std::vector<std::string_view> split(std::string_view text, char separator)
{
   std::vector<std::string_view> parts;
   for (;;)
   {
      const auto at = text.find(separator);
      parts.push_back(text.substr(0, at));
      if (at == std::string_view::npos)
         return parts;
      text.remove_prefix(at + 1);
   }
}

// The whole text must be the number. max_digits counts characters, a minus sign included; the
// limit of 9 used for decimal values keeps them at 999999999 or less, within 32 bits.
template <typename T>
std::optional<T> parse_int(std::string_view text, int base, std::size_t max_digits)
{
   if (text.empty() || text.size() > max_digits)
      return std::nullopt;
   T value{};
   // from_chars stops quietly at the first character that is no digit, so "12ab" is caught only by
   // comparing end with the end of the text.
   const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
   if (ec != std::errc{} || end != text.data() + text.size())
      return std::nullopt;
   return value;
}

// One or two digits without a 0x prefix: "5" and "05" are the same byte.
std::optional<std::uint8_t> parse_hex_byte(std::string_view text)
{
   return parse_int<std::uint8_t>(text, 16, 2);
}

std::optional<int> parse_errno(std::string_view name)
{
   for (const ErrnoName &e : kErrnoNames)
      if (e.name == name)
         return e.value;
   return std::nullopt;
}

// Splits "BODYxCOUNT" into BODY and COUNT; COUNT is absent without an 'x'.
bool split_count(std::string_view &body, std::optional<unsigned> &count)
{
   // Only a lower-case x separates the count. The table's errno names are in capitals, so
   // "ENXIOx2" splits into ENXIO and 2, and plain "ENXIO" has no count.
   const auto x = body.rfind('x');
   if (x == std::string_view::npos)
      return true;
   const auto n = parse_int<unsigned>(body.substr(x + 1), 10, 9);
   // A count of zero is refused instead of making a rule that is limited to no uses.
   if (!n || *n == 0)
      return false;
   count = *n;
   body = body.substr(0, x);
   return true;
}

// "28@16:03/11/00x2" gives opcode 28h, LBA 16, sense 3/11h/00h and a count of 2. Opcode and sense
// are hexadecimal, the LBA and the count decimal.
std::optional<FaultRule> parse_fault(std::string_view text)
{
   FaultRule rule;
   const auto colon = text.find(':');
   if (colon == std::string_view::npos)
      return std::nullopt;
   std::string_view target = text.substr(0, colon);
   std::string_view action = text.substr(colon + 1);
   if (const auto at = target.find('@'); at != std::string_view::npos)
   {
      rule.lba = parse_int<std::int64_t>(target.substr(at + 1), 10, 9);
      if (!rule.lba)
         return std::nullopt;
      target = target.substr(0, at);
   }
   const auto opcode = parse_hex_byte(target);
   if (!opcode)
      return std::nullopt;
   rule.opcode = *opcode;
   // Cut off before the form of the action is known, so sense and errno rules both take a count.
   if (!split_count(action, rule.count))
      return std::nullopt;
   if (action.starts_with("errno="))
   {
      // An errno rule goes by opcode alone; one with an LBA is refused, not applied more widely
      // than it was written.
      if (rule.lba)
         return std::nullopt;
      const auto error = parse_errno(action.substr(6));
      if (!error)
         return std::nullopt;
      rule.error = *error;
      return rule;
   }
   const auto parts = split(action, '/');
   if (parts.size() != 3)
      return std::nullopt;
   const auto key = parse_hex_byte(parts[0]);
   const auto asc = parse_hex_byte(parts[1]);
   const auto ascq = parse_hex_byte(parts[2]);
   // A sense key has four bits.
   if (!key || !asc || !ascq || *key > 0x0F)
      return std::nullopt;
   rule.sense = {*key, *asc, *ascq};
   return rule;
}

// "12/83:00ff" gives opcode 12h, byte2 83h and the data bytes 00h and FFh. Without the slash byte2
// stays absent, which differs from a byte2 of 0.
std::optional<ReplyRule> parse_reply(std::string_view text)
{
   ReplyRule rule;
   const auto colon = text.find(':');
   if (colon == std::string_view::npos)
      return std::nullopt;
   std::string_view target = text.substr(0, colon);
   const std::string_view hex = text.substr(colon + 1);
   if (const auto slash = target.find('/'); slash != std::string_view::npos)
   {
      rule.byte2 = parse_hex_byte(target.substr(slash + 1));
      if (!rule.byte2)
         return std::nullopt;
      target = target.substr(0, slash);
   }
   // An odd digit count has to be refused here: the loop would otherwise take a last lone digit as
   // a whole byte.
   const auto opcode = parse_hex_byte(target);
   if (!opcode || hex.size() % 2 != 0)
      return std::nullopt;
   rule.opcode = *opcode;
   for (std::size_t i = 0; i < hex.size(); i += 2)
   {
      const auto byte = parse_hex_byte(hex.substr(i, 2));
      if (!byte)
         return std::nullopt;
      rule.data.push_back(*byte);
   }
   return rule;
}

// Both checks come before the first write, so a refused text leaves the field as it was. A shorter
// text is padded with spaces on the right.
template <std::size_t N>
bool fill_padded(std::array<char, N> &field, std::string_view text)
{
   if (text.size() > N)
      return false;
   if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }))
      return false;
   field.fill(' ');
   std::copy(text.begin(), text.end(), field.begin());
   return true;
}

Identification parse_identification(const char *value)
{
   Identification id;
   fill_padded(id.vendor, "VIRTUAL");
   fill_padded(id.product, "CD-ROM");
   fill_padded(id.revision, "1.00");
   if (!value)
      return id;
   const auto parts = split(value, '|');
   // Filled apart from the defaults, since a bad third part is found only after the first two are
   // stored. The result is all custom or all default, never a mix.
   Identification custom;
   if (parts.size() == 3 && fill_padded(custom.vendor, parts[0]) && fill_padded(custom.product, parts[1]) &&
       fill_padded(custom.revision, parts[2]))
      return custom;
   report("VDRIVE_INQUIRY",
          "malformed value '" + std::string(value) +
             "' (want VENDOR|PRODUCT|REVISION, at most 8, 16 and 4 printable characters); using the default");
   return id;
}

// Drives keep the order of their entries, and the first valid entry for a number wins.
std::vector<DriveSetting> parse_drives(const char *value)
{
   std::vector<DriveSetting> drives;
   if (!value)
      return drives;
   for (std::string_view entry : split(value, ','))
   {
      if (entry.empty())
         continue;
      // Only the first '=' counts and it must follow a single character, so "12=a.iso" is refused
      // while "1=a=b.iso" names the image "a=b.iso". A comma cannot be part of a path, as it ends
      // the entry.
      const auto eq = entry.find('=');
      const auto number = eq == 1 ? parse_int<int>(entry.substr(0, 1), 10, 1) : std::nullopt;
      const std::string_view what = eq == std::string_view::npos ? std::string_view{} : entry.substr(eq + 1);
      if (!number || what.empty())
      {
         report("VDRIVE", "malformed entry '" + std::string(entry) +
                             "' (want N=IMAGE, N=empty or N=disk with N from 0 to 9); no drive for it");
         continue;
      }
      if (std::any_of(drives.begin(), drives.end(),
                      [&](const DriveSetting &d) { return d.number == *number; }))
      {
         report("VDRIVE", "entry '" + std::string(entry) + "' names drive " + std::to_string(*number) +
                             " a second time; it is left out");
         continue;
      }
      DriveSetting drive;
      drive.number = *number;
      // The two words match exactly; an image file called "disk" can still be given as "./disk".
      if (what == "empty")
      {
         drive.kind = DriveKind::kEmpty;
      }
      else if (what == "disk")
      {
         drive.kind = DriveKind::kDisk;
      }
      else
      {
         drive.kind = DriveKind::kImage;
         drive.image = std::string(what);
      }
      drives.push_back(std::move(drive));
   }
   return drives;
}

// Rules keep the order in which they were written. shape is the expected form, used only in the
// message.
template <typename Rule>
std::vector<Rule> parse_rules(const char *setting, const char *value,
                              std::optional<Rule> (*parse)(std::string_view), const char *shape)
{
   std::vector<Rule> rules;
   if (!value)
      return rules;
   for (std::string_view text : split(value, ','))
   {
      if (text.empty())
         continue;
      if (auto rule = parse(text))
      {
         rules.push_back(std::move(*rule));
      }
      else
      {
         report(setting, "malformed rule '" + std::string(text) + "' (want " + shape + "); it is left out");
      }
   }
   return rules;
}

} // namespace

// An image path is made absolute with its links resolved, so different spellings of one file give
// the same text. If realpath fails, the path stays as written.
std::string drive_setting_text(const DriveSetting &d)
{
   std::string what = d.kind == DriveKind::kEmpty ? "empty" : d.kind == DriveKind::kDisk ? "disk" : d.image;
   if (d.kind == DriveKind::kImage)
   {
      if (char *full = ::realpath(d.image.c_str(), nullptr))
      {
         what = full;
         // realpath allocated this buffer with malloc because it was given a null one.
         std::free(full);
      }
   }
   return std::to_string(d.number) + "=" + what;
}

// An error outside the table comes back as its decimal number.
std::string errno_name(int error)
{
   for (const ErrnoName &e : kErrnoNames)
      if (e.value == error)
         return std::string(e.name);
   return std::to_string(error);
}

// lookup must not be null, but may return null for a setting that is not there, which then keeps
// its default.
Settings read_settings(const char *(*lookup)(const char *))
{
   Settings settings;
   settings.drives = parse_drives(lookup("VDRIVE"));
   if (const char *log = lookup("VDRIVE_LOG"))
      settings.log_path = log;
   if (const char *nosleep = lookup("VDRIVE_NOSLEEP"))
   {
      const std::string_view v(nosleep);
      if (v == "1")
      {
         settings.nosleep = true;
      }
      else if (!v.empty() && v != "0")
      {
         // An empty value or "0" counts as unset and passes without a message.
         report("VDRIVE_NOSLEEP", "malformed value '" + std::string(v) + "' (want 1 or 0); sleeps stay real");
      }
   }
   if (const char *timing = lookup("VDRIVE_TIMING"))
   {
      const std::string_view v(timing);
      if (v == "drive")
         settings.paced = true;
      else if (!v.empty() && v != "instant")
         report("VDRIVE_TIMING",
                "malformed value '" + std::string(v) + "' (want drive or instant); commands stay instant");
   }
   settings.faults = parse_rules<FaultRule>("VDRIVE_FAULTS", lookup("VDRIVE_FAULTS"), parse_fault,
                                            "OPCODE[@LBA]:KK/AA/QQ[xCOUNT] or OPCODE:errno=NAME[xCOUNT]");
   settings.replies =
      parse_rules<ReplyRule>("VDRIVE_REPLY", lookup("VDRIVE_REPLY"), parse_reply, "OPCODE[/BYTE2]:HEX");
   settings.identification = parse_identification(lookup("VDRIVE_INQUIRY"));
   return settings;
}

} // namespace vdrive
