// Character, line and formatted text on top of the byte streams.

#include "file_stream.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Formatted output is built here whole before it is written; one static
// area keeps printing free of allocation but makes it non-reentrant.
char buffer[8192];

// filestream_scanf looks at no more than this much text per call.
constexpr size_t kScanWindow = 4096;

// Capacity of the line buffer filestream_getline starts with, in characters.
constexpr size_t kInitialLineCapacity = 8;

// One conversion of a scanf format, rebuilt for the C library's scanner
// with a trailing %n that reports how much text it consumed.
class Conversion
{
public:
   // Appends c when it leaves room for the terminator; otherwise the
   // conversion is marked as not fitting.
   void push(char c)
   {
      if (length_ + 1 >= sizeof text_)
      {
         overflowed_ = true;
         return;
      }
      text_[length_++] = c;
      text_[length_] = '\0';
   }

   bool fits() const { return !overflowed_; }
   const char *text() const { return text_; }

private:
   char text_[64] = {};
   size_t length_ = 0;
   bool overflowed_ = false;
};

// Copies the conversion that starts at the '%' under *format into sub and
// moves *format past it. False when the format ends inside the conversion
// or the conversion does not fit.
[[nodiscard]] bool build_conversion(const char **format, Conversion &sub, bool &suppressed)
{
   const char *f = *format;
   sub.push(*f++);

   suppressed = *f == '*';
   if (suppressed)
      sub.push(*f++);

   while (isdigit(static_cast<unsigned char>(*f)))
      sub.push(*f++);

   if (*f == 'h' || *f == 'l')
   {
      const char modifier = *f;
      sub.push(*f++);
      if (*f == modifier)
         sub.push(*f++);
   }
   else if (*f != '\0' && strchr("jztL", *f))
      sub.push(*f++);

   // A '%' here would be a literal that takes no argument, unlike every
   // conversion: the format is malformed.
   if (*f == '\0' || *f == '%')
      return false;
   if (*f == '[')
   {
      // The set runs to the next ']', even one right behind the '['.
      const char *close = strchr(f, ']');
      if (!close)
         return false;
      while (f <= close)
         sub.push(*f++);
   }
   else
      sub.push(*f++);

   sub.push('%');
   sub.push('n');
   *format = f;
   return sub.fits();
}

[[nodiscard]] const char *skip_space(const char *text)
{
   while (isspace(static_cast<unsigned char>(*text)))
      ++text;
   return text;
}

} // namespace

extern "C" {

int filestream_getc(filestream *stream)
{
   if (!stream)
      return -1;
   unsigned char c = 0;
   return filestream_read(stream, &c, 1) == 1 ? c : -1;
}

int filestream_putc(filestream *stream, int c)
{
   if (!stream)
      return -1;
   const unsigned char byte = static_cast<unsigned char>(c);
   return filestream_write(stream, &byte, 1) == 1 ? byte : -1;
}

char *filestream_gets(filestream *stream, char *s, size_t len)
{
   // Without room for the terminator there is no string to hand back.
   if (!stream || len == 0)
      return nullptr;

   size_t stored = 0;
   while (stored + 1 < len)
   {
      const int c = filestream_getc(stream);
      if (c == -1)
      {
         if (stored == 0)
         {
            s[0] = '\0';
            return nullptr;
         }
         break;
      }
      s[stored++] = static_cast<char>(c);
      if (c == '\n')
         break;
   }
   s[stored] = '\0';
   return s;
}

char *filestream_getline(filestream *stream)
{
   size_t capacity = kInitialLineCapacity;
   auto *line = static_cast<char *>(malloc(capacity + 1));
   if (!line || !stream)
   {
      free(line);
      return nullptr;
   }

   size_t stored = 0;
   for (;;)
   {
      const int c = filestream_getc(stream);
      if (c == -1 || c == '\n')
         break;
      if (stored == capacity)
      {
         capacity *= 2;
         auto *grown = static_cast<char *>(realloc(line, capacity + 1));
         if (!grown)
         {
            free(line);
            return nullptr;
         }
         line = grown;
      }
      line[stored++] = static_cast<char>(c);
   }
   line[stored] = '\0';
   return line;
}

int filestream_vprintf(filestream *stream, const char *format, va_list args)
{
   const int length = vsnprintf(buffer, sizeof buffer, format, args);
   if (length < 0)
      return -1;
   if (length == 0)
      return 0;
   // Output cut at the buffer's end would leave a silently damaged file;
   // refuse it whole instead.
   if (static_cast<size_t>(length) >= sizeof buffer)
   {
      errno = EOVERFLOW;
      return -1;
   }
   return static_cast<int>(filestream_write(stream, buffer, length));
}

int filestream_printf(filestream *stream, const char *format, ...)
{
   va_list args;
   va_start(args, format);
   const int result = filestream_vprintf(stream, format, args);
   va_end(args);
   return result;
}

int filestream_scanf(filestream *stream, const char *format, ...)
{
   // The stream is put back behind the consumed text, so its position must
   // be known.
   const int64_t start = filestream_tell(stream);
   if (start < 0)
      return -1;

   char data[kScanWindow];
   const int64_t got = filestream_read(stream, data, sizeof data - 1);
   if (got < 1)
      return -1;
   data[got] = '\0';

   va_list args;
   va_start(args, format);

   const char *cursor = data;
   const char *f = format;
   int count = 0;
   while (*f)
   {
      if (isspace(static_cast<unsigned char>(*f)))
      {
         cursor = skip_space(cursor);
         ++f;
         continue;
      }

      if (*f != '%')
      {
         if (*cursor != *f)
            break;
         ++cursor;
         ++f;
         continue;
      }

      if (f[1] == '%')
      {
         // "%%" is a literal percent sign; it takes no argument.
         cursor = skip_space(cursor);
         if (*cursor != '%')
            break;
         ++cursor;
         f += 2;
         continue;
      }

      Conversion sub;
      bool suppressed = false;
      if (!build_conversion(&f, sub, suppressed))
         break;

      // The %n stays -1 when the scanner stopped before it: that is how a
      // suppressed conversion that failed to match shows.
      int consumed = -1;
      if (suppressed)
      {
         if (sscanf(cursor, sub.text(), &consumed) != 0 || consumed < 0)
            break;
      }
      else
      {
         void *target = va_arg(args, void *);
         if (sscanf(cursor, sub.text(), target, &consumed) != 1 || consumed < 0)
            break;
      }
      ++count;
      cursor += consumed;
   }

   va_end(args);
   filestream_seek(stream, start + (cursor - data), KOVRA_VFS_SEEK_POSITION_START);
   return count;
}

} // extern "C"
