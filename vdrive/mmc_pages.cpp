// Mode pages (Read Error Recovery, Caching, CD Device Parameters, CD Audio
// Control, Timeout and Protect, CD/DVD Capabilities) and the feature list
// of GET CONFIGURATION.
#include "mmc_drive.h"

#include "mmc_reply.h"

#include <array>
#include <vector>

namespace vdrive {

using namespace mmc;

namespace {

// Group time-outs of the Timeout and Protect page, in seconds.
constexpr std::uint16_t kGroup1Timeout = 20;
constexpr std::uint16_t kGroup2Timeout = 40;
constexpr std::uint16_t kGroup3Timeout = 60;

constexpr std::uint16_t kProfileCdRom = 0x0008;
constexpr std::uint16_t kProfileCdR = 0x0009;

constexpr std::uint8_t kErrorRecoveryPage = 0x01;
constexpr std::uint8_t kCachingPage = 0x08;
constexpr std::uint8_t kCdParametersPage = 0x0D;
constexpr std::uint8_t kCdAudioPage = 0x0E;
constexpr std::uint8_t kTimeoutPage = 0x1D;
constexpr std::uint8_t kCapabilitiesPage = 0x2A;
constexpr std::uint8_t kAllPages = 0x3F;
constexpr std::size_t kPageLength = 0x0A; // Caching and Timeout: 12 bytes with code and length

// Every page, in the order MODE SENSE of all pages returns them.
constexpr std::uint8_t kPages[] = {kErrorRecoveryPage, kCachingPage, kCdParametersPage,
                                   kCdAudioPage,       kTimeoutPage, kCapabilitiesPage};

// Read speeds in kB/s: 1x is 176.4 kB/s, which MMC rounds to 176.
constexpr std::uint16_t kMaxReadSpeed = Drive::kMaxReadSpeed;
constexpr std::uint16_t kVolumeLevels = 256;
constexpr std::uint16_t kBufferKilobytes = 2048;

// The defaults of the changeable fields.
constexpr std::uint8_t kDefaultRecovery = 0x00;
constexpr std::uint8_t kDefaultRetries = 0x05;
constexpr std::uint8_t kDefaultInactivity = 0x00;
constexpr std::uint8_t kDefaultAudioControl = 0x04; // IMMED, which MMC has always set
constexpr std::array<std::uint8_t, 8> kDefaultPorts{0x01, 0xFF, 0x02, 0xFF, 0x00, 0x00, 0x00, 0x00};

enum class PageControl
{
   kCurrent = 0,
   kChangeable = 1,
   kDefault = 2,
   kSaved = 3
};

std::array<std::uint8_t, 12> caching_page(PageControl pc, bool rcd)
{
   std::array<std::uint8_t, 12> p{kCachingPage, kPageLength};
   if (pc == PageControl::kChangeable)
   {
      p[2] = 0x01; // RCD can be changed, nothing else
   }
   else if (pc == PageControl::kCurrent)
   {
      p[2] = rcd ? 0x01 : 0x00;
   }
   return p;
}

std::array<std::uint8_t, 12> timeout_page(PageControl pc)
{
   std::array<std::uint8_t, 12> p{kTimeoutPage, kPageLength};
   if (pc == PageControl::kChangeable)
      return p;
   p[4] = 0x08; // G3Enable: the group 3 time-out is valid
   p[6] = kGroup1Timeout >> 8;
   p[7] = kGroup1Timeout & 0xFF;
   p[8] = kGroup2Timeout >> 8;
   p[9] = kGroup2Timeout & 0xFF;
   p[10] = kGroup3Timeout >> 8;
   p[11] = kGroup3Timeout & 0xFF;
   return p;
}

// The values of the changeable fields that a page shows.
struct Changeable
{
   bool rcd;
   std::uint8_t recovery;
   std::uint8_t retries;
   std::uint8_t inactivity;
   std::uint8_t audio_control;
   std::array<std::uint8_t, 8> ports;
   std::uint16_t read_speed; // kB/s, as SET CD SPEED left it
};

// CD/DVD Capabilities and Mechanical Status (MMC-3 layout). Its speed
// descriptors are write speeds: a drive that does not write lists none.
std::vector<std::uint8_t> capabilities_page(PageControl pc, bool locked, std::uint16_t read_speed)
{
   Bytes b;
   b.u8(kCapabilitiesPage).u8(0x1E);
   if (pc == PageControl::kChangeable)
   {
      b.zeros(30); // nothing here can be changed
      return {b.view().begin(), b.view().end()};
   }
   b.u8(0x03)   // reads CD-R and CD-RW discs
      .u8(0x00) // writes nothing
      .u8(0x71) // audio play, mode 2 form 1 and form 2, multi-session
      .u8(0x7F) // CD-DA by READ CD, accurate stream, R-W (raw and corrected), C2 pointers, ISRC, UPC
      .u8(0x29 | (locked ? 0x02 : 0x00)) // tray loading, eject, lock and its state
      .u8(0x23)                          // separate volume and mute per channel, R-W in the lead-in (CD-TEXT)
      .u16(kMaxReadSpeed)
      .u16(kVolumeLevels)
      .u16(kBufferKilobytes)
      .u16(read_speed) // current read speed
      .u8(0)
      .u8(0)  // digital output format
      .u16(0) // maximum write speed
      .u16(0) // current write speed
      .u16(0) // copy management revision
      .zeros(3)
      .u8(0)   // rotation control
      .u16(0)  // current write speed
      .u16(0); // write speed descriptors
   return {b.view().begin(), b.view().end()};
}

std::vector<std::uint8_t> mode_page(std::uint8_t code, PageControl pc, const Changeable &v, bool locked)
{
   const bool changeable = pc == PageControl::kChangeable;
   const bool current = pc == PageControl::kCurrent;
   switch (code)
   {
   case kErrorRecoveryPage:
   {
      std::vector<std::uint8_t> p{kErrorRecoveryPage, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      p[2] = changeable ? 0x37 : current ? v.recovery : kDefaultRecovery; // TB, RC, PER, DTE, DCR
      p[3] = changeable ? 0xFF : current ? v.retries : kDefaultRetries;
      return p;
   }
   case kCachingPage:
   {
      const auto p = caching_page(pc, v.rcd);
      return {p.begin(), p.end()};
   }
   case kCdParametersPage:
   {
      std::vector<std::uint8_t> p{kCdParametersPage, 0x06, 0, 0, 0, 0, 0, 0};
      p[3] = changeable ? 0x0F : current ? v.inactivity : kDefaultInactivity;
      if (!changeable)
      {
         p[5] = 60; // S units per M unit
         p[7] = 75; // F units per S unit
      }
      return p;
   }
   case kCdAudioPage:
   {
      std::vector<std::uint8_t> p(16, 0);
      p[0] = kCdAudioPage;
      p[1] = 0x0E;
      p[2] = changeable ? 0x02 : current ? v.audio_control : kDefaultAudioControl; // SOTC
      const auto &ports = current ? v.ports : kDefaultPorts;
      for (std::size_t i = 0; i < 8; ++i)
         p[8 + i] = changeable ? (i % 2 == 0 ? 0x0F : 0xFF) : ports[i];
      return p;
   }
   case kTimeoutPage:
   {
      const auto p = timeout_page(pc);
      return {p.begin(), p.end()};
   }
   case kCapabilitiesPage:
      return capabilities_page(pc, locked, v.read_speed);
   default:
      return {};
   }
}

} // namespace

Response Drive::mode_sense(const Request &r)
{
   const bool six = r.cdb[0] == op::kModeSense6;
   const auto pc = static_cast<PageControl>(r.cdb[2] >> 6);
   const std::uint8_t page = r.cdb[2] & 0x3F;
   if (pc == PageControl::kSaved)
      return fail(sense::kSavingNotSupported);
   if (r.cdb[3] != 0)
      return fail(sense::kInvalidField); // no subpages
   const Changeable values{read_cache_disabled_, error_recovery_, retry_count_,        inactivity_,
                           audio_control_,       ports_,          current_read_speed()};
   const bool locked = shared_.prevent || shared_.persistent;
   Bytes b;
   const std::size_t header = six ? 4 : 8;
   b.zeros(header); // mode parameter header; no block descriptors
   for (const std::uint8_t code : kPages)
      if (page == code || page == kAllPages)
         b.raw(mode_page(code, pc, values, locked));
   if (b.size() == header)
      return fail(sense::kInvalidField);
   if (six)
   {
      b.data_at(0) = static_cast<std::uint8_t>(std::min<std::size_t>(b.size() - 1, 0xFF));
      return deliver(b.view(), r.cdb[4], r.data_in);
   }
   b.put16(0, static_cast<unsigned>(b.size() - 2));
   return deliver(b.view(), be16(r.cdb, 7), r.data_in);
}

Response Drive::mode_select(const Request &r)
{
   const bool six = r.cdb[0] == op::kModeSelect6;
   if ((r.cdb[1] & 0x10) == 0 || (r.cdb[1] & 0x01) != 0)
      return fail(sense::kInvalidField); // PF required, SP refused
   const std::size_t length = six ? r.cdb[4] : be16(r.cdb, 7);
   const std::size_t header = six ? 4 : 8;
   if (length == 0)
      return {};
   if (r.data_out.size() < length || length < header)
      return fail(sense::kParameterLength);
   const std::span<const std::uint8_t> list = r.data_out.first(length);
   std::size_t at = header + (six ? list[3] : be16(list, 6)); // pages follow the block descriptors
   if (at > length)
      return fail(sense::kParameterLength);

   Changeable v{read_cache_disabled_, error_recovery_, retry_count_,        inactivity_,
                audio_control_,       ports_,          current_read_speed()};
   const bool locked = shared_.prevent || shared_.persistent;
   while (at < length)
   {
      if (length - at < 2)
         return fail(sense::kParameterLength);
      const std::uint8_t code = list[at] & 0x3F; // PS and SPF are not the host's to set
      const std::size_t page_length = list[at + 1];
      if (at + 2 + page_length > length)
         return fail(sense::kParameterLength);
      const auto current = mode_page(code, PageControl::kCurrent, v, locked);
      const auto changeable = mode_page(code, PageControl::kChangeable, v, locked);
      if (current.empty() || page_length + 2 != current.size())
         return fail(sense::kInvalidParameter);
      const auto page = list.subspan(at, page_length + 2);
      for (std::size_t i = 2; i < current.size(); ++i)
         if (((page[i] ^ current[i]) & ~changeable[i]) != 0)
            return fail(sense::kInvalidParameter);
      switch (code)
      {
      case kErrorRecoveryPage:
         v.recovery = page[2];
         v.retries = page[3];
         break;
      case kCachingPage:
         v.rcd = page[2] & 0x01;
         break;
      case kCdParametersPage:
         v.inactivity = page[3];
         break;
      case kCdAudioPage:
         v.audio_control = page[2];
         std::copy_n(page.begin() + 8, 8, v.ports.begin());
         break;
      default:
         break;
      }
      at += 2 + page_length;
   }
   read_cache_disabled_ = v.rcd;
   if (disc_)
      disc_->read_ahead = !read_cache_disabled_;
   error_recovery_ = v.recovery;
   retry_count_ = v.retries;
   inactivity_ = v.inactivity;
   audio_control_ = v.audio_control;
   ports_ = v.ports;
   return {};
}

Response Drive::get_configuration(const Request &r)
{
   const unsigned rt = r.cdb[1] & 0x03;
   if (rt == 3)
      return fail(sense::kInvalidField);
   const unsigned starting = be16(r.cdb, 2);
   const bool recordable = disc_ && disc_->recordable;
   const std::uint16_t current_profile = !shared_.loaded ? 0 : recordable ? kProfileCdR : kProfileCdRom;

   struct Feature
   {
      std::uint16_t code;
      bool current;
      std::uint8_t version;
      bool persistent;
      std::vector<std::uint8_t> body;
   };
   std::vector<std::uint8_t> profiles;
   // Profiles in descending order, as drives list them.
   if (recordable)
      profiles.insert(profiles.end(),
                      {0x00, 0x09, static_cast<std::uint8_t>(current_profile == kProfileCdR), 0});
   profiles.insert(profiles.end(),
                   {0x00, 0x08, static_cast<std::uint8_t>(current_profile == kProfileCdRom), 0});
   const std::vector<Feature> features = {
      {0x0000, true, 0, true, profiles},
      {0x0001, true, 1, true, {0, 0, 0, 2, 0x01, 0, 0, 0}},            // ATAPI, DBE
      {0x0003, true, 0, true, {0x29, 0, 0, 0}},                        // tray, eject, lock
      {0x0010, shared_.loaded, 0, false, {0, 0, 0x08, 0, 0, 1, 0, 0}}, // 2048-byte blocks, blocking 1
      {0x001D, shared_.loaded, 0, false, {}},
      {0x001E, shared_.loaded, 2, false, {0x02, 0, 0, 0}}, // C2 error pointers
   };
   Bytes b;
   b.u32(0).u16(0).u16(current_profile);
   for (const Feature &f : features)
   {
      const bool wanted = rt == 2 ? f.code == starting : f.code >= starting && (rt == 0 || f.current);
      if (!wanted)
         continue;
      b.u16(f.code)
         .u8((f.version << 2) | (f.persistent ? 2 : 0) | (f.current ? 1 : 0))
         .u8(static_cast<unsigned>(f.body.size()));
      b.raw(f.body);
   }
   b.put32(0, static_cast<std::uint32_t>(b.size() - 4));
   return deliver(b.view(), be16(r.cdb, 7), r.data_in);
}

} // namespace vdrive
