// logview/run.h: one run of logview over its inputs, in one of its four modes: the inputs in
// turn, merged by time (-sort, followed after the merge with -f), followed (-f), or counted
// (-stats). Each returns
// the inputs' status: 0, or 1 when one could not be read (after saying why); what standard
// output made of it is the output's to tell (Output::error), and the caller's to act on.
#ifndef HELLO_LOGVIEW_RUN_H_
#define HELLO_LOGVIEW_RUN_H_

#include <cstddef>

#include "logview/output.h"
#include "logview/policy.h"
#include "logview/settings.h"

namespace logview {

// Each input in turn through one viewer: a large regular file on `settings.threads` threads, a
// compressed one decompressed as it streams.
[[nodiscard]] int viewInTurn(const Settings& settings, const ViewPolicy& policy, Output& out);

// -sort: the inputs merged by time, each through a viewer of its own; with -f, the FILEs are
// then followed.
[[nodiscard]] int viewMerged(const Settings& settings, const ViewPolicy& policy, Output& out);

// -f: each FILE shown from where -n starts it (its last 10 lines when -n is not given), then
// followed.
[[nodiscard]] int viewFollowed(const Settings& settings, const ViewPolicy& policy, Output& out);

// -stats: each input in turn, as viewInTurn reads them, its lines counted rather than shown; then
// the summary, for a person `width` columns wide, or as JSON lines with -raw.
[[nodiscard]] int viewStats(const Settings& settings, const ViewPolicy& policy, Output& out,
                            std::size_t width);

}  // namespace logview

#endif  // HELLO_LOGVIEW_RUN_H_
