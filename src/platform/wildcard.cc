/*
 * Both public tests run one matcher and differ in the character comparison they hand it; the
 * file-name test retries with a shortened pattern when the name has no dot.
 */
#include "platform/wildcard.h"

#include "platform/cp1252.h"

namespace karvex {
namespace {

// Greedy match with one backtrack point: on a mismatch the last `*` takes one more character.
// Linear in practice and never exponential.
template <typename Eq>
bool Glob(std::string_view p, std::string_view t, Eq eq) {
  size_t pi = 0, ti = 0;
  size_t star = std::string_view::npos, star_t = 0;
  while (ti < t.size()) {
    // Tested before eq, or a `*` in the text would use up the wildcard as a plain character.
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      star_t = ti;
    } else if (pi < p.size() && (p[pi] == '?' || eq(p[pi], t[ti]))) {
      ++pi;
      ++ti;
    } else if (star != std::string_view::npos) {
      // With "*ab" on "aab", `b` fails at index 1, so the star takes the first `a` and matching
      // resumes there.
      pi = star + 1;
      ti = ++star_t;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool NoCase(char a, char b) { return UpperCp1252(a) == UpperCp1252(b); }
bool Exact(char a, char b) { return a == b; }

}  // namespace

bool FileNameMatches(std::string_view pattern, std::string_view name) {
  if (Glob(pattern, name, NoCase)) return true;
  const bool has_dot = name.find('.') != std::string_view::npos;
  // Without this exit, "*." cut to "*" would match dotted names too.
  if (has_dot) return false;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
    return Glob(pattern.substr(0, pattern.size() - 2), name, NoCase);
  }
  if (pattern.size() >= 2 && pattern.back() == '.') {
    return Glob(pattern.substr(0, pattern.size() - 1), name, NoCase);
  }
  return false;
}

bool LikeMatch(std::string_view pattern, std::string_view text) {
  return Glob(pattern, text, Exact);
}

}  // namespace karvex
