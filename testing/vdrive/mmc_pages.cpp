// Mode pages (Caching, Timeout and Protect) and the feature list of
// GET CONFIGURATION.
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

// Used for the current profile in the header and for the current bit in the profile list.
constexpr std::uint16_t kProfileCdRom = 0x0008;
constexpr std::uint16_t kProfileCdR = 0x0009;

constexpr std::uint8_t kCachingPage = 0x08;
constexpr std::uint8_t kTimeoutPage = 0x1D;
// A request code for MODE SENSE only; mode_select() refuses it as a page.
constexpr std::uint8_t kAllPages = 0x3F;
constexpr std::size_t kPageLength = 0x0A; // both pages: 12 bytes with code and length

// The values match the top two bits of CDB byte 2, so mode_sense() can cast them directly.
enum class PageControl
{
   kCurrent = 0,
   kChangeable = 1,
   kDefault = 2,
   kSaved = 3
};

// For the changeable form a set bit means the host may alter it. The default form keeps the zeros,
// so RCD is off by default whatever rcd says.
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
   // All zeros: no bit of this page can be changed, so mode_select() accepts only the values it
   // already has.
   if (pc == PageControl::kChangeable)
      return p;
   p[4] = 0x08; // G3Enable: the group 3 time-out is valid
   // Time-outs are stored high byte first: 40 seconds becomes 0x00 0x28.
   p[6] = kGroup1Timeout >> 8;
   p[7] = kGroup1Timeout & 0xFF;
   p[8] = kGroup2Timeout >> 8;
   p[9] = kGroup2Timeout & 0xFF;
   p[10] = kGroup3Timeout >> 8;
   p[11] = kGroup3Timeout & 0xFF;
   return p;
}

} // namespace

// Header first, then the requested pages. Asking for all pages gives 8 + 12 + 12 = 32 bytes.
Response Drive::mode_sense(const Request &r)
{
   const auto pc = static_cast<PageControl>(r.cdb[2] >> 6);
   const std::uint8_t page = r.cdb[2] & 0x3F;
   if (pc == PageControl::kSaved)
      return fail(sense::kSavingNotSupported);
   if (r.cdb[3] != 0)
      return fail(sense::kInvalidField); // no subpages
   Bytes b;
   b.zeros(8); // mode parameter header; no block descriptors
   if (page == kCachingPage || page == kAllPages)
      b.raw(caching_page(pc, read_cache_disabled_));
   if (page == kTimeoutPage || page == kAllPages)
      b.raw(timeout_page(pc));
   // Only the header was written, so the page code is not one this drive has.
   if (b.size() == 8)
      return fail(sense::kInvalidField);
   // The length leaves out its own two bytes, so 32 bytes give 30. It is filled in last, when the
   // size is known.
   b.put16(0, static_cast<unsigned>(b.size() - 2));
   return deliver(b.view(), be16(r.cdb, 7), r.data_in);
}

// Checks the whole parameter list before changing anything, so a list that fails leaves the drive
// as it was.
Response Drive::mode_select(const Request &r)
{
   if ((r.cdb[1] & 0x10) == 0 || (r.cdb[1] & 0x01) != 0)
      return fail(sense::kInvalidField); // PF required, SP refused
   const std::size_t length = be16(r.cdb, 7);
   // An empty list is no error and changes nothing.
   if (length == 0)
      return {};
   if (r.data_out.size() < length || length < 8)
      return fail(sense::kParameterLength);
   const std::span<const std::uint8_t> list = r.data_out.first(length);
   // Bytes 6 and 7 give the size of the block descriptors, which are skipped unread: with 8 bytes
   // of them the pages start at 16.
   std::size_t at = 8 + be16(list, 6); // pages follow the block descriptors
   if (at > length)
      return fail(sense::kParameterLength);

   // A working copy, stored only after the last page has passed.
   bool rcd = read_cache_disabled_;
   while (at < length)
   {
      if (length - at < 2)
         return fail(sense::kParameterLength);
      const std::uint8_t code = list[at] & 0x7F; // PS is reserved here
      const std::size_t page_length = list[at + 1];
      // Has to precede the comparison below, which reads the whole page from the list.
      if (at + 2 + page_length > length)
         return fail(sense::kParameterLength);
      if ((code != kCachingPage && code != kTimeoutPage) || page_length != kPageLength)
         return fail(sense::kInvalidParameter);
      const auto current = code == kCachingPage ? caching_page(PageControl::kCurrent, rcd)
                                                : timeout_page(PageControl::kCurrent);
      const auto changeable = code == kCachingPage ? caching_page(PageControl::kChangeable, rcd)
                                                   : timeout_page(PageControl::kChangeable);
      for (std::size_t i = 2; i < current.size(); ++i)
         if (((list[at + i] ^ current[i]) & ~changeable[i]) != 0)
            return fail(sense::kInvalidParameter);
      if (code == kCachingPage)
         rcd = list[at + 2] & 0x01;
      at += 2 + page_length;
   }
   read_cache_disabled_ = rcd;
   return {};
}

// Builds the header and the selected features. Request type 0 lists every feature from the
// starting code on, 1 only the current ones among them, and 2 just the one with that code.
Response Drive::get_configuration(const Request &r)
{
   const unsigned rt = r.cdb[1] & 0x03;
   if (rt == 3)
      return fail(sense::kInvalidField);
   const unsigned starting = be16(r.cdb, 2);
   const bool recordable = disc_ && disc_->recordable;
   // With no disc loaded the current profile is 0 and both profile entries below lose their
   // current bit.
   const std::uint16_t current_profile = !loaded_ ? 0 : recordable ? kProfileCdR : kProfileCdRom;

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
   // Kept in ascending order of code, since the loop below sends them in this order without
   // sorting.
   const std::vector<Feature> features = {
      {0x0000, true, 0, true, profiles},
      {0x0001, true, 1, true, {0, 0, 0, 2, 0x01, 0, 0, 0}},     // ATAPI, DBE
      {0x0003, true, 0, true, {0x29, 0, 0, 0}},                 // tray, eject, lock
      {0x0010, loaded_, 0, false, {0, 0, 0x08, 0, 0, 1, 0, 0}}, // 2048-byte blocks, blocking 1
      {0x001D, loaded_, 0, false, {}},
      {0x001E, loaded_, 2, false, {0x02, 0, 0, 0}}, // C2 error pointers
   };
   Bytes b;
   // An 8-byte header. The length is a placeholder until the features have been added.
   b.u32(0).u16(0).u16(current_profile);
   for (const Feature &f : features)
   {
      // A single feature that doesn't exist is no error: the reply is then the header alone, with
      // length 4.
      const bool wanted = rt == 2 ? f.code == starting : f.code >= starting && (rt == 0 || f.current);
      if (!wanted)
         continue;
      b.u16(f.code)
         .u8((f.version << 2) | (f.persistent ? 2 : 0) | (f.current ? 1 : 0))
         .u8(static_cast<unsigned>(f.body.size()));
      b.raw(f.body);
   }
   // Counts the bytes after the length field itself, hence the 4.
   b.put32(0, static_cast<std::uint32_t>(b.size() - 4));
   return deliver(b.view(), be16(r.cdb, 7), r.data_in);
}

} // namespace vdrive
