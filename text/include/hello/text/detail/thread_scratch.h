// hello/text/detail/thread_scratch.h: per-thread scratch objects that stay usable until the
// process ends. A plain thread_local object with a destructor is destroyed when its thread ends,
// and for the main thread that happens before static objects are destroyed, so a static
// destructor or an atexit handler that logs would touch freed memory. Here each thread holds only
// a pointer (trivially destructible, so never torn down); the object is made on first use and
// freed by a thread-exit hook of the platform's threads, which never runs for the thread that
// ends the process. A thread whose object was freed and that logs again gets a new one, freed in
// turn by the hook's next round. For the project's libraries; not part of their interface, and not
// installed.
#ifndef HELLO_TEXT_DETAIL_THREAD_SCRATCH_H_
#define HELLO_TEXT_DETAIL_THREAD_SCRATCH_H_

#include <pthread.h>

namespace hello::text::detail {

template <typename T>
class ThreadScratch {
 public:
  // This thread's object, made on first use.
  static T& get() {
    T* object = slot;
    return object != nullptr ? *object : make();
  }

 private:
  static T& make() {
    static const pthread_key_t kKey = [] {
      pthread_key_t key{};
      pthread_key_create(&key, &destroy);
      return key;
    }();
    T* object = new T();  // NOLINT(cppcoreguidelines-owning-memory): freed by destroy().
    slot = object;
    pthread_setspecific(kKey, object);
    return *object;
  }

  static void destroy(void* object) {
    slot = nullptr;
    delete static_cast<T*>(object);  // NOLINT(cppcoreguidelines-owning-memory)
  }

  static inline thread_local constinit T* slot = nullptr;
};

}  // namespace hello::text::detail

#endif  // HELLO_TEXT_DETAIL_THREAD_SCRATCH_H_
