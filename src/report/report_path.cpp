/*
 * Forms a report's path as pure text: the joined string is cut at each slash, the elements that
 * survive are stacked as views into it, and the stack is joined again.
 */
#include "report/report_path.hpp"

#include <vector>

std::string ReportPath(std::string_view output_dir, std::string_view file_name) {
  if (output_dir.empty()) {
    return std::string(file_name);
  }
  std::string joined;
  joined.reserve(output_dir.size() + 1 + file_name.size());
  joined.append(output_dir).append("/").append(file_name);
  const bool rooted = joined.front() == '/';

  std::vector<std::string_view> kept;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view element = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (element.empty() || element == ".") {
      continue;
    }
    if (element == "..") {
      // With no name left to cancel, a relative path must keep its "..": directory "a/../.." with
      // file "f" pushes and pops "a", keeps the second ".." and gives "../f".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(element);
      }
      continue;
    }
    kept.push_back(element);
  }

  if (kept.empty()) {
    // Only for a file name that cleans away, such as "..": never a report file.
    return rooted ? std::string(1, '/') : std::string(1, '.');
  }
  std::string path;
  if (rooted) {
    path += '/';
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) {
      path += '/';
    }
    path += kept[i];
  }
  return path;
}
