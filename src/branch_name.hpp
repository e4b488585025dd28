// Which names -branch takes: git's rules for branch names, the ones that
// `git check-ref-format --branch NAME` applies, so that a name read into a feed address can
// never be a path of another kind ("../x", "a/./b") or something git would not have made.
#pragma once

#include <string_view>

// Whether `name` is a branch name git accepts: not empty, "@" or "HEAD"; no leading "-"; no
// "..", "@{", "//", control character, space or any of ~ ^ : ? * [ \; no component that starts
// with "." or ends with ".lock"; no leading "/", no trailing "/" or ".".
[[nodiscard]] bool IsBranchName(std::string_view name);
