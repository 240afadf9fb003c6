#include "logview/parallel.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace logview {
namespace {

constexpr std::size_t kBatchBytes = std::size_t{512} << 10;
constexpr off_t kWindowBytes = off_t{32} << 20;  // A multiple of any page size.

// One rendered line of a batch: what it is to the lines after it, where its text ends in the
// batch's output, and where the line starts in the input. A wrapper line's slot is kept too: its
// pieces are joined across lines, which a batch on its own cannot do.
struct Piece {
  Outcome outcome;
  std::size_t end;
  std::size_t line_start;
  std::int8_t slot = -1;  // The wrapped line's slot; -1 for a line that is not wrapped.
  bool partial = false;   // A wrapped piece that continues in a later line: not rendered here.
};

struct Batch {
  std::string_view input;  // Whole lines, each with its line feed: in the mapping, or in `owned`.
  std::string owned;
  std::string text;  // Console lines, and pass-through lines as they would show.
  std::vector<Piece> pieces;
  bool done = false;
};

// Renders every line of a batch, as the viewer would render it on its own. Lines over the limit
// pass through escaped, unread, as the streaming path treats them. A wrapper line whose inner line
// is whole renders here too; whether it is the end of a line joined from earlier pieces is known
// only when the batch is merged, which then hands it, and every partial piece, to the viewer in
// input order, so that joins across lines (and batches) come out as in one pass.
void renderBatch(Batch& batch, const RenderPolicy& options, std::size_t max_line, Written written) {
  std::size_t at = 0;
  while (at < batch.input.size()) {
    const std::size_t end = batch.input.find('\n', at);
    const std::string_view line = batch.input.substr(at, end - at);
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
    batch.pieces.push_back(piece);
    at = end + 1;
  }
}

class Pool {
 public:
  Pool(Viewer& viewer, std::size_t max_line, unsigned threads)
      : viewer_(viewer), max_line_(max_line) {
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

  // Hands over a batch of whole lines, `head` then `tail` (copied together when `head` is not
  // empty; `tail` alone is used where it is and must stay valid until the batch is merged); merges
  // finished batches to keep the number in flight bounded. Batches are used again, so their
  // memory is allocated once.
  void submit(std::string_view head, std::string_view tail) {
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
    if (head.empty()) {
      batch->input = tail;
    } else {
      batch->owned.assign(head);
      batch->owned.append(tail);
      batch->input = batch->owned;
    }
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
    lock.lock();
    free_.push_back(std::move(batch));
  }

  Viewer& viewer_;
  std::size_t max_line_;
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

}  // namespace

bool viewInParallel(int fd, std::string_view name, Viewer& viewer, unsigned threads) {
  struct stat st {};
  const off_t start = lseek(fd, 0, SEEK_CUR);
  if (fstat(fd, &st) != 0 || start < 0) {
    complainErrno(name, errno);
    return false;
  }
  Pool pool(viewer, viewer.maxLine(), threads);
  std::string carry;  // The start of a line cut by the end of the last piece.
  // The viewer itself takes everything up to the end of the first line it can finish, and the
  // rest of a line over the limit: the byte-order mark, a held line and a streamed line are its.
  bool streaming = true;
  const auto page = static_cast<off_t>(sysconf(_SC_PAGESIZE));
  // The file is mapped a window at a time, so the pages it holds stay bounded; batches are views
  // of the window, which stays mapped until they are merged.
  for (off_t window = start - start % page; window < st.st_size; window += kWindowBytes) {
    const auto length =
        static_cast<std::size_t>(std::min<off_t>(kWindowBytes, st.st_size - window));
    void* map = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, window);
    if (map == MAP_FAILED) {
      pool.drain();
      viewer.output().flush();
      complainErrno(name, errno);
      return false;
    }
    madvise(map, length, MADV_SEQUENTIAL);
    std::string_view rest(static_cast<const char*>(map), length);
    if (window < start) rest.remove_prefix(static_cast<std::size_t>(start - window));
    while (!rest.empty()) {
      std::string_view data = rest.substr(0, kBatchBytes);
      rest.remove_prefix(data.size());
      if (streaming) {
        const std::size_t end = data.find('\n');
        viewer.feed(data.substr(0, end == std::string_view::npos ? data.size() : end + 1));
        if (end == std::string_view::npos) continue;
        data.remove_prefix(end + 1);
        streaming = false;
      }
      const std::size_t last = data.rfind('\n');
      if (last == std::string_view::npos) {
        carry.append(data);
      } else {
        pool.submit(carry, data.substr(0, last + 1));
        carry.assign(data.substr(last + 1));
      }
      if (carry.size() > viewer.maxLine()) {
        pool.drain();  // What comes before it decides whether it shows.
        viewer.feed(carry);
        carry.clear();
        streaming = true;
      }
    }
    pool.drain();
    munmap(map, length);
  }
  pool.drain();
  if (!carry.empty()) viewer.feed(carry);  // Held by the viewer, as a last line without its end.
  lseek(fd, st.st_size, SEEK_SET);
  return true;
}

}  // namespace logview
