// The path of a report file, formed from the output directory without looking at the file
// system.
#pragma once

#include <string>
#include <string_view>

// `file_name` alone when `output_dir` is empty; otherwise output_dir + "/" + file_name cleaned
// lexically: runs of "/" become one, "." elements go, ".." goes with the element before it
// unless that is "..", ".." right after the root goes, ".." at the start of a relative path
// stays. An absolute directory gives an absolute path.
std::string ReportPath(std::string_view output_dir, std::string_view file_name);
