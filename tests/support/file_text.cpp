/*
 * Reads and writes whole files in binary mode, so line ends pass through unchanged.
 */
#include "file_text.h"

#include <fstream>
#include <sstream>

namespace relio::test {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // An unopened file streams no bytes, so the text stays empty.
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace relio::test
