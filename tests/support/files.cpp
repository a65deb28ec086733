/*
 * Reads and writes whole files in binary mode, so no line ends are converted on the way.
 */
#include "files.h"

#include <fstream>
#include <iterator>

namespace discara_test {

std::string slurp(const std::filesystem::path &path)
{
   std::ifstream in(path, std::ios::binary);
   return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> slurp_bytes(const std::filesystem::path &path)
{
   std::ifstream in(path, std::ios::binary);
   return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> read_lines(const std::filesystem::path &path)
{
   std::ifstream in(path, std::ios::binary);
   std::vector<std::string> lines;
   // A last line without a line end is still returned.
   for (std::string line; std::getline(in, line);)
      lines.push_back(line);
   return lines;
}

void spill(const std::filesystem::path &path, const std::string &content)
{
   // The temporary stream closes at the end of this statement, so the content can be read back
   // once spill returns.
   std::ofstream(path, std::ios::binary) << content;
}

} // namespace discara_test
