// The text of the progress line, apart from the terminal it is drawn on.
#ifndef KARVEX_CLI_PROGRESS_LINE_H_
#define KARVEX_CLI_PROGRESS_LINE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace karvex::cli {

// What the progress line says for a step: with a total, "LABEL [####....]  42%  215.3 of
// 512.0 MiB  180 MiB/s  0:02 left" (the rate and the time left once the step has run a
// little, the bytes in GiB from a total of 1 GiB on); without one, "| LABEL  3.2 s" with
// `spinner` first. Fitted into `columns` less one (the last would wrap): the later parts
// go first.
std::string ProgressLine(const std::string& label, uint64_t total_bytes, uint64_t done_bytes,
                         double seconds, char spinner, size_t columns);

}  // namespace karvex::cli

#endif  // KARVEX_CLI_PROGRESS_LINE_H_
