#ifndef DISCARA_TESTS_LOG_TAIL_H
#define DISCARA_TESTS_LOG_TAIL_H

// Reads a file that another part keeps appending to, a piece at a time:
// each take() gives the whole lines added since the one before, so a test
// can see which of its steps caused which lines (the drive log per frame).

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace discara_test {

class LogTail
{
public:
   explicit LogTail(std::string path) : path_(std::move(path)) {}

   // The lines completed since the last call; a missing file has none.
   std::vector<std::string> take()
   {
      std::vector<std::string> lines;
      std::ifstream in(path_, std::ios::binary);
      if (!in)
         return lines;
      in.seekg(offset_);
      std::string line;
      while (std::getline(in, line) && !in.eof())
      {
         offset_ += std::streamoff(line.size() + 1);
         lines.push_back(line);
      }
      return lines;
   }

private:
   std::string path_;
   std::streamoff offset_ = 0;
};

} // namespace discara_test

#endif
