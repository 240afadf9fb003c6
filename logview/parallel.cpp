#include "logview/parallel.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace logview {
namespace {

// A piece of the file mapped into memory. Batches are views of it; as they are merged, in input
// order, the pages before the merged ones are unmapped, so that only the pages of batches in flight
// stay resident, and the last batch's merge unmaps the rest.
struct Window {
  char* base = nullptr;
  std::size_t length = 0;    // Mapped, from base.
  std::size_t released = 0;  // Unmapped from base up to here (a whole number of pages).

  // Unmaps up to `to` (rounded down to a page, or everything when `all`).
  void release(std::size_t to, std::size_t page, bool all) {
    const std::size_t upto = all ? length : to - to % page;
    if (upto > released) munmap(base + released, upto - released);
    released = std::max(released, upto);
  }
};

// One rendered line of a batch (or a run of filtered lines): what it is to the lines after it,
// where its text ends in the batch's output, and where the line starts in the input. A wrapper
// line's slot is kept too: its pieces are joined across lines, which a batch on its own cannot do.
struct Piece {
  Outcome outcome;
  std::size_t end;
  std::size_t line_start;
  std::int8_t slot = -1;  // The wrapped line's slot; -1 for a line that is not wrapped.
  bool partial = false;   // A wrapped piece that continues in a later line: not rendered here.
};

struct Batch {
  std::string_view input;  // Whole lines, each with its line feed: in a window, or in `owned`.
  std::string owned;
  std::string text;  // Console lines, and pass-through lines as they would show.
  std::vector<Piece> pieces;
  Window* window = nullptr;  // The window `input` lies in; null when it is in `owned`.
  bool last_in_window = false;
  bool done = false;
};

// Whether a piece shows nothing and changes no more than whether the last log line was shown:
// runs of such pieces (the lines -level or -where filter out) are kept as one.
bool silent(const Piece& piece, std::size_t start) {
  return piece.end == start && piece.slot < 0 &&
         (piece.outcome == Outcome::kLogHidden || piece.outcome == Outcome::kDropped);
}

// Renders every line of a batch, as the viewer would render it on its own. Lines over the limit
// pass through escaped, unread, as the streaming path treats them. A wrapper line whose inner line
// is whole renders here too; whether it is the end of a line joined from earlier pieces is known
// only when the batch is merged, which then hands it, and every partial piece, to the viewer in
// input order, so that joins across lines (and batches) come out as in one pass.
void renderBatch(Batch& batch, const RenderPolicy& options, std::size_t max_line, Written written) {
  std::size_t at = 0;
  bool after_silent = false;  // The last piece is a run of silent lines that may grow.
  while (at < batch.input.size()) {
    const std::size_t end = batch.input.find('\n', at);
    const std::string_view line = batch.input.substr(at, end - at);
    const std::size_t start = batch.text.size();
    Piece piece{.outcome = Outcome::kFollows, .end = 0, .line_start = at};
    std::optional<WrappedLine> wrapped;
    if (line.size() > max_line) {
      if (written == Written::kConsole) {
        hello::console::appendPassThrough(batch.text, line);
      } else {
        appendRaw(batch.text, line, written);
      }
    } else if (mayBeWrapped(line) && (wrapped = readWrapped(line))) {
      piece.slot = static_cast<std::int8_t>(wrapped->slot);
      piece.partial = wrapped->partial;
      if (!wrapped->partial) {
        const hello::console::Wrapper wrapper{.time = wrapped->time, .text_is_message = true};
        piece.outcome = viewLine(wrapped->text, options, written, batch.text, line, &wrapper);
      }
    } else {
      piece.outcome = viewLine(line, options, written, batch.text, line);
    }
    piece.end = batch.text.size();
    at = end + 1;
    if (silent(piece, start)) {
      if (after_silent) {
        Piece& run = batch.pieces.back();
        if (piece.outcome == Outcome::kLogHidden) run.outcome = Outcome::kLogHidden;
        continue;
      }
      after_silent = true;
    } else {
      after_silent = false;
    }
    batch.pieces.push_back(piece);
  }
}

class Pool {
 public:
  Pool(Viewer& viewer, std::size_t max_line, unsigned threads)
      : viewer_(viewer),
        max_line_(max_line),
        page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
    workers_.reserve(threads);
    for (unsigned t = 0; t < threads; ++t) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // No more threads to be had: go on with those started, or with none.
      }
    }
    limit_ = std::size_t{2} * std::max<std::size_t>(workers_.size(), 1);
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
  // is merged; the batch's merge unmaps the window's pages before its end, and with `last` the
  // whole window, which it then deletes), or, with no window, a copy of `head` then `tail`.
  // Merges finished batches to keep the number in flight bounded. Batches are used again, so
  // their memory is allocated once.
  void submit(std::string_view head, std::string_view tail, Window* window, bool last) {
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
    batch->window = window;
    batch->last_in_window = last;
    batch->text.clear();
    batch->pieces.clear();
    batch->done = false;
    if (workers_.empty()) {  // Not a thread could be started: the caller renders it itself.
      renderBatch(*batch, viewer_.options(), max_line_, viewer_.written());
      batch->done = true;
      lock.lock();
      batches_.push_back(std::move(batch));
      return;
    }
    lock.lock();
    queued_.push_back(batch.get());
    batches_.push_back(std::move(batch));
    lock.unlock();
    wake_.notify_one();
  }

  // Merges everything handed over.
  void drain() {
    std::unique_lock lock(mutex_);
    while (!batches_.empty()) mergeFront(lock);
  }

  [[nodiscard]] std::size_t page() const { return page_; }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return stop_ || !queued_.empty(); });
      if (queued_.empty()) return;
      Batch* batch = queued_.front();
      queued_.pop_front();
      lock.unlock();
      renderBatch(*batch, viewer_.options(), max_line_, viewer_.written());
      lock.lock();
      batch->done = true;
      finished_.notify_all();
    }
  }

  // Waits for the oldest batch and writes it out, deciding its pass-through lines in order.
  void mergeFront(std::unique_lock<std::mutex>& lock) {
    finished_.wait(lock, [this] { return batches_.front()->done; });
    std::unique_ptr<Batch> batch = std::move(batches_.front());
    batches_.pop_front();
    lock.unlock();
    std::size_t start = 0;     // Where the piece's text starts.
    std::size_t run_from = 0;  // Text to be shown, not yet copied: from here to run_to.
    std::size_t run_to = 0;
    const auto copy_run = [&] {
      if (run_to == run_from) return;
      viewer_.endOpenLine();
      viewer_.appendLines(std::string_view(batch->text).substr(run_from, run_to - run_from));
    };
    for (const Piece& piece : batch->pieces) {
      if (piece.slot >= 0 &&
          (piece.partial || viewer_.holdingWrapped(static_cast<std::size_t>(piece.slot)))) {
        copy_run();
        run_from = run_to = piece.end;
        const std::size_t end = batch->input.find('\n', piece.line_start);
        viewer_.line(batch->input.substr(piece.line_start, end - piece.line_start));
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
        case Outcome::kFollows: shown = viewer_.passThroughShown(); break;
        case Outcome::kDropped: break;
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
    if (Window* window = batch->window; window != nullptr) {
      const auto end =
          static_cast<std::size_t>(batch->input.data() + batch->input.size() - window->base);
      window->release(end, page_, batch->last_in_window);
      if (batch->last_in_window) delete window;  // NOLINT(cppcoreguidelines-owning-memory)
      batch->window = nullptr;
    }
    lock.lock();
    free_.push_back(std::move(batch));
  }

  Viewer& viewer_;
  std::size_t max_line_;
  std::size_t page_;
  std::size_t limit_ = 2;  // Batches in flight: two for each thread.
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

std::size_t sizeFromEnvironment(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  return *end == '\0' && value > 0 ? static_cast<std::size_t>(value) : fallback;
}

}  // namespace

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
                    const ParallelSizes& sizes) {
  struct stat st {};
  const off_t start = lseek(fd, 0, SEEK_CUR);
  if (fstat(fd, &st) != 0 || start < 0) {
    complainErrno(name, errno);
    return false;
  }
  Pool pool(viewer, viewer.maxLine(), threads);
  const std::size_t page = pool.page();
  const std::size_t window_bytes =
      std::max(sizes.window + (page - sizes.window % page) % page, page);
  const std::size_t batch_bytes = std::max<std::size_t>(sizes.batch, 1);
  std::string carry;  // The start of a line cut by the end of a window.
  // The viewer itself takes everything up to the end of the first line it can finish, and the
  // rest of a line over the limit: the byte-order mark, a held line and a streamed line are its.
  bool streaming = true;
  // The file is mapped a window at a time, the next one as soon as the last batch of the one
  // before is handed over, so the threads never run dry; the pages each holds stay bounded (see
  // Window). The workers touch the pages first, so they take the page faults.
  const auto first =
      static_cast<off_t>(static_cast<std::size_t>(start) - static_cast<std::size_t>(start) % page);
  for (off_t at = first; at < st.st_size; at += static_cast<off_t>(window_bytes)) {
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
    madvise(map, length, MADV_SEQUENTIAL);
    auto* window = new Window{.base = static_cast<char*>(map), .length = length};  // NOLINT
    std::string_view rest(window->base, length);
    if (at < start) rest.remove_prefix(static_cast<std::size_t>(start - at));
    if (streaming || !carry.empty()) {
      // The end of a line begun before: the viewer's, or joined with the carry and handed over.
      const std::size_t end = rest.find('\n');
      const std::string_view head =
          rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
      rest.remove_prefix(head.size());
      if (streaming) {
        viewer.feed(head);
        streaming = end == std::string_view::npos;
      } else if (end == std::string_view::npos || carry.size() + head.size() > viewer.maxLine()) {
        carry.append(head);
        if (carry.size() > viewer.maxLine()) {
          pool.drain();  // What comes before it decides whether it shows.
          viewer.feed(carry);
          carry.clear();
          streaming = end == std::string_view::npos;
        }
      } else {
        pool.submit(carry, head, nullptr, false);
        carry.clear();
      }
    }
    // Batches cut at line feeds; the one before is handed over once it is known not to be the
    // window's last.
    std::string_view held;
    while (!rest.empty()) {
      const std::size_t end = batchEnd(rest, batch_bytes);
      if (end == std::string_view::npos) break;
      if (!held.empty()) pool.submit({}, held, window, false);
      held = rest.substr(0, end);
      rest.remove_prefix(end);
    }
    carry.append(rest);  // A line cut by the window's end.
    if (held.empty()) {
      window->release(0, page, true);
      delete window;  // NOLINT(cppcoreguidelines-owning-memory)
    } else {
      pool.submit({}, held, window, true);
    }
    if (carry.size() > viewer.maxLine()) {
      pool.drain();
      viewer.feed(carry);
      carry.clear();
      streaming = true;
    }
  }
  pool.drain();
  if (!carry.empty()) viewer.feed(carry);  // Held by the viewer, as a last line without its end.
  lseek(fd, st.st_size, SEEK_SET);
  return true;
}

}  // namespace logview
