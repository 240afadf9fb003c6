#include "logview/parallel.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "logview/index.h"
#include "logview/mapped.h"
#include "logview/names.h"
#include "logview/progress.h"
#include "logview/stats.h"
#include "logview/stop.h"

namespace logview {
namespace {

// A piece of the file mapped into memory. Batches are views of it; it is unmapped as a whole when
// its last batch is merged, in input order. One unmap a window, rather than one a batch, because
// each unmap stops every thread of the process to flush its address translations. While it is
// mapped it is guarded (see mapped.h): a page the file no longer reaches reads as zeros.
struct Window {
  char* base = nullptr;
  std::size_t length = 0;  // Mapped, from base.
  off_t at = 0;            // Where base is in the file.
  int slot = -1;           // Its guard.

  void unmap() {
    if (slot >= 0) unguardMapped(slot);
    slot = -1;
    munmap(base, length);
  }
};

// The file's size now; the largest offset when it cannot be had.
off_t fileSize(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 ? st.st_size : std::numeric_limits<off_t>::max();
}

// Whether `bytes`, read from `from` in the file, were all in it: read before the size is asked
// for, they are, unless the file ended before their end; then they are cut there (what lay past
// the end reads as zeros, and is not the file's), and the size is returned. -1 when they were.
off_t cutAtEnd(int fd, std::string& bytes, off_t from) {
  const off_t size = fileSize(fd);
  if (size - from >= static_cast<off_t>(bytes.size())) return -1;
  bytes.resize(size > from ? static_cast<std::size_t>(size - from) : 0);
  return size;
}

// One rendered line of a batch (or a run of filtered lines): what it is to the lines after it,
// and where its text ends in the batch's output. A wrapper
// line's slot is kept too: its pieces are joined across lines, which a batch on its own cannot do.
struct Piece {
  Outcome outcome;
  std::size_t end;
  std::int8_t slot = -1;  // The wrapped line's slot; -1 for a line that is not wrapped.
  bool partial = false;   // A wrapped piece that continues in a later line: not rendered here.
};

// -stats: what a batch's lines add to the figures. Those before its first log line that is kept
// or dropped count only when the lines before the batch leave such lines shown, which the merge
// knows; after it, the batch knows. A batch with a wrapper line is counted by the viewer as it is
// merged instead, so that wrapped lines are joined across batches as in one pass.
struct BatchStats {
  BatchStats(std::size_t columns, bool utc) : leading(columns, utc), rest(columns, utc) {}
  void clear() {
    leading.clear();
    rest.clear();
    decided = false;
    last_shown = false;
    wrapped = false;
  }
  Stats leading;
  Stats rest;
  bool decided = false;  // A log line was kept or dropped; then whether the last one was kept.
  bool last_shown = false;
  bool wrapped = false;  // A wrapper line is in it: `wrappers` holds a copy of the input.
};

struct Batch {
  std::string_view input;  // Whole lines, each with its line feed: in a window, or in `owned`.
  off_t at = 0;            // Where the input starts in the file.
  std::string owned;
  // The wrapper lines, each with its line feed, copied as they are rendered: the merge joins
  // them and must not read the window again once it has learned that the file reached them.
  std::string wrappers;
  std::string text;  // Console lines, and pass-through lines as they would show.
  std::vector<Piece> pieces;
  Window* window = nullptr;  // The window `input` lies in; null when it is in `owned`.
  bool last_in_window = false;
  SeenNames seen;  // The names its lines have, for the run's record (names.h).
  bool done = false;
  std::unique_ptr<BatchStats> stats;  // -stats: the lines counted, instead of text and pieces.
  // While the file's index is built: the segments of its lines, as they were read.
  std::optional<SegmentGatherer> gatherer;
};

// Whether a piece shows nothing and changes no more than whether the last log line was shown:
// runs of such pieces (the lines -level or -where filter out) are kept as one.
bool silent(const Piece& piece, std::size_t start) {
  return piece.end == start && piece.slot < 0 && piece.outcome == Outcome::kLogHidden;
}

// Whether a piece is a log line, shown or not.
bool logLine(Outcome outcome) {
  return outcome == Outcome::kLogShown || outcome == Outcome::kLogHidden;
}

// Renders every line of a batch, as the viewer would render it on its own. Lines over the limit
// pass through escaped, unread, as the streaming path treats them. A wrapper line whose inner line
// is whole renders here too; whether it is the end of a line joined from earlier pieces is known
// only when the batch is merged, which then hands it, and every partial piece, to the viewer in
// input order, so that joins across lines (and batches) come out as in one pass. So does wrapped
// plain text that no log line of the batch came before (kText), when the merge finds that one
// came before the batch.
//
// With kGather, each line is told to the batch's gatherer too, with what reading it showed: made
// twice, so that the lines' path while no index is built is what it was before.
template <bool kGather>
void renderLines(Batch& batch, const ViewPolicy& options, std::size_t max_line, Written written) {
  [[maybe_unused]] LineFacts facts;
  std::size_t at = 0;
  bool after_silent = false;  // The last piece is a run of silent lines that may grow.
  // A log line came before, as the merge will see it: a line of its own, or a wrapped one whose
  // slot an earlier piece of the batch ended (so that nothing from before the batch joins it).
  bool seen_log = false;
  std::array<bool, kSlots> slot_free{};
  while (at < batch.input.size()) {
    // Every line has its line feed, unless the file shrank after the batch was cut: then the
    // pages past its end read as zeros, and the merge drops them.
    const std::size_t end = std::min(batch.input.find('\n', at), batch.input.size());
    const std::string_view line = batch.input.substr(at, end - at);
    const std::size_t start = batch.text.size();
    Piece piece{.outcome = Outcome::kFollows, .end = 0};
    std::optional<WrappedLine> wrapped;
    if constexpr (kGather) facts = {};
    if (line.size() > max_line) {
      if constexpr (kGather) facts.kind = LineFacts::kUnread;
      if (written == Written::kConsole) {
        hello::console::appendPassThrough(batch.text, line);
      } else {
        appendRaw(batch.text, line, written);
      }
    } else if (mayBeWrapped(line) && (wrapped = readWrapped(line))) {
      if constexpr (kGather) facts.kind = LineFacts::kWrapped;
      batch.wrappers.append(line);
      batch.wrappers.push_back('\n');
      piece.slot = static_cast<std::int8_t>(wrapped->slot);
      piece.partial = wrapped->partial;
      const bool joins_nothing = slot_free[wrapped->slot];
      slot_free[wrapped->slot] = !wrapped->partial;
      if (!wrapped->partial) {
        const Wrapper wrapper{.time = wrapped->time, .follows_log = seen_log};
        piece.outcome = viewLine(wrapped->text, options, written, batch.text, line, &wrapper);
        seen_log = seen_log || (joins_nothing && logLine(piece.outcome));
      }
    } else {
      if constexpr (kGather) {
        piece.outcome = viewLine(line, options, written, batch.text, line, nullptr, facts);
      } else {
        piece.outcome = viewLine(line, options, written, batch.text, line);
      }
      seen_log = seen_log || logLine(piece.outcome);
    }
    // A line the file's shrinking cut has no line feed: the merge drops the batch's segments.
    if constexpr (kGather) batch.gatherer->endLine(line.size(), facts);
    piece.end = batch.text.size();
    at = end + 1;
    if (silent(piece, start)) {
      if (after_silent) continue;  // The run's piece stands for it: it too hides a log line.
      after_silent = true;
    } else {
      after_silent = false;
    }
    batch.pieces.push_back(piece);
  }
}

void renderBatch(Batch& batch, const ViewPolicy& options, std::size_t max_line, Written written) {
  if (batch.gatherer) {
    renderLines<true>(batch, options, max_line, written);
  } else {
    renderLines<false>(batch, options, max_line, written);
  }
}

// Counts every line of a batch into its stats, as the viewer would count it on its own, up to a
// wrapper line: then the batch is left to the viewer (BatchStats).
void countBatch(Batch& batch, const ViewPolicy& options, std::size_t max_line) {
  BatchStats& s = *batch.stats;
  std::size_t at = 0;
  while (at < batch.input.size()) {
    const std::size_t end = std::min(batch.input.find('\n', at), batch.input.size());
    const std::string_view line = batch.input.substr(at, end - at);
    at = end + 1;
    Stats* follows = !s.decided ? &s.leading : s.last_shown ? &s.rest : nullptr;
    if (line.size() > max_line) {  // Passed through unread.
      if (follows != nullptr) follows->countOther();
      continue;
    }
    if (mayBeWrapped(line) && readWrapped(line)) {
      s.wrapped = true;
      batch.wrappers.assign(batch.input);
      return;
    }
    switch (tallyLine(line, options, nullptr, s.rest, follows)) {
      case Outcome::kLogShown:
        s.decided = true;
        s.last_shown = true;
        break;
      case Outcome::kLogHidden:
        s.decided = true;
        s.last_shown = false;
        break;
      default: break;  // It follows the log line before it.
    }
  }
}

class Pool {
 public:
  Pool(int fd, Viewer& viewer, std::size_t max_line, unsigned threads,
       std::function<void(std::size_t)> handed)
      : fd_(fd),
        handed_(std::move(handed)),
        viewer_(viewer),
        max_line_(max_line),
        page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))),
        segment_bytes_(viewer.gatherer() != nullptr && viewer.stats() == nullptr
                           ? viewer.gatherer()->segmentBytes()
                           : 0) {
    workers_.reserve(threads);
    const StopSignalsStayHere stops;
    for (unsigned t = 0; t < threads; ++t) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // No more threads to be had: go on with those started, or with none.
      }
    }
    limit_ = std::size_t{4} * std::max<std::size_t>(workers_.size(), 1);
  }
  ~Pool() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Hands over a batch of whole lines, as a view of `window` (which stays mapped until the batch
  // is merged; with `last`, the batch's merge unmaps the window and deletes it), or, with no
  // window, a copy of `head` then `tail`; `at` is where it starts in the file. Merges finished
  // batches to keep the number in flight bounded. Batches are used again, so their memory is
  // allocated once.
  void submit(std::string_view head, std::string_view tail, Window* window, bool last, off_t at) {
    std::unique_lock lock(mutex_);
    while (batches_.size() >= limit_) mergeFront(lock);
    std::unique_ptr<Batch> batch;
    if (free_.empty()) {
      batch = std::make_unique<Batch>();
    } else {
      batch = std::move(free_.back());
      free_.pop_back();
    }
    lock.unlock();
    if (window != nullptr) {
      batch->input = tail;
    } else {
      batch->owned.assign(head);
      batch->owned.append(tail);
      batch->input = batch->owned;
    }
    batch->at = at;
    batch->window = window;
    batch->last_in_window = last;
    batch->text.clear();
    batch->wrappers.clear();
    batch->pieces.clear();
    batch->done = false;
    if (segment_bytes_ != 0) {
      if (batch->gatherer) {
        batch->gatherer->restart(static_cast<std::uint64_t>(at));
      } else {
        batch->gatherer.emplace(static_cast<std::uint64_t>(at), segment_bytes_);
      }
    }
    const SeenNames* run = NotingNames::record();
    batch->seen.restart(run != nullptr ? run->watch() : nullptr);
    if (const Stats* stats = viewer_.stats(); stats != nullptr) {
      if (!batch->stats)
        batch->stats = std::make_unique<BatchStats>(stats->columns(), stats->utc());
      batch->stats->clear();
    }
    if (workers_.empty()) {  // Not a thread could be started: the caller renders it itself.
      const NotingNames noting(&batch->seen);
      process(*batch);
      batch->done = true;
      lock.lock();
      batches_.push_back(std::move(batch));
    } else {
      lock.lock();
      queued_.push_back(batch.get());
      batches_.push_back(std::move(batch));
      lock.unlock();
      wake_.notify_one();
    }
    if (handed_) {
      if (lock.owns_lock()) lock.unlock();
      handed_(++handed_count_);
    }
  }

  // Merges everything handed over.
  void drain() {
    std::unique_lock lock(mutex_);
    while (!batches_.empty()) mergeFront(lock);
  }

  [[nodiscard]] std::size_t page() const { return page_; }
  // Where the file was found to end, when it shrank while it was read; -1 until then. Nothing
  // past it is shown.
  [[nodiscard]] off_t ended() const { return ended_; }
  void setEnded(off_t at) { ended_ = at; }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return stop_ || !queued_.empty(); });
      if (queued_.empty()) return;
      Batch* batch = queued_.front();
      queued_.pop_front();
      const NotingNames noting(&batch->seen);
      lock.unlock();
      process(*batch);
      lock.lock();
      batch->done = true;
      finished_.notify_all();
    }
  }

  // Renders a batch, or counts its lines for -stats.
  void process(Batch& batch) {
    if (batch.stats) {
      countBatch(batch, viewer_.options(), max_line_);
    } else {
      renderBatch(batch, viewer_.options(), max_line_, viewer_.written());
    }
  }

  // Waits for the oldest batch and writes it out, deciding its pass-through lines in order.
  void mergeFront(std::unique_lock<std::mutex>& lock) {
    finished_.wait(lock, [this] { return batches_.front()->done; });
    std::unique_ptr<Batch> batch = std::move(batches_.front());
    batches_.pop_front();
    lock.unlock();
    if (ended_ < 0) {
      const off_t size = fileSize(fd_);
      if (size - batch->at < static_cast<off_t>(batch->input.size())) {
        endAt(*batch);
      } else if (batch->stats) {
        addUp(*batch->stats, batch->wrappers);
      } else {
        show(*batch);
        if (batch->gatherer) viewer_.gatherer()->append(*batch->gatherer);
      }
      NotingNames::add(batch->seen);
    }
    if (Window* window = batch->window; window != nullptr && batch->last_in_window) {
      window->unmap();
      delete window;  // NOLINT(cppcoreguidelines-owning-memory)
    }
    batch->window = nullptr;
    lock.lock();
    free_.push_back(std::move(batch));
  }

  // The file ended inside the batch: what the workers made of it may hold zeros read past the
  // end, so what it holds up to the end is read again and shown as one pass shows it (a line
  // the end cut is the last line, without its end), and nothing after it. The names the workers
  // saw in it are forgotten; reading it again notes those of what the file still held.
  void endAt(Batch& batch) {
    batch.seen.restart(batch.seen.watch());
    if (viewer_.gatherer() != nullptr) viewer_.gatherer()->fail();  // The file is not as it was.
    cut_.assign(batch.input);
    const off_t size = cutAtEnd(fd_, cut_, batch.at);
    viewer_.feed(cut_);
    viewer_.output().flushIfFull();
    ended_ = size >= 0 ? size : batch.at + static_cast<off_t>(cut_.size());
  }

  // Adds a batch's figures to the viewer's, deciding in order whether the lines before its first
  // log line count; a batch with a wrapper line (`input`, a copy) is counted by the viewer.
  void addUp(const BatchStats& s, std::string_view input) {
    if (s.wrapped) {
      viewer_.feed(input);
      return;
    }
    Stats& stats = *viewer_.stats();
    if (viewer_.passThroughShown()) stats.add(s.leading);
    if (s.decided) {
      stats.add(s.rest);
      viewer_.noteLogLine(s.last_shown);
    }
  }

  // Writes a batch out, deciding its pass-through lines in order.
  void show(const Batch& batch) {
    std::size_t copied = 0;    // The wrapper lines before here are taken.
    std::size_t start = 0;     // Where the piece's text starts.
    std::size_t run_from = 0;  // Text to be shown, not yet copied: from here to run_to.
    std::size_t run_to = 0;
    const auto copy_run = [&] {
      if (run_to == run_from) return;
      viewer_.endOpenLine();
      viewer_.appendLines(std::string_view(batch.text).substr(run_from, run_to - run_from));
    };
    for (const Piece& piece : batch.pieces) {
      std::string_view wrapper;
      if (piece.slot >= 0) {
        const std::size_t end = batch.wrappers.find('\n', copied);
        wrapper = std::string_view(batch.wrappers).substr(copied, end - copied);
        copied = end + 1;
      }
      // Pieces of joined lines, and plain text that goes with a log line before the batch, are
      // the viewer's to show.
      if (piece.slot >= 0 &&
          (piece.partial || viewer_.holdingWrapped(static_cast<std::size_t>(piece.slot)) ||
           (piece.outcome == Outcome::kText && viewer_.seenLog()))) {
        copy_run();
        run_from = run_to = piece.end;
        viewer_.line(wrapper);
        start = piece.end;
        continue;
      }
      bool shown = false;
      switch (piece.outcome) {
        case Outcome::kLogShown:
          viewer_.noteLogLine(true);
          shown = true;
          break;
        case Outcome::kLogHidden: viewer_.noteLogLine(false); break;
        case Outcome::kFollows:
        case Outcome::kText: shown = viewer_.passThroughShown(); break;
      }
      if (shown && run_to != start) {
        copy_run();
        run_from = start;
      }
      if (shown) run_to = piece.end;
      start = piece.end;
    }
    copy_run();
    viewer_.output().flushIfFull();
  }

  int fd_;
  std::function<void(std::size_t)> handed_;
  std::size_t handed_count_ = 0;
  off_t ended_ = -1;
  std::string cut_;  // A batch the file's end cut, read again.
  Viewer& viewer_;
  std::size_t max_line_;
  std::size_t page_;
  std::uint64_t segment_bytes_;  // Of the index being built, gathered in each batch; 0 for none.
  // Batches in flight: four for each thread, so that the others go on while the thread with the
  // oldest batch waits for a CPU (on a busy machine) and the merge waits for it.
  std::size_t limit_ = 4;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::deque<std::unique_ptr<Batch>> batches_;  // In input order.
  std::deque<Batch*> queued_;                   // Not yet taken by a worker.
  std::vector<std::unique_ptr<Batch>> free_;    // Merged, for the next ones.
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

// Where the batch that starts `data` ends: just after the last line feed in its first `size`
// bytes, or when there is none, after the first line feed past them; npos when `data` holds none.
std::size_t batchEnd(std::string_view data, std::size_t size) {
  if (data.size() <= size) {
    const std::size_t last = data.rfind('\n');
    return last == std::string_view::npos ? last : last + 1;
  }
  std::size_t cut = data.rfind('\n', size - 1);
  if (cut == std::string_view::npos) cut = data.find('\n', size);
  return cut == std::string_view::npos ? cut : cut + 1;
}

}  // namespace

std::uint64_t sizeFromEnvironment(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  return *end == '\0' && value > 0 ? value : fallback;
}

ParallelSizes parallelSizes() {
  static const ParallelSizes kSizes = [] {
    ParallelSizes s;
    s.batch = sizeFromEnvironment("LOGVIEW_BATCH_BYTES", s.batch);
    s.window = sizeFromEnvironment("LOGVIEW_WINDOW_BYTES", s.window);
    return s;
  }();
  return kSizes;
}

bool viewInParallel(int fd, std::string_view name, Viewer& viewer, unsigned threads,
                    const ParallelSizes& sizes, off_t until) {
  struct stat st {};
  const off_t start = lseek(fd, 0, SEEK_CUR);
  if (fstat(fd, &st) != 0 || start < 0) {
    complainErrno(name, errno);
    return false;
  }
  if (until >= 0) st.st_size = std::min(st.st_size, until);
  Pool pool(fd, viewer, viewer.maxLine(), threads, sizes.handed);
  const std::size_t page = pool.page();
  const std::size_t window_bytes =
      std::max(sizes.window + (page - sizes.window % page) % page, page);
  const std::size_t batch_bytes = std::max<std::size_t>(sizes.batch, 1);
  std::string carry;   // The start of a line cut by the end of a window.
  off_t carry_at = 0;  // Where it is in the file.
  std::string head_copy;
  // Bytes the viewer takes itself, read from a window: shown as far as the file still held them.
  // After what was handed over: a file found to have ended before them shows nothing more.
  const auto feed = [&](std::string& bytes, off_t from) {
    if (pool.ended() >= 0) return;
    if (const off_t size = cutAtEnd(fd, bytes, from); size >= 0) pool.setEnded(size);
    viewer.feed(bytes);
  };
  // The progress report counts bytes as they are handed over, a batch at a time.
  off_t counted = start;
  const auto count_handed = [&counted](off_t end) {
    if (end <= counted) return;
    progressRead(static_cast<std::size_t>(end - counted));
    counted = end;
  };
  // The viewer itself takes everything up to the end of the first line it can finish, and the
  // rest of a line over the limit: the byte-order mark, a held line and a streamed line are its.
  bool streaming = true;
  // The file is mapped a window at a time, the next one as soon as the last batch of the one
  // before is handed over, so the threads never run dry; the windows mapped at once are those
  // the batches in flight lie in. The workers touch the pages first, so they take the page faults.
  // When the file shrinks meanwhile, what lies past its new end is not shown (see mapped.h).
  const auto first =
      static_cast<off_t>(static_cast<std::size_t>(start) - static_cast<std::size_t>(start) % page);
  for (off_t at = first; at < st.st_size && pool.ended() < 0 && !stopRequested();
       at += static_cast<off_t>(window_bytes)) {
    const auto length = static_cast<std::size_t>(
        std::min<off_t>(static_cast<off_t>(window_bytes), st.st_size - at));
    void* map = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, at);
    if (map == MAP_FAILED) {
      const int error = errno;
      pool.drain();
      viewer.output().flush();
      complainErrno(name, error);
      return false;
    }
    auto* window =  // NOLINT(cppcoreguidelines-owning-memory)
        new Window{.base = static_cast<char*>(map), .length = length, .at = at};
    window->slot = guardMapped(window->base, length);
    if (window->slot < 0) {  // Every guard is taken, by windows still in flight: merge them.
      pool.drain();
      while ((window->slot = guardMapped(window->base, length)) < 0) std::this_thread::yield();
    }
    madvise(map, length, MADV_SEQUENTIAL);
    std::string_view rest(window->base, length);
    if (at < start) rest.remove_prefix(static_cast<std::size_t>(start - at));
    const auto offset = [&](std::string_view in) {
      return at + static_cast<off_t>(in.data() - window->base);
    };
    if (streaming || !carry.empty()) {
      // The end of a line begun before: the viewer's, or joined with the carry and handed over.
      const std::size_t end = rest.find('\n');
      const std::string_view head =
          rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
      const off_t head_at = offset(head);
      rest.remove_prefix(head.size());
      if (streaming) {
        head_copy.assign(head);
        feed(head_copy, head_at);
        streaming = end == std::string_view::npos;
      } else if (end == std::string_view::npos || carry.size() + head.size() > viewer.maxLine()) {
        carry.append(head);
        if (carry.size() > viewer.maxLine()) {
          pool.drain();  // What comes before it decides whether it shows.
          feed(carry, carry_at);
          carry.clear();
          streaming = end == std::string_view::npos;
        }
      } else {
        pool.submit(carry, head, nullptr, false, carry_at);
        carry.clear();
      }
    }
    // Batches cut at line feeds; the one before is handed over once it is known not to be the
    // window's last.
    std::string_view held;
    while (!rest.empty() && pool.ended() < 0) {
      const std::size_t end = batchEnd(rest, batch_bytes);
      if (end == std::string_view::npos) break;
      if (!held.empty()) {
        const off_t held_end = offset(held) + static_cast<off_t>(held.size());
        pool.submit({}, held, window, false, offset(held));
        count_handed(held_end);
      }
      held = rest.substr(0, end);
      rest.remove_prefix(end);
    }
    if (carry.empty()) carry_at = offset(rest);
    if (pool.ended() < 0) carry.append(rest);  // A line cut by the window's end.
    if (held.empty()) {
      window->unmap();
      delete window;  // NOLINT(cppcoreguidelines-owning-memory)
    } else {
      // The window may be gone once its last batch is handed over.
      const off_t held_end = offset(held) + static_cast<off_t>(held.size());
      pool.submit({}, held, window, true, offset(held));
      count_handed(held_end);
    }
    if (carry.size() > viewer.maxLine()) {
      pool.drain();
      feed(carry, carry_at);
      carry.clear();
      streaming = true;
    }
  }
  pool.drain();
  // Held by the viewer, as a last line without its end.
  if (!carry.empty()) feed(carry, carry_at);
  const off_t end = pool.ended() >= 0 ? pool.ended() : st.st_size;
  count_handed(end);
  lseek(fd, end, SEEK_SET);
  return true;
}

}  // namespace logview
